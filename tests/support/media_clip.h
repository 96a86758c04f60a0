#pragma once
// Short clips made by the tests with FFmpeg's own encoders: moving colours
// and a sine tone, in the container and codecs asked for. And the packets
// of a file's audio stream, as FFmpeg reads them.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stream_maker.h"

namespace zumelo::test {

struct ClipSpec {
  std::string format = "mp4";        // FFmpeg's muxer name: mp4, flv, matroska
  std::string video = "libx264";     // encoder name; "" for no video
  std::string audio = "aac";         // encoder name; "" for no audio
  double seconds = 2;
  int width = 160, height = 120;
  bool faststart = false;  // MP4: the index before the packets
  std::map<std::string, std::string> tags;  // the container's metadata
};

// Writes the clip to `path` (UTF-8); false (with the reason on stderr) when
// FFmpeg cannot.
bool makeClip(const std::string& path, const ClipSpec& spec);

struct AudioPackets {
  std::string codec;                  // FFmpeg's codec name; "" without audio
  std::vector<std::string> packets;   // the audio packets' bytes, in order
  std::map<std::string, std::string> tags;  // the container's metadata
  bool readable = false;
};

// The first audio stream's packets of `path` (UTF-8).
AudioPackets audioPacketsOf(const std::string& path);

// Streams cut from a clip (HLS, DASH), as the demo's tool cuts them.
using fake::DashSpec;
using fake::HlsSpec;
using fake::makeDash;
using fake::makeHls;

// A picture encoded by `encoder` ("png", "mjpeg", "libwebp"): white in its
// centred square, black beside it, so that a crop that is off shows.
std::string makePicture(const std::string& encoder, int width, int height);

// The cover a file carries (an attached picture, or a Matroska
// attachment shown as one), decoded.
struct FileCover {
  bool found = false;
  bool decodes = false;
  int width = 0, height = 0;
  int cornerLuma = -1, centreLuma = -1;  // the decoded picture's brightness there
};
FileCover coverOf(const std::string& path);

// The width and height of `path`'s first video stream; {0, 0} without one.
std::pair<int, int> videoSizeOf(const std::string& path);

// A digest of each decoded video frame of `path` (its first video stream),
// in order; empty when it cannot be decoded.
std::vector<std::uint64_t> videoFrameDigests(const std::string& path);
// The same of its audio frames.
std::vector<std::uint64_t> audioFrameDigests(const std::string& path);

}  // namespace zumelo::test
