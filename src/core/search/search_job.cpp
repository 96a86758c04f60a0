/*
 * Carries out a search job: start() runs a worker on a thread of the job, which hands a JobAttempt
 * to the site's search routine, and page fetches run on further job threads through spawn(). The
 * hits and the first-page slot sit under mutex_ and are guarded by replaced_: once replace() sets
 * it, hits and pages are dropped and the waits wake. ended_ lets replace() and end() tell only one
 * ending between them.
 */
#include "core/search/search_job.h"

#include "core/search/search_worker.h"

namespace zumelo {

SearchJob::SearchJob(std::shared_ptr<const Site> site, std::string keyword, std::shared_ptr<SearchEvents> events,
                     std::chrono::milliseconds lookInterval, std::shared_ptr<Clock> clock, RequestScope scope)
    : site_(std::move(site)),
      keyword_(std::move(keyword)),
      events_(std::move(events)),
      lookInterval_(lookInterval),
      clock_(std::move(clock)),
      scope_(std::move(scope)) {}

SearchJob::~SearchJob() {
  // replace() goes first so that a worker's first-page wait wakes and its requests are abandoned;
  // the join would otherwise sit out the whole wait.
  replace();
  threads_.stopAndJoin();
}

std::int32_t SearchJob::rowsAdded() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int32_t>(hits_.size());
}

void SearchJob::start() {
  threads_.spawn([this](std::stop_token) { runWorker(); });
}

void SearchJob::runWorker() {
  JobAttempt attempt(*this);
  site_->search(attempt);
}

bool SearchJob::spawn(std::function<void()> work) {
  return threads_.spawn([work = std::move(work)](std::stop_token) { work(); });
}

void SearchJob::join() { threads_.stopAndJoin(); }

StopCheck SearchJob::replacedCheck() const {
  return [this] { return !current(); };
}

void SearchJob::replace() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock that addHits and storePage check it under, so no hit or page is kept once
    // this returns.
    if (replaced_.exchange(true)) return;
  }
  changed_.notify_all();
  threads_.requestStop();
  // Whichever of replace() and end() flips ended_ first tells the ending.
  if (ended_.exchange(true)) return;
  events_->ended({.how = SearchEnding::replaced, .hits = rowsAdded()});
}

bool SearchJob::addHits(std::span<const ResultRow> rows) {
  {
    std::lock_guard lock(mutex_);
    if (replaced_.load()) return false;
    hits_.insert(hits_.end(), rows.begin(), rows.end());
  }
  events_->hitsAdded(rows);
  return true;
}

std::vector<ResultRow> SearchJob::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

std::optional<ResultRow> SearchJob::hit(std::size_t index) const {
  std::lock_guard lock(mutex_);
  if (index >= hits_.size()) return std::nullopt;
  return hits_[index];
}

void SearchJob::end(SearchEnding how) {
  if (!current() || ended_.exchange(true)) return;
  SearchEnd end{.how = how, .hits = rowsAdded()};
  // The worker calls end(failed) at the third time-out: with three failed requests the site counts
  // as unreachable, with two as not answering in time.
  if (how == SearchEnding::failed) {
    // Every attempt's request came back with nothing: the site was never
    // reached; otherwise it did not answer in time.
    end.cause = failedRequests_.load() >= retryCount.load() ? SearchFailure::siteUnreachable
                                                             : SearchFailure::noAnswerInTime;
  }
  events_->ended(end);
}

void SearchJob::storePage(std::string page, std::string from) {
  {
    std::lock_guard lock(mutex_);
    if (replaced_.load()) return;  // `page` is freed on return, outside the lock
    page_.swap(page);
    pageFrom_.swap(from);
  }
  changed_.notify_all();
}

std::string SearchJob::waitForPage(Clock::TimePoint deadline, std::string* from) {
  std::unique_lock lock(mutex_);
  clock_->waitUntil(lock, changed_, deadline, [&] { return replaced_.load() || !page_.empty(); });
  // Checked again after the wait, so a page stored just as the job was replaced is not returned.
  if (replaced_.load()) return "";
  if (from) *from = pageFrom_;
  return page_;
}

void SearchJob::pauseUnlessReplaced(Clock::TimePoint deadline) {
  std::unique_lock lock(mutex_);
  clock_->waitUntil(lock, changed_, deadline, [&] { return replaced_.load(); });
}

}  // namespace zumelo
