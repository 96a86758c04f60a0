#pragma once
// A search as a job: the site and the keyword it was started with, its
// counters, its first-page hand-over and whoever it reports to.
//
// Everything a search counts lives in its own job, so no count, page or row
// of an older search can reach a newer one: a newer search replaces the job
// (replace()), which stops the older one's workers at their next step,
// abandons its requests and ends it as replaced. A retry after a time-out
// runs a fresh worker on the same job, with the same counters.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/search_events.h"
#include "net/stop_check.h"

namespace zumelo {

enum class Engine { yinyuetai, iqiyi };

class SearchJob : public std::enable_shared_from_this<SearchJob> {
 public:
  // `keyword` in GBK. `events` is told what the search finds and how it
  // ends; `lookInterval` is the pause between two looks for the first page.
  SearchJob(Engine engine, std::string keyword, std::shared_ptr<SearchEvents> events,
            std::chrono::milliseconds lookInterval);

  Engine engine() const { return engine_; }
  const std::string& keyword() const { return keyword_; }
  std::chrono::milliseconds lookInterval() const { return lookInterval_; }
  SearchEvents& events() { return *events_; }

  // Rows the search has listed, rows its site announced, and time-outs of
  // its first-page wait so far (the third ends the search).
  std::atomic<std::int32_t> rowsAdded{0};
  std::atomic<std::int32_t> rowsExpected{0};
  std::atomic<std::int32_t> retryCount{0};

  // Starts a worker of the job's engine on a thread of its own: the first
  // attempt, or a retry.
  void start();
  // Runs a worker on the calling thread and returns when it ends (a retry
  // it starts runs on a thread of its own).
  void runWorker();

  // False once a newer search has replaced this one.
  bool current() const { return !replaced_.load(); }
  // What the job's requests ask: abandon the transfer once replaced.
  StopCheck replacedCheck() const;
  // A newer search took over: wakes the first-page wait at once, abandons
  // the requests, and tells the listener the search ended as replaced; the
  // job says nothing more. Once; later calls do nothing. Any thread.
  void replace();

  // Adds `n` to rowsAdded if the job is still current, in one step with
  // that decision (the window asks on its own thread, where a newer search
  // empties the list). True when counted.
  bool countRows(std::int32_t n);

  // Tells the listener how the search ended, unless it was replaced.
  void end(SearchEnding how);

  // The first-page hand-over between a fetch thread and the waiting
  // worker. A stored page ends the wait at once, also one fetched for an
  // earlier attempt of the same search; "" clears the slot. A request that
  // ended with no page at all (no connection, a cut body) is counted: the
  // failure then says the site could not be reached.
  void storePage(std::string page);
  void noteFailedRequest() { ++failedRequests_; }
  // Waits until a page is there and returns a copy; "" when the deadline
  // passes or the job is replaced first.
  std::string waitForPage(std::chrono::steady_clock::time_point deadline);
  // Sleeps until the deadline, or less when replaced.
  void pauseUnlessReplaced(std::chrono::steady_clock::time_point deadline);

 private:
  const Engine engine_;
  const std::string keyword_;
  const std::shared_ptr<SearchEvents> events_;
  const std::chrono::milliseconds lookInterval_;
  std::atomic<bool> replaced_{false};
  std::atomic<std::int32_t> failedRequests_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string page_;
};

}  // namespace zumelo
