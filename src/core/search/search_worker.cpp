#include "core/search/search_worker.h"

#include <algorithm>
#include <span>

#include "core/search/search_job.h"
#include "net/http.h"

namespace zumelo {
namespace {

constexpr int kMaxAttempts = 3;
constexpr int kLooks = 5;

// Hits go to the listeners in batches: one event per batch, each short
// enough that a window showing them stays responsive.
constexpr std::size_t kRowBatch = 256;

}  // namespace

const std::string& JobAttempt::keyword() const { return job_.keyword(); }
bool JobAttempt::current() const { return job_.current(); }
StopCheck JobAttempt::replaced() const { return job_.replacedCheck(); }

// Clears the page, fetches it on a thread of the job and waits for it. The
// fetch thread wakes the wait the moment it stores the page, so no time is
// lost between looks; a page stored by an earlier attempt of the same
// search ends the wait as well, a page of another search never does (it has
// a job of its own). A page that arrives during the pause after the fifth
// look is a time-out. Returns the page, "" on a time-out or when replaced.
std::string JobAttempt::waitForFirstPage(const PageRequest& request, std::string* answered) {
  job_.storePage("");
  SearchJob* job = &job_;
  job_.fetchBegins();
  const bool started = job_.spawn([job, request] {
    const RequestScope scope = job->requestScope();
    std::string from;
    std::string page = fetchPage(request, scope, &from);
    if (page.empty()) job->noteFailedRequest();
    job->storePage(std::move(page), std::move(from));
    job->fetchEnds();
  });
  if (!started) job_.fetchEnds();
  const auto start = job_.clock().now();
  const auto interval = job_.lookInterval();
  std::string page = job_.waitForPage(start + interval * (kLooks - 1), answered);
  if (page.empty()) job_.pauseUnlessReplaced(start + interval * kLooks);
  return page;
}

bool JobAttempt::firstPage(const PageRequest& request, std::string& page, std::string* answered) {
  if (!current()) return false;
  page = waitForFirstPage(request, answered);
  if (page.empty()) {
    timedOut();
    return false;
  }
  return current();
}

std::string JobAttempt::page(const PageRequest& request, std::string* answered) const {
  return fetchPage(request, job_.requestScope(), answered);
}

// Time-out handling: a retry with a fresh worker, or the end of the search.
void JobAttempt::timedOut() {
  if (!current()) return;
  const int count = ++job_.retryCount;
  if (count >= kMaxAttempts) {
    job_.end(SearchEnding::failed);
    return;  // the worker ends by returning
  }
  job_.events().retrying();
  job_.start();
}

void JobAttempt::expect(std::int32_t hits) { job_.rowsExpected = hits; }

std::size_t JobAttempt::addRows(std::vector<ResultRow> rows) {
  const std::string site = job_.site().id();
  for (ResultRow& r : rows) r.site = site;
  std::size_t added = 0;
  for (std::size_t at = 0; at < rows.size() && current(); at += kRowBatch) {
    const std::span<const ResultRow> batch(rows.data() + at, std::min(kRowBatch, rows.size() - at));
    if (!job_.addHits(batch)) break;
    added += batch.size();
  }
  return added;
}

void JobAttempt::end(SearchEnding how) { job_.end(how); }

}  // namespace zumelo
