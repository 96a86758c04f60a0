#include "search/search_worker.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "app/hosts.h"
#include "app/texts.h"
#include "search/text_extract.h"
#include "web/http.h"
#include "web/url.h"

namespace zumelo {
namespace {

constexpr int kMaxAttempts = 3;
constexpr int kLooks = 5;

std::int32_t toInt32(long long v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Rows go to the window in batches: one round trip to the window thread per
// batch, each short enough that the window stays responsive.
constexpr std::size_t kRowBatch = 256;
// No search reads more result pages than this, whatever a page claims.
constexpr long long kMaxResultPages = 100;

// One search attempt as seen by the worker that runs it.
class Attempt {
 public:
  Attempt(AppContextPtr ctx, std::uint64_t generation) : ctx_(std::move(ctx)), generation_(generation) {}

  AppState& state() { return ctx_->state; }
  MainWindowOps& window() { return *ctx_->window; }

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
    std::thread([ctx = ctx_, generation = generation_, address, stop = replaced()] {
      ctx->state.storeSearchPage(generation, fetchUtf8Text(address, stop));
    }).detach();
    const auto start = std::chrono::steady_clock::now();
    const auto interval = ctx_->lookInterval;
    std::string page = state().waitForSearchPage(generation_, start + interval * (kLooks - 1));
    if (page.empty()) state().pauseUnlessReplaced(generation_, start + interval * kLooks);
    return page;
  }

  // The part every search shares before it reads its site's hits: the
  // first page, or the ending that stops the worker instead (time-out with
  // its retry, the site's no-result page, or a newer search). Returns false
  // when the worker has nothing more to do.
  bool firstPage(Engine engine, const std::string& address, const std::string& noResultText, std::string& page) {
    if (!current()) return false;
    page = waitForFirstPage(address);
    if (page.empty()) {
      timedOut(engine);
      return false;
    }
    if (findText(page, noResultText, 1, true) > 0) {
      noResult();
      return false;
    }
    return current();
  }

  // Time-out handling: a retry with a fresh worker, or the end of the search.
  void timedOut(Engine engine) {
    if (!current()) return;
    const int count = ++state().retryCount;
    if (count >= kMaxAttempts) {
      window().setSearchButtonEnabled(true);
      window().setProgress(100);
      window().setTimerPeriod(Timer::searchProgress, 0);
      window().setStatusText(texts().statusFailed);
      return;  // the worker ends by returning
    }
    window().setProgress(0);
    window().setTimerPeriod(Timer::searchProgress, 100);
    window().setStatusText(texts().statusRetrying);
    startSearchWorker(ctx_, engine, generation_);
  }

  void noResult() {
    if (!current()) return;
    window().setSearchButtonEnabled(true);
    window().setProgress(100);
    window().setTimerPeriod(Timer::searchProgress, 0);
    window().setStatusText(texts().statusNoResult);
  }

  void completed() {
    if (!current()) return;
    window().setSearchButtonEnabled(true);
    window().setProgress(100);
    window().setStatusText(searchDoneText(window().rowCount()));
  }

  // Appends the rows in batches and counts them. Whether this search is
  // still the current one is decided on the window thread, where a newer
  // search empties the list, so an overtaken worker adds nothing. Returns
  // how many rows went in.
  std::size_t addRows(const std::vector<ResultRow>& rows) {
    const std::function<bool()> stillCurrent = [this] { return current(); };
    std::size_t added = 0;
    for (std::size_t at = 0; at < rows.size() && current(); at += kRowBatch) {
      const std::vector<ResultRow> batch(rows.begin() + static_cast<std::ptrdiff_t>(at),
                                         rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + kRowBatch)));
      const int n = window().appendRows(batch, stillCurrent);
      if (n <= 0) break;
      added += static_cast<std::size_t>(n);
      state().rowsAdded += n;
    }
    return added;
  }

 private:
  AppContextPtr ctx_;
  std::uint64_t generation_;
};

std::vector<std::string_view> yinyuetaiItems(const std::string& page, std::vector<std::string>& storage) {
  std::vector<std::string_view> items;
  extractAllViews(page, "<li id=", texts().yinyuetaiItemRight, items, storage);
  return items;
}

// The hits of one result page, in page order. A missing marker leaves its
// cell empty; the row is there all the same.
std::vector<ResultRow> yinyuetaiRows(const std::string& page) {
  std::vector<std::string> storage;
  std::vector<ResultRow> rows;
  for (const std::string_view item : yinyuetaiItems(page, storage)) {
    ResultRow row;
    row.title = cleanTitle(textBetween(item, "title mv_title\" title=\"", "\">"));
    row.detail = textBetween(item, "class=\"c3\" title=\"", "\"");
    row.pageAddress = std::string("http://") + hosts::yinyuetaiVideo + "/video/" + textBetween(item, "parent_per_", "\"");
    row.source = texts().sourceYinyuetai;
    rows.push_back(std::move(row));
  }
  return rows;
}

