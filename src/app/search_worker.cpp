#include "app/search_worker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "app/search_events.h"
#include "app/search_job.h"
#include "app/texts.h"
#include "net/http.h"
#include "platform/threads.h"
#include "sites/iqiyi.h"
#include "sites/yinyuetai.h"

namespace zumelo {
namespace {

constexpr int kMaxAttempts = 3;
constexpr int kLooks = 5;

// Rows go to the window in batches: one round trip to the window thread per
// batch, each short enough that the window stays responsive.
constexpr std::size_t kRowBatch = 256;

// One search attempt as seen by the worker that runs it.
class Attempt {
 public:
  explicit Attempt(std::shared_ptr<SearchJob> job) : job_(std::move(job)) {}

  bool current() const { return job_->current(); }
  StopCheck replaced() const { return job_->replacedCheck(); }

  // Clears the page, fetches it on a short-lived thread and waits for it: a
  // look at once and after each pause, five empty looks at most, then one
  // more pause. The fetch thread wakes the wait the moment it stores the
  // page, so no time is lost between looks; a page stored by an earlier
  // attempt of the same search ends the wait as well, a page of another
  // search never does (it has a job of its own). A page that arrives during
  // the pause after the fifth look is a time-out. Returns the page, "" on a
  // time-out or when replaced.
  std::string waitForFirstPage(const std::string& address) {
    job_->storePage("");
    runDetached([job = job_, address] {
      std::string page = fetchUtf8Text(address, job->replacedCheck());
      if (page.empty()) job->noteFailedRequest();
      job->storePage(std::move(page));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto interval = job_->lookInterval();
    std::string page = job_->waitForPage(start + interval * (kLooks - 1));
    if (page.empty()) job_->pauseUnlessReplaced(start + interval * kLooks);
    return page;
  }

  // The part every search shares before it reads its site's hits: the
  // first page, or the ending that stops the worker instead (time-out with
  // its retry, or a newer search). Returns false when the worker has nothing
  // more to do.
  bool firstPage(const std::string& address, std::string& page) {
    if (!current()) return false;
    page = waitForFirstPage(address);
    if (page.empty()) {
      timedOut();
      return false;
    }
    return current();
  }

  // Time-out handling: a retry with a fresh worker, or the end of the search.
  void timedOut() {
    if (!current()) return;
    const int count = ++job_->retryCount;
    if (count >= kMaxAttempts) {
      job_->end(SearchEnding::failed);
      return;  // the worker ends by returning
    }
    job_->events().retrying();
    job_->start();
  }

  // Appends the rows in batches and counts them. Whether this search is
  // still the current one is decided where the rows are shown (on the
  // window thread, where a newer search empties the list), in one step with
  // the count, so an overtaken worker adds and counts nothing. Returns how
  // many rows went in.
  std::size_t addRows(const std::vector<ResultRow>& rows) {
    std::size_t added = 0;
    for (std::size_t at = 0; at < rows.size() && current(); at += kRowBatch) {
      const std::span<const ResultRow> batch(rows.data() + at, std::min(kRowBatch, rows.size() - at));
      const auto n = static_cast<std::int32_t>(batch.size());
      const std::function<bool()> admit = [job = job_, n] { return job->countRows(n); };
      if (job_->events().hitsArrived(batch, admit) <= 0) break;
      added += batch.size();
    }
    return added;
  }

 private:
  std::shared_ptr<SearchJob> job_;
};

}  // namespace

void yinyuetaiSearchWorker(const std::shared_ptr<SearchJob>& job) {
  Attempt attempt(job);
  const std::string& keyword = job->keyword();
  std::string page;
  if (!attempt.firstPage(yinyuetaiFirstPageAddress(keyword), page)) return;
  const YinyuetaiFirstPage first = readYinyuetaiFirstPage(page);
  if (first.noResult) {
    job->end(SearchEnding::noResult);
    return;
  }
  job->rowsExpected = first.hitCount;
  if (first.pageCount.empty()) {
    attempt.addRows(yinyuetaiRows(page));
  } else {
    // Page 1 is read again with the others; every announced page is read,
    // up to the cap, also past one that adds no hit.
    const long long pages = yinyuetaiPagesToRead(first);
    for (long long n = 1; n <= pages && attempt.current(); ++n) {
      page = fetchUtf8Text(yinyuetaiResultPageAddress(keyword, n), attempt.replaced());
      attempt.addRows(yinyuetaiRows(page));
    }
  }
  job->end(SearchEnding::done);
}

void iqiyiSearchWorker(const std::shared_ptr<SearchJob>& job) {
  Attempt attempt(job);
  std::string page;
  if (!attempt.firstPage(iqiyiResultPageAddress(job->keyword()), page)) return;
  if (iqiyiNoResult(page)) {
    job->end(SearchEnding::noResult);
    return;
  }
  const std::vector<ResultRow> rows = iqiyiRows(page);
  job->rowsExpected =
      static_cast<std::int32_t>(std::min<std::size_t>(rows.size(), std::numeric_limits<std::int32_t>::max()));
  attempt.addRows(rows);
  job->end(SearchEnding::done);
}

}  // namespace zumelo
