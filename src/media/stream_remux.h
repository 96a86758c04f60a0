#pragma once
// A stream's tracks put together into one video file: each track is a list
// of files whose bytes, end to end, are one media file (an init section and
// its fragments, or MPEG-TS fragments); their packets are copied as they are
// (no re-encoding) into MP4, or into Matroska where MP4 cannot hold a
// codec. FFmpeg's libraries do it, in the module audio_track.h loads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zumelo {

enum class RemuxFailure {
  none,
  notMedia,     // a track is nothing FFmpeg reads
  damaged,      // a track breaks off, or holds no packet
  noSpace,      // the disk filled up
  cannotWrite,  // the file cannot be written
  stopped,
  unavailable,  // the module is missing or cannot be loaded
};

struct RemuxResult {
  RemuxFailure failure = RemuxFailure::none;
  std::string extension;  // "mp4" or "mkv"
  std::int64_t packets = 0;
  std::string detail;     // FFmpeg's words for a failure, for the log
};

// Writes the tracks' video and audio streams into `outputPath` (created
// anew). `stopped` is asked between packets.
RemuxResult remuxStream(const std::vector<std::vector<std::string>>& tracks, const std::string& outputPath,
                        const std::function<bool()>& stopped = {});

// The module's side of remuxStream.
RemuxResult remuxInModule(const std::vector<std::vector<std::string>>& tracks, const std::string& outputPath,
                          const std::function<bool()>& stopped);

}  // namespace zumelo
