#pragma once
// The session's searches: each a job with threads of its own (a search of
// every site, one job per site under one id). A new search replaces the
// older ones (the window shows one search at a time), except a client's
// search, which runs beside them and is let go once it has ended.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/search/search_events.h"
#include "sites/site.h"
#include "platform/clock.h"

namespace zumelo {

class SearchGroup;

class SearchDesk {
 public:
  // `sites` must outlive the desk; `tell` carries every search's events to
  // the listeners (from the searches' threads); a search's requests carry
  // the proxy and the cookies `scope` gives as it starts (none given: the
  // environment's proxy, no cookies).
  SearchDesk(const SiteRegistry& sites, std::chrono::milliseconds lookInterval, std::shared_ptr<Clock> clock,
             TellSearchListeners tell, ScopeNow scope = {});
  // Ends every search (end()).
  ~SearchDesk();
  SearchDesk(const SearchDesk&) = delete;
  SearchDesk& operator=(const SearchDesk&) = delete;

  // Searches `siteId` (kAllSites: every site at once) for `keyword`;
  // older searches are replaced unless `replaceOlder` is false. 0 (and
  // nothing happens) for an unknown site or once ended.
  JobId search(const std::string& siteId, const std::string& keyword, bool replaceOlder = true);
  void stop(JobId search);
  std::int32_t expectedHits(JobId search) const;
  bool fetching(JobId search) const;
  std::optional<ResultRow> hit(JobId search, std::size_t index) const;
  std::vector<ResultRow> hits(JobId search) const;
  // Every search gives up its requests; its threads are joined. Once.
  void end();

 private:
  std::shared_ptr<SearchGroup> job(JobId id) const;

  const SiteRegistry& sites_;
  const std::chrono::milliseconds lookInterval_;
  const std::shared_ptr<Clock> clock_;
  const TellSearchListeners tell_;
  const ScopeNow scope_;
  mutable std::mutex mutex_;
  std::map<JobId, std::shared_ptr<SearchGroup>> searches_;  // under mutex_
  std::set<JobId> detached_;                             // under mutex_: clients' searches
  bool ended_ = false;                                   // under mutex_
};

}  // namespace zumelo
