/*
 * Holds the state one search shares between its worker threads, its fetch threads and the window:
 * a replaced flag and a mutex-guarded page slot, both woken through one condition variable.
 * start() runs a worker on a detached thread that keeps the job alive through shared_from_this.
 * replace() sets the flag once, wakes every wait and reports the replaced ending. countRows,
 * storePage and the waits test the flag under the same mutex, so nothing is counted or stored once
 * replace() has taken it.
 */
#include "app/search_job.h"

#include "app/search_worker.h"
#include "platform/threads.h"

namespace zumelo {

SearchJob::SearchJob(Engine engine, std::string keyword, std::shared_ptr<SearchEvents> events,
                     std::chrono::milliseconds lookInterval)
    : engine_(engine), keyword_(std::move(keyword)), events_(std::move(events)), lookInterval_(lookInterval) {}

void SearchJob::start() {
  // The lambda holds a shared_ptr, so the job outlives its caller's handle; the job must already
  // be owned by a shared_ptr when start() is called.
  runDetached([job = shared_from_this()] { job->runWorker(); });
}

void SearchJob::runWorker() {
  if (engine_ == Engine::yinyuetai) {
    yinyuetaiSearchWorker(shared_from_this());
  } else {
    iqiyiSearchWorker(shared_from_this());
  }
}

StopCheck SearchJob::replacedCheck() const {
  return [job = shared_from_this()] { return !job->current(); };
}

void SearchJob::replace() {
  {
    std::lock_guard lock(mutex_);
    // The exchange under the mutex lets only the first call go on, and the lock orders the change
    // against countRows and storePage.
    if (replaced_.exchange(true)) return;
  }
  changed_.notify_all();
  events_->ended({.how = SearchEnding::replaced, .hits = rowsAdded.load()});
}

bool SearchJob::countRows(std::int32_t n) {
  std::lock_guard lock(mutex_);
  if (replaced_.load()) return false;
  rowsAdded += n;
  return true;
}

void SearchJob::end(SearchEnding how) {
  // A replaced job has already reported its ending from replace().
  if (!current()) return;
  SearchEnd end{.how = how, .hits = rowsAdded.load()};
  // For example, three attempts whose three requests all came back empty give siteUnreachable; if
  // any request brought a page, the cause is noAnswerInTime.
  if (how == SearchEnding::failed) {
    // Every attempt's request came back with nothing: the site was never
    // reached; otherwise it did not answer in time.
    end.cause = failedRequests_.load() >= retryCount.load() ? SearchFailure::siteUnreachable
                                                             : SearchFailure::noAnswerInTime;
  }
  events_->ended(end);
}

void SearchJob::storePage(std::string page) {
  {
    std::lock_guard lock(mutex_);
    if (replaced_.load()) return;  // `page` is freed on return, outside the lock
    page_.swap(page);
  }
  changed_.notify_all();
}

std::string SearchJob::waitForPage(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The page is copied and left in the slot, so a later wait of the same job sees it at once.
  changed_.wait_until(lock, deadline, [&] { return replaced_.load() || !page_.empty(); });
  return replaced_.load() ? std::string() : page_;
}

void SearchJob::pauseUnlessReplaced(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return replaced_.load(); });
}

}  // namespace zumelo
