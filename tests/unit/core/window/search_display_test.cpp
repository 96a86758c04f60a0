#include <gtest/gtest.h>

#include "core/window/search_display.h"
#include "gbk.h"
#include "recording_window.h"

namespace zumelo {
namespace {
using test::g;

// A window's search display that has shown `rows` hits.
struct ProgressFixture {
  test::RecordingWindow window;
  SearchDisplay display{window};
  explicit ProgressFixture(int rows = 0) {
    display.started();
    display.hitsAdded(0, std::vector<ResultRow>(static_cast<std::size_t>(rows)));
  }
};

TEST(SearchProgressTick, ShareOfExpectedRows) {
  struct Case {
    int rows, expected;
    int bar;
    std::string status;
    int timer;  // period after the tick; 100 = still running
  } cases[] = {
      {29, 100, 28, g("状态：正在搜索  29/100（28%）"), 100},
      {1, 0, 0, g("状态：正在搜索  1/0（0%）"), 100},
      {120, 100, 120, g("状态：搜索完成（共120条结果）"), 0},
      {4, 4, 100, g("状态：搜索完成（共4条结果）"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ProgressFixture f(c.rows);
    f.display.tick(true, c.expected);
    EXPECT_EQ(f.window.progress(), c.bar);
    EXPECT_EQ(f.window.status(), c.status);
    EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), c.timer);
  }
}

TEST(SearchProgressTick, CreepsToNinetyWithoutRowsOrWithoutASearch) {
  for (const bool searching : {true, false}) {
    SCOPED_TRACE(searching);
    ProgressFixture f;
    const std::size_t said = f.window.statusTexts().size();
    for (int i = 0; i < 89; ++i) f.display.tick(searching, 10);
    EXPECT_EQ(f.window.progress(), 89);
    EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), 100);
    f.display.tick(searching, 10);
    EXPECT_EQ(f.window.progress(), 90);
    EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), 0);
    EXPECT_EQ(f.window.statusTexts().size(), said);  // nothing said meanwhile
  }
}

TEST(SearchProgressTick, FewerRowsThanExpectedKeepsShowingProgressUntilADownloadTakesTheStatusBar) {
  // The search ends with one row of the three its site announced: the
  // timer runs on, and each tick puts the progress back over the ending,
  // with the bar at the rows' share.
  ProgressFixture f(1);
  f.display.ended({.how = SearchEnding::done, .hits = 1});
  EXPECT_EQ(f.window.status(), g("状态：搜索完成（共1条结果）"));
  EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), 100);
  for (int i = 0; i < 3; ++i) {
    f.display.tick(true, 3);
    EXPECT_EQ(f.window.status(), g("状态：正在搜索  1/3（33%）"));
    EXPECT_EQ(f.window.progress(), 33);
    EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), 100);
  }
  // A download's status stands there now: the timer stops, and no later
  // tick writes over it.
  f.display.statusTaken();
  EXPECT_EQ(f.window.timerPeriod(Timer::searchProgress), 0);
  // A running search's timer is not a download's to stop.
  ProgressFixture running(1);
  running.display.statusTaken();
  EXPECT_EQ(running.window.timerPeriod(Timer::searchProgress), 100);
}

TEST(SearchDisplay, StartRetryAndEndings) {
  ProgressFixture f;
  EXPECT_EQ(f.window.log(), (std::vector<std::string>{"searchButton:off", "status:" + g("状态：正在搜索..."),
                                                      "progress:0", "timer0:100", "clearRows:"}));
  f.display.retrying();
  EXPECT_EQ(f.window.status(), g("状态：超时，尝试重新搜索..."));
  struct Case {
    SearchEnding how;
    std::string status;
    int timer;  // the progress timer's period after the ending
  } cases[] = {{SearchEnding::done, g("状态：搜索完成（共0条结果）"), 100},
               {SearchEnding::noResult, g("状态：抱歉，未找到相关歌曲"), 0},
               {SearchEnding::failed, g("状态：搜索失败"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ProgressFixture e;
    e.display.started();
    e.display.ended({.how = c.how});
    EXPECT_EQ(e.window.status(), c.status);
    EXPECT_EQ(e.window.progress(), 100);
    EXPECT_TRUE(e.window.searchButtonEnabled());
    // Listed hits leave the timer running (it stops itself, or when a
    // download takes the status bar); the other endings stop it.
    EXPECT_EQ(e.window.timerPeriod(Timer::searchProgress), c.timer);
  }
  // A search replaced by a newer one leaves the display to the newer.
  ProgressFixture r;
  r.display.ended({.how = SearchEnding::replaced});
  EXPECT_FALSE(r.window.searchButtonEnabled());
}

}  // namespace
}  // namespace zumelo
