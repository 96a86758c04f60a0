#include "search/search_worker.h"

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

// One search attempt as seen by the worker that runs it.
class Attempt {
 public:
  Attempt(AppContextPtr ctx, std::uint64_t generation) : ctx_(std::move(ctx)), generation_(generation) {}

  AppState& state() { return ctx_->state; }
  MainWindowOps& window() { return *ctx_->window; }

  // False once a newer search command has started.
  bool current() const { return ctx_->state.searchGeneration.load() == generation_; }

  // Clears the page, fetches it on a short-lived thread and waits for it the
  // way the program always has: a look at once and after each pause, five
  // empty looks at most, then one more pause. The fetch thread wakes the wait
  // the moment it stores the page, so no time is lost between looks. A page
  // that arrives during the pause after the fifth look is a time-out.
  bool waitForFirstPage(const std::string& address) {
    state().setText(Text::searchPageHtml, "");
    std::thread([ctx = ctx_, address] { ctx->state.setText(Text::searchPageHtml, fetchUtf8Text(address)); }).detach();
    const auto start = std::chrono::steady_clock::now();
    const auto interval = ctx_->lookInterval;
    if (state().waitForSearchPage(start + interval * (kLooks - 1))) return true;
    std::this_thread::sleep_until(start + interval * kLooks);
    return false;
  }

  // The part every search shares before it reads its site's hits: the
  // first page, or the ending that stops the worker instead (time-out with
  // its retry, the site's no-result page, or a newer search). Returns false
  // when the worker has nothing more to do.
  bool firstPage(Engine engine, const std::string& address, const std::string& noResultText, std::string& page) {
    if (!current()) return false;
    if (!waitForFirstPage(address)) {
      timedOut(engine);
      return false;
    }
    page = state().text(Text::searchPageHtml);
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
    startSearchWorker(ctx_, engine);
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

  // Appends one row; column 0 is the row's own number, taken when inserted.
  void addRow(const std::string& title, const std::string& detail, const std::string& address,
              const std::string& source) {
    const int row = window().insertRow();
    window().setCellText(row, 0, std::to_string(row + 1));
    window().setCellText(row, 1, title);
    window().setCellText(row, 2, detail);
    window().setCellText(row, 3, address);
    window().setCellText(row, 4, source);
    ++state().rowsAdded;
  }

 private:
  AppContextPtr ctx_;
  std::uint64_t generation_;
};

void parseYinyuetaiPage(Attempt& attempt, const std::string& page) {
  std::vector<std::string_view> items;
  std::vector<std::string> storage;
  extractAllViews(page, "<li id=", texts().yinyuetaiItemRight, items, storage);
  for (const std::string_view item : items) {
    if (!attempt.current()) return;
    const std::string title = cleanTitle(textBetween(item, "title mv_title\" title=\"", "\">"));
    const std::string singer = textBetween(item, "class=\"c3\" title=\"", "\"");
    const std::string id = textBetween(item, "parent_per_", "\"");
    attempt.addRow(title, singer, std::string("http://") + hosts::yinyuetaiVideo + "/video/" + id,
                   texts().sourceYinyuetai);
  }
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

void startSearchWorker(const AppContextPtr& ctx, Engine engine) {
  const std::uint64_t generation = ctx->state.searchGeneration.load();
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
  ctx->state.rowsExpected = toInt32(readInteger(textBetween(first, texts().yinyuetaiHitCountLeft, "</em>")));
  const std::string pageCount = textBetween(first, texts().yinyuetaiPageCountLeft, texts().yinyuetaiPageCountRight);
  ctx->state.setText(Text::pageCountText, pageCount);
  if (pageCount.empty()) {
    parseYinyuetaiPage(attempt, first);
  } else {
    const long long pages = readInteger(pageCount);
    for (long long n = 1; n <= pages && attempt.current(); ++n) {
      ctx->state.setText(Text::searchPageHtml, fetchUtf8Text(yinyuetaiResultPageAddress(keyword, n)));
      parseYinyuetaiPage(attempt, ctx->state.text(Text::searchPageHtml));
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
  for (const std::string_view item : items) {
    if (!attempt.current()) return;
    const std::string title = cleanTitle(textBetween(item, "title=\"", "\""));
    ctx->state.setText(Text::iqiyiDetailText, textBetween(item, "<span class=\"v_name\">", "</span>"));
    const std::string link = textBetween(item, "href=\"", "\"");
    const bool pps = findText(link, "from_iqiyi", 1, true) > 0;
    attempt.addRow(title, ctx->state.text(Text::iqiyiDetailText), link, pps ? texts().sourcePps : texts().sourceIqiyi);
  }
  attempt.completed();
}

}  // namespace zumelo
