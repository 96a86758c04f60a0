#include <gtest/gtest.h>

#include "app/search_command.h"
#include "gbk.h"
#include "platform/clock.h"
#include "recording_pump.h"
#include "recording_window.h"

#include <thread>

namespace zumelo {
namespace {
using test::g;

// A window and the job of a running search, whose counters the tick reads.
struct ProgressFixture {
  std::shared_ptr<test::RecordingWindow> window = std::make_shared<test::RecordingWindow>();
  AppContext ctx;
  ProgressFixture() {
    ctx.window = window;
    ctx.search = std::make_shared<SearchJob>(Engine::yinyuetai, "k", std::make_shared<NoEvents>(),
                                             std::chrono::milliseconds(1000));
  }
  struct NoEvents : SearchEvents {
    int hitsArrived(std::span<const ResultRow>, const std::function<bool()>&) override { return 0; }
    void retrying() override {}
    void ended(const SearchEnd&) override {}
  };
};

TEST(SearchProgressTick, ShareOfExpectedRows) {
  struct Case {
    int added, expected, rows;
    int bar;
    std::string status;
    int timer;  // period after the tick; 100 = still running
  } cases[] = {
      {29, 100, 29, 28, g("状态：正在搜索  29/100（28%）"), 100},
      {1, 0, 1, 0, g("状态：正在搜索  1/0（0%）"), 100},
      {120, 100, 120, 120, g("状态：搜索完成（共120条结果）"), 0},
      {4, 4, 4, 100, g("状态：搜索完成（共4条结果）"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ProgressFixture f;
    for (int i = 0; i < c.rows; ++i) f.window->insertRow();
    f.window->setTimerPeriod(Timer::searchProgress, 100);
    f.ctx.search->rowsAdded = c.added;
    f.ctx.search->rowsExpected = c.expected;
    searchProgressTick(f.ctx);
    EXPECT_EQ(f.window->progress(), c.bar);
    EXPECT_EQ(f.window->status(), c.status);
    EXPECT_EQ(f.window->timerPeriod(Timer::searchProgress), c.timer);
  }
}

TEST(SearchProgressTick, CreepsToNinetyWithoutRows) {
  ProgressFixture f;
  f.window->setTimerPeriod(Timer::searchProgress, 100);
  for (int i = 0; i < 89; ++i) searchProgressTick(f.ctx);
  EXPECT_EQ(f.window->progress(), 89);
  EXPECT_EQ(f.window->timerPeriod(Timer::searchProgress), 100);
  searchProgressTick(f.ctx);
  EXPECT_EQ(f.window->progress(), 90);
  EXPECT_EQ(f.window->timerPeriod(Timer::searchProgress), 0);
  EXPECT_TRUE(f.window->statusTexts().empty());
}

TEST(SearchProgressTick, FewerRowsThanExpectedKeepsShowingProgress) {
  ProgressFixture f;
  f.window->setTimerPeriod(Timer::searchProgress, 100);
  f.window->insertRow();
  f.ctx.search->rowsAdded = 1;
  f.ctx.search->rowsExpected = 3;
  f.window->setStatusText(g("状态：搜索完成（共1条结果）"));
  searchProgressTick(f.ctx);
  EXPECT_EQ(f.window->status(), g("状态：正在搜索  1/3（33%）"));
  EXPECT_EQ(f.window->timerPeriod(Timer::searchProgress), 100);
}

}  // namespace
}  // namespace zumelo

namespace zumelo {
namespace {

TEST(AppState, TextsReleasedOnce) {
  AppState state;
  state.setText(Text::saveFolder, "k");
  state.releaseAppState();
  EXPECT_TRUE(state.released());
  EXPECT_EQ(state.text(Text::saveFolder), "");
  state.setText(Text::saveFolder, "after");
  state.releaseAppState();  // a second release does nothing
  EXPECT_EQ(state.text(Text::saveFolder), "after");
}

TEST(SearchJob, PageWaitWakesAtOnceAndAReplacedJobTakesNothingMore) {
  struct Endings : ProgressFixture::NoEvents {
    std::vector<SearchEnding> seen;
    void ended(const SearchEnd& end) override { seen.push_back(end.how); }
  };
  auto endings = std::make_shared<Endings>();
  auto job = std::make_shared<SearchJob>(Engine::iqiyi, "k", endings, std::chrono::milliseconds(1000));
  EXPECT_EQ(job->waitForPage(std::chrono::steady_clock::now()), "");
  std::thread fetch([&] { job->storePage("page"); });
  // A generous deadline: the wait returns as soon as the page is stored.
  EXPECT_EQ(job->waitForPage(std::chrono::steady_clock::now() + std::chrono::seconds(30)), "page");
  fetch.join();
  EXPECT_TRUE(job->countRows(2));
  job->storePage("");
  // Replacing the job wakes its wait at once, with nothing.
  std::thread replace([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job->replace();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(job->waitForPage(start + std::chrono::seconds(30)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  replace.join();
  // Replaced: no page, row or ending of its own any more, and said once.
  job->storePage("late page");
  EXPECT_EQ(job->waitForPage(std::chrono::steady_clock::now()), "");
  EXPECT_FALSE(job->countRows(1));
  EXPECT_EQ(job->rowsAdded.load(), 2);
  job->end(SearchEnding::done);
  job->replace();
  EXPECT_EQ(endings->seen, std::vector<SearchEnding>{SearchEnding::replaced});
  EXPECT_TRUE(job->replacedCheck()());
}

TEST(DelayPumping, UnitsAndClock) {
  test::RecordingPump pump;
  for (const auto& [interval, unit] : {std::pair{2, 0}, {2, 1}, {2, 2}, {1, 3}, {3, 7}}) {
    EXPECT_TRUE(delayPumping(pump, interval, unit));
  }
  EXPECT_EQ(pump.pauses, (std::vector<long long>{2, 2000, 120000, 3600000, 21}));
  const std::string a = currentTimeMillisText();
  const std::string b = currentTimeMillisText();
  EXPECT_EQ(a.size(), 13u);
  EXPECT_LE(std::stoll(a), std::stoll(b));
}

}  // namespace
}  // namespace zumelo