// How many result pages a search reads: what the first page claims, but no
// more than its hit count needs at the first page's size, and never more
// than kMaxResultPages (a page may claim anything).
long long pagesToRead(long long claimed, std::int32_t hitCount, std::size_t firstPageHits) {
  long long pages = std::min(claimed, kMaxResultPages);
  if (hitCount > 0 && firstPageHits > 0) {
    const auto size = static_cast<long long>(firstPageHits);
    pages = std::min(pages, (hitCount + size - 1) / size);
  }
  return pages;
}

}  // namespace

std::string yinyuetaiFirstPageAddress(const std::string& keyword) {
  return std::string("http://") + hosts::yinyuetaiSearch + "/mv?keyword=" + urlEncode(keyword);
}

std::string yinyuetaiResultPageAddress(const std::string& keyword, long long page) {
  return std::string("http://") + hosts::yinyuetaiSearch + "/mv?page=" + std::to_string(page) +
         "&keyword=" + urlEncode(keyword);
}

std::string iqiyiResultPageAddress(const std::string& keyword) {
  return std::string("http://") + hosts::iqiyiSearch + "/so/q_" + urlEncode(keyword) +
         "_ctg_%E9%9F%B3%E4%B9%90_t_0_page_1_p_1_qc_0_rd_";
}

std::string cleanTitle(const std::string& title) {
  return replacePairs(title, {{"&lt;", texts().bookOpen}, {"&gt;", texts().bookClose}, {"\\", "."}, {"/", "."}});
}

void startSearchWorker(const AppContextPtr& ctx, Engine engine, std::uint64_t generation) {
  ctx->state.searchThread = nextThreadSerial();
  std::thread([ctx, engine, generation] {
    if (engine == Engine::yinyuetai) {
      yinyuetaiSearchWorker(ctx, generation);
    } else {
      iqiyiSearchWorker(ctx, generation);
    }
  }).detach();
}

void yinyuetaiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation) {
  Attempt attempt(ctx, generation);
  const std::string keyword = ctx->state.text(Text::searchKeyword);
  std::string first;
  if (!attempt.firstPage(Engine::yinyuetai, yinyuetaiFirstPageAddress(keyword), texts().yinyuetaiNoResult, first)) {
    return;
  }
  const std::int32_t hitCount = toInt32(readInteger(textBetween(first, texts().yinyuetaiHitCountLeft, "</em>")));
  ctx->state.rowsExpected = hitCount;
  const std::string pageCount = textBetween(first, texts().yinyuetaiPageCountLeft, texts().yinyuetaiPageCountRight);
  ctx->state.setText(Text::pageCountText, pageCount);
  if (pageCount.empty()) {
    attempt.addRows(yinyuetaiRows(first));
  } else {
    std::vector<std::string> storage;
    const long long pages = pagesToRead(readInteger(pageCount), hitCount, yinyuetaiItems(first, storage).size());
    // Page 1 is read again with the others; a page that adds no hit (a
    // failed fetch, an empty page, or one past the real end) ends the list.
    for (long long n = 1; n <= pages && attempt.current(); ++n) {
      const std::string page = fetchUtf8Text(yinyuetaiResultPageAddress(keyword, n), attempt.replaced());
      ctx->state.storeSearchPage(generation, page);
      if (attempt.addRows(yinyuetaiRows(page)) == 0) break;
    }
  }
  attempt.completed();
}

void iqiyiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation) {
  Attempt attempt(ctx, generation);
  const std::string keyword = ctx->state.text(Text::searchKeyword);
  std::string page;
  if (!attempt.firstPage(Engine::iqiyi, iqiyiResultPageAddress(keyword), texts().iqiyiNoResult, page)) return;
  std::vector<std::string_view> items;
  std::vector<std::string> storage;
  extractAllViews(page, "<p class=\"viedo_rb\">", "target", items, storage);
  if (!attempt.current()) return;
  ctx->state.rowsExpected = toInt32(static_cast<long long>(items.size()));
  std::vector<ResultRow> rows;
  rows.reserve(items.size());
  for (const std::string_view item : items) {
    ResultRow row;
    row.title = cleanTitle(textBetween(item, "title=\"", "\""));
    row.detail = textBetween(item, "<span class=\"v_name\">", "</span>");
    row.pageAddress = textBetween(item, "href=\"", "\"");
    row.source = findText(row.pageAddress, "from_iqiyi", 1, true) > 0 ? texts().sourcePps : texts().sourceIqiyi;
    rows.push_back(std::move(row));
  }
  if (!rows.empty()) ctx->state.setText(Text::iqiyiDetailText, rows.back().detail);
  attempt.addRows(rows);
  attempt.completed();
}

}  // namespace zumelo
