#pragma once
// How a download is named: the rules that make or change a download's file
// name, in the order a name meets them. Before here, a site's definition
// shapes the name it proposes for a hit (sites/: its filters and
// Site::downloadTarget), and an answer's Content-Disposition names a file
// given by its address (net/address.h: fileNameOfAnswer). From there on,
// every rule is here: what the adder, the placement, the audio and the
// queue call.
#include <cstddef>
#include <string>
#include <vector>

namespace zumelo {

// A file given by its address that no answer named: the last part of its
// path, or 未命名视频.mp4 where it has none.
std::string fileNameOfAddress(const std::string& address);

// The name a download is saved under: the typed or proposed name made safe
// (no path out of its folder, no control, never empty: 未命名视频).
std::string safeName(const std::string& typed);

// Where the extension of a file name starts (its size when it has none; a
// name that starts with its only dot has none).
std::size_t extensionAt(const std::string& name);

// "stem (n).ext" of `name` ("name (n)" without an extension).
std::string numberedName(const std::string& name, int n);
// `name` without a number an earlier placement gave it ("clip (2).bin"
// gives "clip.bin"), so that the next one counts on ("clip (3).bin") rather
// than stacking numbers.
std::string unnumbered(const std::string& name);
// `name`, or "stem (2).ext", "stem (3).ext"... the first that is
// neither a file in `folder` nor among `taken`.
std::string numberedFileName(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& taken);
// Where no numbered name can be made: the time in milliseconds with the
// name's extension (".mp4" without one).
std::string generatedName(const std::string& name);

// 下载音频: the song is named after the video, made safe, without its
// extension (the container's comes with the codec).
// The name a stream's video is saved under: the name asked for, its
// playlist's or video's extension replaced by the container's.
std::string streamVideoName(const std::string& name, const std::string& extension);
std::string audioStem(const std::string& videoName);

// The name a placed file got: the last part of `savedPath` where the file
// is in `folder` itself; "" where it went elsewhere (then the download
// keeps the name it had).
std::string nameInFolder(const std::string& folder, const std::string& savedPath);

}  // namespace zumelo
