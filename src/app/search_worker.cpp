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
  Attempt(AppContextPtr ctx, std::uint64_t generation) : ctx_(std::move(ctx)), generation_(generation) {
    if (!ctx_->searchEvents) windowEvents_ = std::make_unique<WindowSearchEvents>(*ctx_->window);
  }

  AppState& state() { return ctx_->state; }
  // Whoever shows the search: the context's listener, else the window.
  SearchEvents& events() { return ctx_->searchEvents ? *ctx_->searchEvents : *windowEvents_; }

  // False once a newer search command has started.
  bool current() const { return ctx_->state.searchGeneration.load() == generation_; }

  // What requests of this search ask: abandon the transfer once a newer
  // search has replaced this one.
  StopCheck replaced() const {
    return [ctx = ctx_, generation = generation_] { return ctx->state.searchGeneration.load() != generation; };
  }

  // Clears the page, fetches it on a short-lived thread and waits for it: a
  // look at once and after each pause, five empty looks at most, then one
  // more pause. The fetch thread wakes the wait the moment it stores the
  // page, so no time is lost between looks; a page stored by an earlier
  // attempt of the same search ends the wait as well, a page of another
  // search never does. A page that arrives during the pause after the fifth
  // look is a time-out. Returns the page, "" on a time-out or when replaced.
  std::string waitForFirstPage(const std::string& address) {
    state().storeSearchPage(generation_, "");
    runDetached([ctx = ctx_, generation = generation_, address, stop = replaced()] {
      ctx->state.storeSearchPage(generation, fetchUtf8Text(address, stop));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto interval = ctx_->lookInterval;
    std::string page = state().waitForSearchPage(generation_, start + interval * (kLooks - 1));
    if (page.empty()) state().pauseUnlessReplaced(generation_, start + interval * kLooks);
    return page;
  }

  // The part every search shares before it reads its site's hits: the
  // first page, or the ending that stops the worker instead (time-out with
  // its retry, or a newer search). Returns false when the worker has nothing
  // more to do.
  bool firstPage(Engine engine, const std::string& address, std::string& page) {
    if (!current()) return false;
    page = waitForFirstPage(address);
    if (page.empty()) {
      timedOut(engine);
      return false;
    }
    return current();
  }

  // Time-out handling: a retry with a fresh worker, or the end of the search.
  void timedOut(Engine engine) {
    if (!current()) return;
    const int count = ++state().retryCount;
    if (count >= kMaxAttempts) {
      events().ended(SearchEnding::failed);
      return;  // the worker ends by returning
    }
    events().retrying();
    startSearchWorker(ctx_, engine, generation_);
  }

  void noResult() {
    if (current()) events().ended(SearchEnding::noResult);
  }

  void completed() {
    if (current()) events().ended(SearchEnding::done);
  }

  // Appends the rows in batches and counts them. Whether this search is
  // still the current one is decided on the window thread, where a newer
  // search empties the list, in one step with the count, so an overtaken
  // worker adds and counts nothing. Returns how many rows went in.
  std::size_t addRows(const std::vector<ResultRow>& rows) {
    std::size_t added = 0;
    for (std::size_t at = 0; at < rows.size() && current(); at += kRowBatch) {
      const std::span<const ResultRow> batch(rows.data() + at, std::min(kRowBatch, rows.size() - at));
      const auto n = static_cast<std::int32_t>(batch.size());
      const std::function<bool()> admit = [this, n] { return state().countRows(generation_, n); };
      if (events().hitsArrived(batch, admit) <= 0) break;
      added += batch.size();
    }
    return added;
  }

 private:
  AppContextPtr ctx_;
  std::uint64_t generation_;
  std::unique_ptr<WindowSearchEvents> windowEvents_;
};

}  // namespace

void startSearchWorker(const AppContextPtr& ctx, Engine engine, std::uint64_t generation) {
  runDetached([ctx, engine, generation] {
    if (engine == Engine::yinyuetai) {
      yinyuetaiSearchWorker(ctx, generation);
    } else {
      iqiyiSearchWorker(ctx, generation);
    }
  });
}

void yinyuetaiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation) {
  Attempt attempt(ctx, generation);
  const std::string keyword = ctx->state.text(Text::searchKeyword);
  std::string page;
  if (!attempt.firstPage(Engine::yinyuetai, yinyuetaiFirstPageAddress(keyword), page)) return;
  const YinyuetaiFirstPage first = readYinyuetaiFirstPage(page);
  if (first.noResult) {
    attempt.noResult();
    return;
  }
  ctx->state.rowsExpected = first.hitCount;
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
  attempt.completed();
}

void iqiyiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation) {
  Attempt attempt(ctx, generation);
  const std::string keyword = ctx->state.text(Text::searchKeyword);
  std::string page;
  if (!attempt.firstPage(Engine::iqiyi, iqiyiResultPageAddress(keyword), page)) return;
  if (iqiyiNoResult(page)) {
    attempt.noResult();
    return;
  }
  const std::vector<ResultRow> rows = iqiyiRows(page);
  ctx->state.rowsExpected =
      static_cast<std::int32_t>(std::min<std::size_t>(rows.size(), std::numeric_limits<std::int32_t>::max()));
  attempt.addRows(rows);
  attempt.completed();
}

}  // namespace zumelo
