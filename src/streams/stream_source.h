#pragma once
// A stream at an address, read: what it is (HLS or DASH), the qualities it
// offers, the one a choice takes, and the plan of that one's pieces (a
// master playlist's media playlists fetched as needed).
#include <string>
#include <string_view>
#include <vector>

#include "streams/stream_fetch.h"
#include "streams/stream_plan.h"

namespace zumelo {

// The first bytes of an answer are a playlist or a manifest's.
bool looksLikeStream(std::string_view firstBytes);

// The quality setting as it is kept: "" or "best", "worst", a height, "audio".
QualityChoice qualityChoiceOf(const std::string& text);

struct StreamSource {
  std::string format;  // "hls" or "dash"; "" where the address gives no stream
  std::vector<StreamQuality> qualities;  // best first; empty for a stream of one quality
  int chosen = -1;                       // the quality taken (-1: the stream has one)
  StreamPlan plan;                       // its pieces; plan.problem says why there are none
  // A playlist that could not be had: its address and what went wrong.
  StreamFetchOutcome unreachable;
};

// Reads the stream at `address` (fetched with `options`; the address
// becomes the one it came from after redirects). With `planToo` false only
// the qualities are read (a master playlist's variants are not fetched).
StreamSource readStream(std::string address, const QualityChoice& choice, const StreamFetchOptions& options,
                        bool planToo = true);

// The longest playlist or manifest read (a playlist of a hundred thousand
// fragments is some 5 MB).
inline constexpr std::size_t kMaxPlaylistBytes = 64u << 20;

}  // namespace zumelo
