#pragma once
// What the session tells its listeners, and the values its jobs end with:
// shared by the session and the parts it is made of (searches,
// resolutions, the list).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/download_queue.h"
#include "app/download_store.h"
#include "app/search_events.h"
#include "app/settings.h"
#include "sites/site.h"
#include "platform/local_socket.h"

namespace zumelo {

using JobId = std::int64_t;

enum class ResolutionKind { play, download };

// A hit resolved for a download: what it fetches, the name it proposes and
// the size the probe found (-1 unknown).
struct ResolvedHit {
  ResultRow hit;
  DownloadTarget target;
  std::int64_t size = -1;
};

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

class SessionListener {
 public:
  virtual ~SessionListener() = default;
  // Hits of the search, to go in at `at` of its list (the hits before
  // them stay, those from `at` on move down): a search of one site always
  // adds at the end; one of every site keeps each site's hits together, in
  // the registry's order, as they arrive.
  virtual void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
    (void)search, (void)at, (void)hits;
  }
  // The search's first page did not come in time; it tries again.
  virtual void searchRetrying(JobId search) { (void)search; }
  virtual void searchEnded(JobId search, const SearchEnd& end) { (void)search, (void)end; }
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
  virtual void downloadChanged(const DownloadRecord& record) { (void)record; }
  virtual void downloadRemoved(std::int64_t id) { (void)id; }
  virtual void historyProblem(const HistoryProblem& problem) { (void)problem; }
  // The list's socket cannot be trusted (another user can put one there,
  // or serves it): nothing was sent to it, and this process keeps its
  // downloads itself. Told once a session.
  virtual void listChannelRefused(const SocketRefusal& refusal) { (void)refusal; }
  // A line of the settings file was not used (its value is out of range or
  // no value, or its key unknown): the rest was. Told at the start.
  virtual void settingsProblem(const SettingsProblem& problem) { (void)problem; }
};

// Tells every listener an event (the session's, for its parts).
using TellListeners = std::function<void(const std::function<void(SessionListener&)>&)>;

// A new job id: unique in the process, also across sessions, so a listener
// that outlives one session never mistakes a job of the next for it.
JobId newJobId();

}  // namespace zumelo
