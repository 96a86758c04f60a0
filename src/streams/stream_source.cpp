/*
 * Reads the stream at an address into a StreamSource. The helper fetched gets each text and, on a
 * failure, records it in the source. readStream tells HLS from DASH, takes the qualities and the
 * chosen one, and, where the plan is asked for, reads the pieces. For a master playlist that means
 * fetching the chosen variant's media playlist and its separate sound playlist.
 */
#include "streams/stream_source.h"

#include <charconv>

#include "streams/dash_manifest.h"
#include "streams/hls_playlist.h"

namespace zumelo {
namespace {

// On a failure, the outcome keeps the address as it was asked for, not one reached by redirects.
// The caller then returns the source at once.
bool fetched(std::string& address, std::string& text, const StreamFetchOptions& options, StreamSource& source) {
  const std::string asked = address;
  StreamFetchOutcome got = fetchStreamText(address, text, kMaxPlaylistBytes, options);
  if (got.result == TransferResult::complete) return true;
  got.address = asked;
  source.unreachable = got;
  return false;
}

}  // namespace

bool looksLikeStream(std::string_view firstBytes) {
  return looksLikeHls(firstBytes) || looksLikeDash(firstBytes);
}

// Anything not recognised, "" and "best" among them, stays best. A whole positive number such as
// "720" becomes a height choice, while "720p", "0" or "-1" fall back to best.
QualityChoice qualityChoiceOf(const std::string& text) {
  QualityChoice c;
  if (text == "worst") c.kind = QualityChoice::Kind::worst;
  if (text == "audio") c.kind = QualityChoice::Kind::audio;
  int height = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), height);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && height > 0) {
    c.kind = QualityChoice::Kind::height;
    c.height = height;
  }
  return c;
}

StreamSource readStream(std::string address, const QualityChoice& choice, const StreamFetchOptions& options,
                        bool planToo) {
  StreamSource source;
  std::string text;
  if (!fetched(address, text, options, source)) return source;
  if (!looksLikeHls(text)) {
    if (!looksLikeDash(text)) {
      source.plan.problem = StreamProblem::notStream;
      return source;
    }
    // A manifest names every piece itself: nothing more is fetched.
    source.format = "dash";
    const DashManifest dash = readDash(text, address, choice, planToo ? &source.plan : nullptr);
    if (dash.problem != StreamProblem::none) source.plan.problem = dash.problem;
    // A manifest of one quality leaves qualities empty and chosen at -1.
    if (dash.qualities.size() > 1) {
      source.qualities = dash.qualities;
      source.chosen = dash.chosen;
    }
    return source;
  }
  source.format = "hls";
  const HlsMaster master = readHlsMaster(text, address);
  if (master.problem != StreamProblem::none) {
    source.plan.problem = master.problem;
    return source;
  }
  // A media playlist given straight away is a stream of one quality, so qualities stay empty.
  if (!master.isMaster) {
    if (planToo) source.plan.problem = readHlsMedia(text, address, source.plan);
    return source;
  }
  source.qualities = master.qualities;
  source.chosen = chooseQuality(source.qualities, choice);
  if (!planToo) return source;
  const StreamQuality& q = source.qualities[static_cast<std::size_t>(source.chosen)];
  // The variant's playlist, then the playlist of the sound that goes with
  // it where that is apart (never for a quality of sound alone).
  for (std::string where : {q.where, q.audioOnly ? std::string() : q.audioWhere}) {
    if (where.empty()) continue;
    std::string media;
    // A failed fetch or a bad playlist returns at once, with its problem recorded.
    if (!fetched(where, media, options, source)) return source;
    const StreamProblem problem = readHlsMedia(media, where, source.plan);
    if (problem != StreamProblem::none) {
      source.plan.problem = problem;
      return source;
    }
  }
  return source;
}

}  // namespace zumelo
