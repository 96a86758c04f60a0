#include "app/search_desk.h"

#include "app/search_job.h"

namespace zumelo {
namespace {

class SearchRelay : public SearchEvents {
 public:
  SearchRelay(TellListeners tell, JobId id) : tell_(std::move(tell)), id_(id) {}
  void hitsAdded(std::span<const ResultRow> rows) override {
    tell_([&](SessionListener& l) { l.hitsAdded(id_, rows); });
  }
  void retrying() override {
    tell_([&](SessionListener& l) { l.searchRetrying(id_); });
  }
  void ended(const SearchEnd& end) override {
    tell_([&](SessionListener& l) { l.searchEnded(id_, end); });
  }

 private:
  TellListeners tell_;
  JobId id_;
};

}  // namespace

SearchDesk::SearchDesk(const SiteRegistry& sites, std::chrono::milliseconds lookInterval,
                       std::shared_ptr<Clock> clock, TellListeners tell)
    : sites_(sites), lookInterval_(lookInterval), clock_(std::move(clock)), tell_(std::move(tell)) {}

SearchDesk::~SearchDesk() { end(); }

void SearchDesk::end() {
  std::map<JobId, std::shared_ptr<SearchJob>> searches;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    searches.swap(searches_);
  }
  // Every search is told to stop first, then waited for, so the waits overlap.
  for (auto& [id, job] : searches) job->replace();
  for (auto& [id, job] : searches) job->join();
}

JobId SearchDesk::search(const std::string& siteId, const std::string& keyword, bool replaceOlder) {
  const std::shared_ptr<const Site> site = sites_.find(siteId);
  if (!site) return 0;
  std::vector<std::shared_ptr<SearchJob>> finished;
  std::shared_ptr<SearchJob> job;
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
    auto relay = std::make_shared<SearchRelay>(tell_, id);
    job = std::make_shared<SearchJob>(site, keyword, relay, lookInterval_, clock_);
    searches_[id] = job;
  }
  job->start();
  return id;
}

std::shared_ptr<SearchJob> SearchDesk::job(JobId id) const {
  std::lock_guard lock(mutex_);
  const auto it = searches_.find(id);
  return it == searches_.end() ? nullptr : it->second;
}

void SearchDesk::stop(JobId search) {
  if (const auto j = job(search)) j->replace();
}

std::int32_t SearchDesk::expectedHits(JobId search) const {
  const auto j = job(search);
  return j ? j->rowsExpected.load() : 0;
}

bool SearchDesk::fetching(JobId search) const {
  const auto j = job(search);
  return j && j->fetching() > 0;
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
