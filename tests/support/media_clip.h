#pragma once
// Short clips made by the tests with FFmpeg's own encoders: moving colours
// and a sine tone, in the container and codecs asked for. And the packets
// of a file's audio stream, as FFmpeg reads them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// A clip cut into an HLS stream by FFmpeg's own HLS muxer, in `folder`
// (made where missing): its media playlist `playlist` and its fragments.
struct HlsSpec {
  std::string playlist = "index.m3u8";
  std::string segmentType = "mpegts";  // or "fmp4" (an init section, EXT-X-MAP)
  bool singleFile = false;             // one file, fragments as EXT-X-BYTERANGE
  int startNumber = 0;                 // EXT-X-MEDIA-SEQUENCE
  // AES-128: the key's 16 bytes (written to `keyName` in the folder) and
  // its IV as 32 hex digits ("" leaves the IV to the media sequence).
  std::string key;
  std::string keyName = "key.bin";
  std::string ivHex;
  double seconds = 1;  // hls_time
};
bool makeHls(const std::string& clip, const std::string& folder, const HlsSpec& spec);

// A clip cut into a DASH stream by FFmpeg's own DASH muxer, in `folder`:
// its manifest `manifest`, the video and the sound in adaptation sets of
// their own, the segments named by a SegmentTemplate's $Number$, with
// `timeline` listed in a SegmentTimeline too.
struct DashSpec {
  std::string manifest = "manifest.mpd";
  bool timeline = true;
  double seconds = 1;  // seg_duration
};
bool makeDash(const std::string& clip, const std::string& folder, const DashSpec& spec);

// A digest of each decoded video frame of `path` (its first video stream),
// in order; empty when it cannot be decoded.
std::vector<std::uint64_t> videoFrameDigests(const std::string& path);
// The same of its audio frames.
std::vector<std::uint64_t> audioFrameDigests(const std::string& path);

}  // namespace zumelo::test
