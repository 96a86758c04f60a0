#pragma once
// Streams made from a clip with FFmpeg's own muxers, as a video site serves
// them: HLS playlists with their fragments (and keys), DASH manifests with
// their segments. The tests cut their clips with these; the demo's tool
// makes its streams with them at build time. Nothing is re-encoded except
// by makeLadder, which makes the several qualities a site offers.
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace zumelo::fake {

// Sends `frame` (null: the end) to `encoder` and writes the packets that
// come out into `out` as `stream`'s. False (with the reason on stderr)
// when FFmpeg cannot.
bool encodeFrame(AVFormatContext* out, AVCodecContext* encoder, AVStream* stream, const AVFrame* frame);

// A clip cut into an HLS stream by FFmpeg's HLS muxer, in `folder` (made
// where missing): its media playlist `playlist` and its fragments.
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
  // A master playlist of this name beside the media playlists: each video
  // stream of the clip a variant of its own (its playlist and fragments
  // named after `playlist` with the variant's number), the sound a
  // rendition all of them share. Empty: one media playlist of every stream.
  std::string master;
};
bool makeHls(const std::string& clip, const std::string& folder, const HlsSpec& spec);

// A clip cut into a DASH stream by FFmpeg's DASH muxer, in `folder`: its
// manifest `manifest`, the segments named by a SegmentTemplate's $Number$,
// listed in a SegmentTimeline too where `timeline`.
struct DashSpec {
  std::string manifest = "manifest.mpd";
  bool timeline = true;
  double seconds = 1;  // seg_duration
  // Each stream in an adaptation set of its own; else one set of every
  // video stream (a representation each) and one of the sound.
  bool setPerStream = true;
};
bool makeDash(const std::string& clip, const std::string& folder, const DashSpec& spec);

// One quality of a ladder: the picture's size (the clip's own divided by a
// whole number) and the video's bit rate.
struct Rung {
  int width = 0;
  int height = 0;
  int bitRate = 0;
};
// The clip's video encoded again (H.264, a key frame every second, so that
// every quality is cut at the same moments) once per rung, each a video
// stream of `output` (an MP4 file), best first, with the clip's sound copied
// after them. A smaller picture is the mean of the clip's pixels it covers.
bool makeLadder(const std::string& clip, const std::string& output, const std::vector<Rung>& rungs);

// One picture of `width` x `height` in `pixelFormat` (an AVPixelFormat),
// painted by `paint` into its frame and encoded by FFmpeg's `encoder`
// ("mjpeg", "png", "libwebp"; `quality` the fixed quantiser, 0 for the
// encoder's own). "" when FFmpeg cannot.
std::string encodePicture(const char* encoder, int pixelFormat, int width, int height, int quality,
                          const std::function<void(AVFrame&)>& paint);
// A JPEG picture of `width` x `height` for a hit's cover: bands of colours
// that `seed` picks, so that each hit's picture is its own and a crop of
// its centre shows. "" when FFmpeg cannot encode it.
std::string makeCoverPicture(unsigned seed, int width, int height);

}  // namespace zumelo::fake
