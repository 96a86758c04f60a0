#include "core/search/search_desk.h"

#include "core/search/search_job.h"

#include <algorithm>
#include <limits>

namespace zumelo {

// One search as the desk keeps it: a job per site searched (one, or every
// site of the registry), their hits in one list, the sites in the
// registry's order and each site's hits in page order, and one ending once
// every site has ended.
class SearchGroup {
 public:
  SearchGroup(JobId id, TellSearchListeners tell, const std::vector<std::shared_ptr<const Site>>& sites,
              const std::string& keyword, std::chrono::milliseconds lookInterval, std::shared_ptr<Clock> clock,
              const RequestScope& scope)
      : id_(id), tell_(std::move(tell)), hits_(sites.size()), ends_(sites.size()) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
      names_.push_back(sites[i]->name());
      jobs_.push_back(std::make_shared<SearchJob>(sites[i], keyword, std::make_shared<Part>(*this, i), lookInterval,
                                                  clock, scope));
    }
  }
  // The jobs go first (each joins its threads), while what their events
  // reach is still here.
  ~SearchGroup() { jobs_.clear(); }
  SearchGroup(const SearchGroup&) = delete;
  SearchGroup& operator=(const SearchGroup&) = delete;

  void start() {
    for (const auto& job : jobs_) job->start();
  }
  void replace() {
    for (const auto& job : jobs_) job->replace();
  }
  void join() {
    for (const auto& job : jobs_) job->join();
  }
  bool busy() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->busy(); });
  }
  bool fetching() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->fetching() > 0; });
  }
  // The hits the sites announced. While a site of several has announced
  // nothing yet it counts one more, so that the progress never reads as
  // whole before every site has been heard.
  std::int32_t expected() const {
    std::int64_t sum = 0;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      const std::int32_t announced = jobs_[i]->rowsExpected.load();
      sum += announced;
      if (jobs_.size() > 1 && announced == 0 && !ends_[i]) ++sum;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
  }
  std::optional<ResultRow> hit(std::size_t index) const {
    std::lock_guard lock(mutex_);
    for (const auto& site : hits_) {
      if (index < site.size()) return site[index];
      index -= site.size();
    }
    return std::nullopt;
  }
  std::vector<ResultRow> hits() const {
    std::lock_guard lock(mutex_);
    std::vector<ResultRow> all;
    for (const auto& site : hits_) all.insert(all.end(), site.begin(), site.end());
    return all;
  }

 private:
  class Part : public SearchEvents {
   public:
    Part(SearchGroup& group, std::size_t index) : group_(group), index_(index) {}
    void hitsAdded(std::span<const ResultRow> rows) override { group_.added(index_, rows); }
    void retrying() override { group_.tell_([&](SearchListener& l) { l.searchRetrying(group_.id_); }); }
    void ended(const SearchEnd& end) override { group_.ended(index_, end); }

   private:
    SearchGroup& group_;
    const std::size_t index_;
  };

  // The sites' threads tell one at a time, so that every listener sees
  // the hits go in at the places the list has. (Recursive: a listener may
  // replace the search from inside, which ends it.)
  void added(std::size_t site, std::span<const ResultRow> rows) {
    std::lock_guard order(tellOrder_);
    std::size_t at = 0;
    {
      std::lock_guard lock(mutex_);
      if (told_) return;
      for (std::size_t i = 0; i <= site; ++i) at += hits_[i].size();
      hits_[site].insert(hits_[site].end(), rows.begin(), rows.end());
    }
    tell_([&](SearchListener& l) { l.hitsAdded(id_, at, rows); });
  }

  void ended(std::size_t site, const SearchEnd& end) {
    std::lock_guard order(tellOrder_);
    SearchEnd all;
    {
      std::lock_guard lock(mutex_);
      if (told_) return;
      ends_[site] = end;
      std::int32_t total = 0;
      for (const auto& h : hits_) total += static_cast<std::int32_t>(h.size());
      if (end.how == SearchEnding::replaced) {
        all = {SearchEnding::replaced, total, SearchFailure::none, {}};
      } else if (std::any_of(ends_.begin(), ends_.end(), [](const auto& e) { return !e; })) {
        return;  // other sites still search
      } else if (ends_.size() == 1) {
        all = *ends_.front();
      } else {
        all = combined(total);
      }
      told_ = true;
    }
    tell_([&](SearchListener& l) { l.searchEnded(id_, all); });
  }

  // The ending of a search of several sites: done when one site listed its
  // hits, else no result when one said it has none, else failed (the
  // network's fault only when no site could be reached).
  SearchEnd combined(std::int32_t total) const {
    SearchEnd all;
    all.hits = total;
    const auto any = [&](SearchEnding how) {
      return std::any_of(ends_.begin(), ends_.end(), [&](const auto& e) { return e->how == how; });
    };
    all.how = any(SearchEnding::done) ? SearchEnding::done
              : any(SearchEnding::noResult) ? SearchEnding::noResult
                                            : SearchEnding::failed;
    if (all.how == SearchEnding::failed) {
      const bool unreachable = std::all_of(ends_.begin(), ends_.end(), [](const auto& e) {
        return e->cause == SearchFailure::siteUnreachable;
      });
      all.cause = unreachable ? SearchFailure::siteUnreachable : SearchFailure::noAnswerInTime;
    }
    for (std::size_t i = 0; i < ends_.size(); ++i) {
      if (ends_[i]->how == SearchEnding::failed) all.troubles.push_back({names_[i], ends_[i]->how, ends_[i]->cause});
    }
    return all;
  }

  const JobId id_;
  const TellSearchListeners tell_;
  std::vector<std::string> names_;
  std::recursive_mutex tellOrder_;
  mutable std::mutex mutex_;
  std::vector<std::vector<ResultRow>> hits_;          // under mutex_: each site's, in the registry's order
  std::vector<std::optional<SearchEnd>> ends_;        // under mutex_
  bool told_ = false;                                 // under mutex_: the ending was told
  std::vector<std::shared_ptr<SearchJob>> jobs_;      // last: joined before the rest goes
};

