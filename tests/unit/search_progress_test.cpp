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

struct ProgressFixture {
  std::shared_ptr<test::RecordingWindow> window = std::make_shared<test::RecordingWindow>();
  AppContext ctx;
  ProgressFixture() { ctx.window = window; }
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
    f.ctx.state.rowsAdded = c.added;
    f.ctx.state.rowsExpected = c.expected;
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
  f.ctx.state.rowsAdded = 1;
  f.ctx.state.rowsExpected = 3;
  f.window->setStatusText(g("状态：搜索完成（共1条结果）"));
  searchProgressTick(f.ctx);
  EXPECT_EQ(f.window->status(), g("状态：正在搜索  1/3（33%）"));
  EXPECT_EQ(f.window->timerPeriod(Timer::searchProgress), 100);
}

}  // namespace
}  // namespace zumelo

namespace zumelo {
namespace {

TEST(AppState, TextsReleasedOnceAndThePageWaitWakesAtOnce) {
  AppState state;
  state.setText(Text::searchKeyword, "k");
  const std::uint64_t search = state.newSearch();
  EXPECT_EQ(state.waitForSearchPage(search, std::chrono::steady_clock::now()), "");
  std::thread fetch([&] { state.storeSearchPage(search, "page"); });
  // A generous deadline: the wait returns as soon as the page is stored.
  EXPECT_EQ(state.waitForSearchPage(search, std::chrono::steady_clock::now() + std::chrono::seconds(30)), "page");
  fetch.join();
  state.releaseAppState();
  EXPECT_TRUE(state.released());
  EXPECT_EQ(state.text(Text::searchKeyword), "");
  state.setText(Text::searchKeyword, "after");
  state.releaseAppState();  // a second release does nothing
  EXPECT_EQ(state.text(Text::searchKeyword), "after");
}

TEST(AppState, PageOfAnOlderSearchNeverEndsTheWait) {
  AppState state;
  const std::uint64_t older = state.newSearch();
  const std::uint64_t newer = state.newSearch();
  state.storeSearchPage(older, "old page");  // arrives late: dropped
  EXPECT_EQ(state.waitForSearchPage(newer, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)), "");
  EXPECT_EQ(state.text(Text::searchPageHtml), "");
  // A newer search wakes a worker of the older one at once, with nothing.
  std::thread replace([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.newSearch();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(state.waitForSearchPage(newer, start + std::chrono::seconds(30)), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  replace.join();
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
