#pragma once
// What a saved file says about itself: its song's title, singer, album and
// year, the page it came from, and its cover. Written into MP4 and M4A (the
// iTunes atoms), MP3 (ID3v2.3 and ID3v1) and Matroska through FFmpeg's
// metadata, in the module audio_track.h loads.
#include <functional>
#include <string>

#include "platform/files.h"

namespace zumelo {

struct FileTags {
  std::string title;    // UTF-8; "" leaves each tag out
  std::string artist;
  std::string album;
  std::string year;     // "2003"
  std::string comment;  // the hit's page address
  std::string cover;    // a square JPEG (makeCover's), "" for none
  bool empty() const {
    return title.empty() && artist.empty() && album.empty() && year.empty() && comment.empty() && cover.empty();
  }
};

// The largest picture fetched for a cover, and the largest side of a cover
// written: a bigger thumbnail is no thumbnail, and a cover is shown small.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{8} << 20;
inline constexpr int kMaxCoverSide = 800;
// The largest picture decoded, by its side: a small file can claim a huge
// picture, whose pixels would not fit in memory.
inline constexpr int kMaxPictureSide = 8192;

struct CoverResult {
  std::string jpeg;     // "" when the picture cannot be a cover
  int side = 0;         // its width and height
  std::string problem;  // why not, in FFmpeg's words or ours (for the log)
};

// A cover from a picture's bytes (JPEG, PNG or WebP, by their first bytes):
// decoded, cropped to its centred square, made no larger than
// kMaxCoverSide, and written as a JPEG.
CoverResult makeCover(const std::string& picture);

struct ThumbnailResult {
  std::string png;  // "" when the picture cannot be shown
  int width = 0;
  int height = 0;
  std::string problem;  // why not, as CoverResult's
};

// A picture for a list: the whole picture (JPEG, PNG or WebP), made to fit
// in `maxWidth` by `maxHeight` by its aspect (never larger than it is), as
// a PNG, which any front end reads.
ThumbnailResult makeThumbnail(const std::string& picture, int maxWidth, int maxHeight);

enum class TagFailure {
  none,
  notTaggable,  // a container the tags are not written into (FLV, a stream's TS)
  damaged,      // the file cannot be read through
  noSpace,
  cannotWrite,
  stopped,
  unavailable,  // the module is missing or cannot be loaded
};

struct TagResult {
  TagFailure failure = TagFailure::none;
  bool cover = false;   // the cover went in
  std::string detail;   // FFmpeg's words for a failure, for the log
};

// Writes `tags` into the file at `path`: its streams copied as they are
// into a hidden file beside it, which then takes its name (`claim` is told
// right before). A failure leaves the file as it was. A cover the container
// refuses is left out, the other tags kept.
TagResult tagFile(const std::string& path, const FileTags& tags, const std::function<bool()>& stopped = {},
                  const RenameClaim& claim = {});

// What the audio of 下载音频 is saved as: its own packets in the container
// of their codec, or AAC in M4A, or MP3 (either encoded where the packets
// are of another codec).
enum class AudioFormat { copy, m4a, mp3 };
inline const char* audioFormatWord(AudioFormat format) {
  switch (format) {
    case AudioFormat::copy: return "copy";
    case AudioFormat::m4a: return "m4a";
    case AudioFormat::mp3: return "mp3";
  }
  return "copy";
}
// "copy", "m4a", "mp3"; false for any other word.
inline bool audioFormatFrom(const std::string& word, AudioFormat& format) {
  for (const AudioFormat f : {AudioFormat::copy, AudioFormat::m4a, AudioFormat::mp3}) {
    if (word == audioFormatWord(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

}  // namespace zumelo
