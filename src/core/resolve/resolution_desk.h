#pragma once
// The session's resolutions: a hit's address resolved through its site and
// played (opened with the desktop's handler), hits and addresses resolved
// for a download (address, proposed name, probed size), and the hand-off
// of an address to the external download manager. Each runs on a thread
// of the desk's own; several run at once.
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/resolve/resolution.h"
#include "platform/clock.h"
#include "platform/thread_group.h"

namespace zumelo {

class ResolutionDesk {
 public:
  // `sites` must outlive the desk; `tell` carries the resolutions' events
  // to the listeners; a resolution's requests carry the proxy and the
  // cookies `scope` gives as it starts (none given: the environment's
  // proxy, no cookies), and its site's header lines.
  ResolutionDesk(const SiteRegistry& sites, std::shared_ptr<Clock> clock, TellResolutionListeners tell, ScopeNow scope = {});
  // Ends every resolution (end()).
  ~ResolutionDesk();
  ResolutionDesk(const ResolutionDesk&) = delete;
  ResolutionDesk& operator=(const ResolutionDesk&) = delete;

  JobId play(const ResultRow& hit);
  JobId resolveForDownload(std::vector<ResultRow> hits) { return resolveForDownload(std::move(hits), false); }
  // A video page of a known site as its hit, a web address of a file as it
  // is (named after its last part); anything else fails as notAnAddress.
  // Empty lines are skipped.
  JobId resolveAddresses(const std::vector<std::string>& addresses);
  bool acceptsAddress(const std::string& line) const;
  JobId handOffToThunder(const std::string& address);
  // Asks every resolution to stop (they give up their requests).
  void requestStop();
  // Stops and joins every resolution; none starts after. Once.
  void end();

 private:
  // A new job's id; 0 once ended.
  JobId begin();
  // What a resolution's requests carry: its stop, and the proxy and the
  // cookies as they are now.
  RequestScope scopeOf(std::stop_token stop) const;
  void resolveForPlay(std::stop_token stop, JobId id, ResultRow hit);
  // `pasted`: the hits stand for pasted page addresses, named after what
  // their pages give rather than after the address.
  JobId resolveForDownload(std::vector<ResultRow> hits, bool pasted);
  void resolveHits(std::stop_token stop, JobId id, std::vector<ResultRow> hits, bool pasted);

  const SiteRegistry& sites_;
  const std::shared_ptr<Clock> clock_;
  const ScopeNow scope_;
  const TellResolutionListeners tell_;
  std::mutex mutex_;
  bool ended_ = false;  // under mutex_
  ThreadGroup threads_;
};

}  // namespace zumelo
