#pragma once
// What resolving hits ends with, as values, and what a session's
// resolutions tell.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/downloads/download_request.h"
#include "platform/job_id.h"
#include "sites/site.h"
#include "streams/stream_plan.h"

namespace zumelo {

enum class ResolutionKind { play, download };

// A hit resolved for a download: what it fetches, the name it proposes and
// the size the probe found (-1 unknown).
struct ResolvedHit {
  ResultRow hit;
  DownloadTarget target;
  std::int64_t size = -1;
  // Where the address serves a stream of several qualities: those, best
  // first (empty otherwise); the size is then unknown.
  std::vector<StreamQuality> qualities;
};

// The quality `q` as a download asks for it (DownloadRequest::quality):
// "audio" for sound alone, else its height ("" where it has none).
std::string qualityRequestOf(const StreamQuality& q);
// The quality as the download window lists it: "1280×720  2.5 Mb/s", or
// for sound alone "仅音频  128 kb/s".
std::string qualityLabel(const StreamQuality& q);

// Why a hit could not be resolved: its site gave no web address for it
// (the parsing service failed or answered with something else), or the
// hit names a site the registry does not know.
// (notAnAddress: what was given is neither a known site's video page nor
// a web address of a file.)
// (noHandler and handlerFailed: a play's address was found, but the desktop
// has no program for it, or the one it has failed to start; see playFailed.)
enum class ResolveFailure { none, noAddress, unknownSite, notAnAddress, noHandler, handlerFailed };

struct FailedHit {
  ResultRow hit;
  ResolveFailure cause = ResolveFailure::noAddress;
};

// How a resolution ended, as a value: a play's address (opened; "" when
// there was none, with the cause), or the hits a download resolution
// resolved and those it could not, with theirs.
struct Resolution {
  JobId id = 0;
  ResolutionKind kind = ResolutionKind::play;
  std::string played;
  ResolveFailure playFailure = ResolveFailure::none;
  std::vector<ResolvedHit> resolved;
  std::vector<FailedHit> failed;
  bool stopped = false;  // the session ended first
};

// A download of a resolved hit into `folder`: its address, proposed name
// and size, and the hit it came from.
DownloadRequest requestFor(const ResolvedHit& resolved, const std::string& folder);

// What a session's resolutions tell (see SessionListener).
class ResolutionListener {
 public:
  virtual ~ResolutionListener() = default;
  // A resolution has begun (told on the caller's thread, before the
  // command returns), and, for several hits, which one it resolves now.
  virtual void resolutionStarted(JobId id, ResolutionKind kind) { (void)id, (void)kind; }
  virtual void resolutionProgress(JobId id, int current, int count) { (void)id, (void)current, (void)count; }
  virtual void resolutionEnded(const Resolution& resolution) { (void)resolution; }
  // The desktop could not open the address a play handed over: it has no
  // program for it (noHandler), or the one it has failed to start
  // (handlerFailed). Told once the desktop's opener has said so, which
  // may be after the play's resolutionEnded.
  virtual void playFailed(JobId id, const std::string& address, ResolveFailure cause) {
    (void)id, (void)address, (void)cause;
  }
  // A hand-off to the download manager ended: the link was handed over, or
  // the desktop names no program for such links (nothing was handed over).
  virtual void handOffEnded(JobId id, bool handedOver) { (void)id, (void)handedOver; }
};

using TellResolutionListeners = std::function<void(const std::function<void(ResolutionListener&)>&)>;

}  // namespace zumelo
