#pragma once
// A video served as a stream, as the program fetches it: one or two tracks
// (the video with its sound, or a video and a sound apart), each a list of
// pieces (an init section, then the fragments) whose bytes, decrypted and
// laid end to end, are a file FFmpeg reads. Made from an HLS playlist or a
// DASH manifest; fetched by fetchStream; put together by the media layer.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zumelo {

// One piece of a track: the bytes [offset, offset + length) of the resource
// at `uri` (an http(s) address), the whole of it where length is -1.
struct StreamPiece {
  std::string uri;
  std::int64_t offset = 0;
  std::int64_t length = -1;
  // Encrypted with AES-128 in CBC mode (PKCS#7 padding) under the key at
  // StreamPlan::keys[key], with this IV; -1: in the clear.
  int key = -1;
  std::array<unsigned char, 16> iv{};
  bool init = false;  // an init section (fMP4's moov), not a fragment
};

struct StreamTrack {
  std::vector<StreamPiece> pieces;
  double seconds = 0;  // the fragments' durations added up
};

// Why a playlist or a manifest cannot be downloaded.
enum class StreamProblem {
  none,
  notStream,   // neither an HLS playlist nor a DASH manifest, or not one that can be read
  live,        // a live stream: no end to it
  protectedContent,  // SAMPLE-AES, a key system (DRM), or an encryption the program does not know
  notWeb,      // it points at an address that is not http(s) (file:// among them)
  empty,       // it lists no fragment
};

struct StreamPlan {
  std::vector<StreamTrack> tracks;
  std::vector<std::string> keys;  // the keys' addresses
  StreamProblem problem = StreamProblem::none;
  std::int64_t pieces() const {
    std::int64_t n = 0;
    for (const StreamTrack& t : tracks) n += static_cast<std::int64_t>(t.pieces.size());
    return n;
  }
};

// One quality a stream offers: a variant of an HLS master playlist or a
// representation of a DASH manifest (with the sound it goes with).
struct StreamQuality {
  std::int64_t bandwidth = 0;  // bits a second
  int width = 0;
  int height = 0;              // 0: not said (audio alone, or unknown)
  std::string codecs;
  bool audioOnly = false;
  // Where the quality is: the variant's media playlist, or in DASH the
  // representations' ids ("video id+audio id").
  std::string where;
  std::string audioWhere;  // HLS: the rendition's playlist that carries its sound ("" none)
};

// What the quality setting asks for: the best, the worst, the best at most
// `height` lines tall, or the sound alone.
struct QualityChoice {
  enum class Kind { best, worst, height, audio } kind = Kind::best;
  int height = 0;
};

// The qualities in the order they are offered: the best first (by height,
// then bitrate), the sound-only ones last.
void sortQualities(std::vector<StreamQuality>& qualities);
// The index of the quality `choice` takes (-1 for none): for `audio` an
// audio-only one where there is one, else the best; for `height` the best
// one not taller, else the lowest.
int chooseQuality(const std::vector<StreamQuality>& sorted, const QualityChoice& choice);

}  // namespace zumelo
