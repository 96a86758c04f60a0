#pragma once
// A search as a job: the site and the keyword it was started with, the hits
// it found, its counters, its first-page hand-over, its threads and whoever
// it reports to.
//
// Everything a search finds and counts lives in its own job, so no count,
// page or hit of an older search can reach a newer one: a newer search
// replaces the job (replace()), which stops the older one's workers at their
// next step, abandons its requests and ends it as replaced. A retry after a
// time-out runs a fresh worker on the same job, with the same counters.
//
// The job's threads never own it: whoever owns the job joins them (join(),
// or the destructor) before it goes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/search/search_events.h"
#include "sites/site.h"
#include "net/stop_check.h"
#include "platform/clock.h"
#include "platform/thread_group.h"

namespace zumelo {

class SearchJob {
 public:
  // `keyword` in UTF-8. `events` is told what the search finds and how it
  // ends; `lookInterval` is the pause between two looks for the first
  // page, as `clock` counts it.
  // Its requests carry `scope`'s proxy and cookies (see RequestScope).
  SearchJob(std::shared_ptr<const Site> site, std::string keyword, std::shared_ptr<SearchEvents> events,
            std::chrono::milliseconds lookInterval, std::shared_ptr<Clock> clock = steadyClock(),
            RequestScope scope = {});
  // Replaces the job (when it still runs) and joins its threads.
  ~SearchJob();
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  const Site& site() const { return *site_; }
  const std::string& keyword() const { return keyword_; }
  std::chrono::milliseconds lookInterval() const { return lookInterval_; }
  Clock& clock() const { return *clock_; }
  SearchEvents& events() { return *events_; }

  // Hits its site announced, and time-outs of its first-page wait so far
  // (the third ends the search).
  std::atomic<std::int32_t> rowsExpected{0};
  std::atomic<std::int32_t> retryCount{0};
  // Hits the search has kept.
  std::int32_t rowsAdded() const;

  // Starts a worker on a thread of the job: the first attempt, or a retry.
  void start();
  // Runs a worker on the calling thread and returns when it ends (a retry
  // it starts runs on a thread of the job).
  void runWorker();
  // Runs `work` on a thread of the job (a page fetch). False once the job
  // is being joined.
  bool spawn(std::function<void()> work);
  // Waits until every thread of the job has ended. Not from one of them.
  void join();
  // True while a thread of the job runs.
  bool busy() const { return threads_.running() > 0; }

  // False once a newer search has replaced this one.
  bool current() const { return !replaced_.load(); }
  // What the job's requests ask: abandon the transfer once replaced.
  StopCheck replacedCheck() const;
  // The scope of the job's requests: replacedCheck() and the job's proxy.
  RequestScope requestScope() const { return {replacedCheck(), scope_.proxy, scope_.access}; }
  // A newer search took over (or the session ends): wakes the first-page
  // wait at once, abandons the requests, and tells the listener the search
  // ended as replaced, unless it had ended already; the job says nothing
  // more. Once; later calls do nothing. Any thread.
  void replace();

  // Keeps the hits and tells the listener, if the job is still current
  // (decided in one step with keeping them). True when kept.
  bool addHits(std::span<const ResultRow> rows);
  // The hits kept so far, in the order the site lists them.
  std::vector<ResultRow> hits() const;
  std::optional<ResultRow> hit(std::size_t index) const;

  // Tells the listener how the search ended, unless it was replaced.
  void end(SearchEnding how);

  // The first-page hand-over between a fetch thread and the waiting
  // worker. A stored page ends the wait at once, also one fetched for an
  // earlier attempt of the same search; "" clears the slot. A request that
  // ended with no page at all (no connection, a cut body) is counted: the
  // failure then says the site could not be reached.
  // `from`: the address that answered it.
  void storePage(std::string page, std::string from = {});
  void noteFailedRequest() { ++failedRequests_; }
  // First-page requests under way (begun, their page not yet stored).
  int fetching() const { return fetching_.load(); }
  void fetchBegins() { ++fetching_; }
  void fetchEnds() { --fetching_; }
  // Waits until a page is there and returns a copy; "" when the deadline
  // passes or the job is replaced first.
  std::string waitForPage(Clock::TimePoint deadline, std::string* from = nullptr);
  // Waits until the deadline, or less when replaced.
  void pauseUnlessReplaced(Clock::TimePoint deadline);

 private:
  const std::shared_ptr<const Site> site_;
  const std::string keyword_;
  const std::shared_ptr<SearchEvents> events_;
  const std::chrono::milliseconds lookInterval_;
  const std::shared_ptr<Clock> clock_;
  const RequestScope scope_;  // its stop unused
  std::atomic<bool> replaced_{false};
  std::atomic<bool> ended_{false};
  std::atomic<std::int32_t> failedRequests_{0};
  std::atomic<int> fetching_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string page_;              // under mutex_
  std::string pageFrom_;          // under mutex_
  std::vector<ResultRow> hits_;   // under mutex_
  ThreadGroup threads_;           // last: joined before the rest goes
};

}  // namespace zumelo