SearchDesk::SearchDesk(const SiteRegistry& sites, std::chrono::milliseconds lookInterval,
                       std::shared_ptr<Clock> clock, TellSearchListeners tell, ScopeNow scope)
    : sites_(sites),
      lookInterval_(lookInterval),
      clock_(std::move(clock)),
      tell_(std::move(tell)),
      scope_(std::move(scope)) {}

SearchDesk::~SearchDesk() { end(); }

void SearchDesk::end() {
  std::map<JobId, std::shared_ptr<SearchGroup>> searches;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    searches.swap(searches_);
  }
  // Every search is told to stop first, then waited for, so the waits overlap.
  for (auto& entry : searches) entry.second->replace();
  for (auto& entry : searches) entry.second->join();
}

JobId SearchDesk::search(const std::string& siteId, const std::string& keyword, bool replaceOlder) {
  std::vector<std::shared_ptr<const Site>> sites;
  if (siteId == kAllSites) {
    sites = sites_.all();
  } else if (auto site = sites_.find(siteId)) {
    sites.push_back(std::move(site));
  }
  if (sites.empty()) return 0;
  std::vector<std::shared_ptr<SearchGroup>> finished;
  std::shared_ptr<SearchGroup> job;
  JobId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    // The older search first: its workers stop writing and counting, and
    // its requests are abandoned. Searches replaced earlier whose threads
    // have all ended are let go (outside the lock). A client's search is
    // neither replaced by another nor replaces one; it is let go once its
    // threads have ended.
    for (auto it = searches_.begin(); it != searches_.end();) {
      const bool detached = detached_.count(it->first) > 0;
      if (replaceOlder && !detached) it->second->replace();
      if ((detached || replaceOlder) && !it->second->busy()) {
        detached_.erase(it->first);
        finished.push_back(std::move(it->second));
        it = searches_.erase(it);
      } else {
        ++it;
      }
    }
    id = newJobId();
    if (!replaceOlder) detached_.insert(id);
    job = std::make_shared<SearchGroup>(id, tell_, sites, keyword, lookInterval_, clock_, scope_ ? scope_() : RequestScope{});
    searches_[id] = job;
  }
  job->start();
  return id;
}

std::shared_ptr<SearchGroup> SearchDesk::job(JobId id) const {
  std::lock_guard lock(mutex_);
  const auto it = searches_.find(id);
  return it == searches_.end() ? nullptr : it->second;
}

void SearchDesk::stop(JobId search) {
  if (const auto j = job(search)) j->replace();
}

std::int32_t SearchDesk::expectedHits(JobId search) const {
  const auto j = job(search);
  return j ? j->expected() : 0;
}

bool SearchDesk::fetching(JobId search) const {
  const auto j = job(search);
  return j && j->fetching();
}

std::optional<ResultRow> SearchDesk::hit(JobId search, std::size_t index) const {
  const auto j = job(search);
  return j ? j->hit(index) : std::nullopt;
}

std::vector<ResultRow> SearchDesk::hits(JobId search) const {
  const auto j = job(search);
  return j ? j->hits() : std::vector<ResultRow>{};
}

}  // namespace zumelo
