#include <gtest/gtest.h>

#include "core/downloads/download_speed.h"
#include "core/window/download_display.h"
#include "core/window/download_view.h"
#include "gbk.h"
#include "recording_window.h"

namespace zumelo {
namespace {
using test::g;

TEST(DownloadToolTip, BytesTotalSpeedAndTimeLeft) {
  const struct {
    std::int64_t bytes, total;
    double rate;
    const char* text;
  } cases[] = {
      {12897484, 47815065, 2202009.6, "已下载 12.30MB / 45.60MB，2.10MB/s，剩余 16秒"},
      {12897484, -1, 2202009.6, "已下载 12.30MB，2.10MB/s"},
      {0, 1048576, 0, "已下载 0.00MB / 1.00MB，0.00MB/s"},
      {0, 1048576 * 400LL, 1048576, "已下载 0.00MB / 400.00MB，1.00MB/s，剩余 6分40秒"},
      {0, 1048576 * 7200LL, 1048576, "已下载 0.00MB / 7200.00MB，1.00MB/s，剩余 2小时0分"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(downloadToolTip(c.bytes, c.total, c.rate), g(c.text));
  }
}

TEST(DownloadListTexts, SpeedAndTimeLeft) {
  EXPECT_EQ(speedText(0), "");
  EXPECT_EQ(speedText(25.4 * 1024), "25KB/s");
  EXPECT_EQ(speedText(2202009.6), "2.10MB/s");
  EXPECT_EQ(timeLeftText(0, -1, 1000), "");      // no total
  EXPECT_EQ(timeLeftText(0, 1000, 0), "");       // nothing moves
  EXPECT_EQ(timeLeftText(2000, 1000, 10), "");   // past the total
  EXPECT_EQ(timeLeftText(0, 125 * 1024, 1024), g("2分5秒"));
}

TEST(ProgressStatus, TheCommandLinesLineInBothLanguages) {
  const auto record = [](JobPhase phase, std::int64_t bytes, std::int64_t total, double rate) {
    DownloadRecord r;
    r.phase = phase, r.liveBytes = bytes, r.total = total, r.bytesPerSecond = rate;
    r.savedPath = "/s/clip.mp4";
    return r;
  };
  // A stream: its fragments whole, of all, beside the bytes.
  DownloadRecord stream = record(JobPhase::running, 1048576, -1, 0);
  stream.pieces = 24, stream.piecesDone = 3;
  EXPECT_EQ(viewOf(stream).progressText, g("1MB  3/24 片段"));
  DownloadRecord failed = record(JobPhase::failed, 0, -1, 0);
  failed.failureCode = FailureCode::http, failed.httpStatus = 404;
  const struct {
    DownloadRecord r;
    const char* chinese;
    const char* english;
  } cases[] = {
      {record(JobPhase::running, 12897484, 47815065, 2202009.6), "26%  12.3/45.6MB  2.10MB/s  剩余 16秒",
       "26%  12.3/45.6MB  2.10MB/s  left 16s"},
      {record(JobPhase::running, 0, 1048576 * 7200LL, 1048576), "0%  0/7200MB  1.00MB/s  剩余 2小时0分",
       "0%  0/7200MB  1.00MB/s  left 2h0m"},
      // No length known: the megabytes alone, and no time left.
      {record(JobPhase::running, 1048576, -1, 0), "1MB", "1MB"},
      {stream, "1MB  3/24 片段", "1MB  3/24 fragments"},
      {record(JobPhase::placing, 10, 10, 0), "100%  正在移动文件", "100%  moving the file"},
      {record(JobPhase::finished, 10, 10, 0), "已完成  /s/clip.mp4", "done  /s/clip.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(progressStatus(c.r, Language::chinese), g(c.chinese));
    EXPECT_EQ(progressStatus(c.r, Language::english), c.english);
  }
  // A failure says its cause, as the list does.
  EXPECT_EQ(progressStatus(failed, Language::english), phaseText(failed, Language::english));
  EXPECT_NE(progressStatus(failed, Language::english).find("404"), std::string::npos);
}

// What the main window shows of the download list, driven by reports.
struct DisplayFixture {
  test::RecordingWindow window;
  bool searching = false;
  DownloadDisplay::Clock::time_point now{};  // moved by the tests
  int tookStatus = 0;  // times the display said it takes the status bar
  DownloadDisplay display{window, [this] { return searching; }, [this] { return now; }, [this] { ++tookStatus; }};

  static DownloadRecord record(std::int64_t id, JobPhase phase, std::int64_t bytes = 0, std::int64_t total = -1) {
    DownloadRecord r;
    r.id = id;
    r.fileName = "clip" + std::to_string(id) + ".mp4";
    r.phase = phase;
    r.liveBytes = bytes;
    r.total = total;
    return r;
  }
};

TEST(DownloadDisplay, ProgressTextsOfTheFollowedDownload) {
  struct Case {
    std::int64_t done, total;
    int bar;
    std::string status;
  } cases[] = {
      {2000000, 4000000, 50, g("状态：正在下载  50%")},
      {20000, 4000000, 0, g("状态：准备下载...")},
      {3145728, -1, 50, g("状态：已下载  3MB")},
      {1572864, -1, 50, g("状态：已下载  1.5MB")},
      // More than announced, still running: the bar stops short of the
      // finish, which only the queue's placing starts.
      {4000000, 4000000, 99, g("状态：正在下载  99%")},
      {9000000, 4000000, 99, g("状态：正在下载  99%")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    DisplayFixture f;
    f.display.changed(DisplayFixture::record(1, JobPhase::waiting));
    EXPECT_EQ(f.tookStatus, 0);  // nothing shown yet
    f.display.changed(DisplayFixture::record(1, JobPhase::running, c.done, c.total));
    EXPECT_EQ(f.window.progress(), c.bar);
    EXPECT_EQ(f.window.status(), c.status);
    EXPECT_EQ(f.tookStatus, 1);  // said before the status was written (an ended search's timer stops)
  }
  // While a search owns the status bar, a download neither writes it nor
  // takes it.
  DisplayFixture s;
  s.searching = true;
  s.display.changed(DisplayFixture::record(1, JobPhase::running, 1, 2));
  EXPECT_EQ(s.tookStatus, 0);
}

TEST(DownloadDisplay, TheSizeTheWindowShowedMeasuresTheBarAndThePaneChangesOnceASecond) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::int64_t shown;  // what the download window showed
    std::int64_t total;  // what the transfer knows
    std::int64_t bytes;
    int bar;
    std::string status;
  } cases[] = {
      // The start: the probe's size known, the answer's not yet.
      {"start", 4000000, -1, 0, 0, g("状态：准备下载...")},
      {"probe's size, not the answer's", 4000000, 8000000, 2000000, 50, g("状态：正在下载  50%")},
      {"未知大小 shown, a length in the answer", -1, 300000, 300000, 50, g("状态：已下载  0.29MB")},
      {"no window, nothing known yet", DownloadRecord::kNotShown, -1, 0, 0, g("状态：准备下载...")},
      {"no window, the answer's length", DownloadRecord::kNotShown, 1000, 500, 50, g("状态：正在下载  50%")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayFixture f;
    DownloadRecord r = DisplayFixture::record(1, JobPhase::running, c.bytes, c.total);
    r.shownTotal = c.shown;
    f.display.changed(r);
    EXPECT_EQ(f.window.progress(), c.bar);
    EXPECT_EQ(f.window.status(), c.status);
  }
  // Reports come every quarter second; the pane changes once a second.
  DisplayFixture f;
  DownloadRecord r = DisplayFixture::record(1, JobPhase::running, 0, 4000000);
  r.shownTotal = 4000000;
  f.display.changed(r);
  r.liveBytes = 2000000;
  f.now += 250ms;
  f.display.changed(r);
  f.now += 500ms;
  f.display.changed(r);
  EXPECT_EQ(f.window.status(), g("状态：准备下载..."));
  f.now += 250ms;
  f.display.changed(r);
  EXPECT_EQ(f.window.status(), g("状态：正在下载  50%"));
  EXPECT_EQ(f.window.progress(), 50);
  // Any other step shows at once.
  r.phase = JobPhase::placing;
  f.now += 10ms;
  f.display.changed(r);
  EXPECT_EQ(f.window.status(), g("状态：正在移动文件"));
}

TEST(DownloadDisplay, EndingsAreSaidOnceAndTheLatestStartedIsFollowed) {
  DisplayFixture f;
  using R = DisplayFixture;
  f.display.known(R::record(7, JobPhase::finished));  // history: shown nowhere
  f.display.changed(R::record(1, JobPhase::waiting));
  f.display.changed(R::record(2, JobPhase::waiting));
  f.display.changed(R::record(1, JobPhase::running, 100, 1000));
  f.display.changed(R::record(2, JobPhase::running, 0, 1000));
  EXPECT_EQ(f.display.followed(), 2);
  f.display.changed(R::record(1, JobPhase::running, 500, 1000));  // not followed: not shown
  EXPECT_EQ(f.window.status(), g("状态：准备下载..."));

  // The followed one fails: its box, its status, the desktop told, once.
  DownloadRecord failed = R::record(2, JobPhase::failed, 10, 1000);
  failed.failureCode = FailureCode::network;
  f.display.changed(failed);
  f.display.changed(failed);
  EXPECT_EQ(f.window.status(), g("状态：下载失败"));
  ASSERT_EQ(f.window.boxes().size(), 1u);
  EXPECT_EQ(f.window.boxes()[0].text, g("下载失败"));
  // Then the one still going is followed again, through its finish.
  f.display.changed(R::record(1, JobPhase::running, 600, 1000));
  EXPECT_EQ(f.window.status(), g("状态：正在下载  60%"));
  DownloadRecord placing = R::record(1, JobPhase::placing, 1000, 1000);
  f.display.changed(placing);
  EXPECT_EQ(f.window.status(), g("状态：正在移动文件"));
  placing.audio = true;  // 下载音频: the sound track is being saved
  f.display.changed(placing);
  EXPECT_EQ(f.window.status(), g("状态：正在提取音频"));
  placing.audio = false;
  placing.opening = true;
  f.display.changed(placing);
  EXPECT_EQ(f.window.status(), g("状态：正在打开文件"));
  DownloadRecord done = R::record(1, JobPhase::finished, 1000, 1000);
  done.savedPath = "/save/elsewhere.mp4";
  done.notice = g("文件名含有不能使用的字符或过长，已调整。文件已保存到：/save/elsewhere.mp4");
  f.display.changed(done);
  EXPECT_EQ(f.window.status(), g("状态：下载完成"));
  EXPECT_EQ(f.window.progress(), 100);
  ASSERT_EQ(f.window.boxes().size(), 2u);
  EXPECT_EQ(f.window.boxes()[1].text, done.notice);
  const auto log = f.window.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "ended:failed:clip2.mp4"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ended:finished:/save/elsewhere.mp4"), 1);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ended:", 0) == 0; }), 2);

  // A cancel; a search owns the status bar while it runs.
  f.display.changed(R::record(3, JobPhase::running, 0, 1000));
  f.searching = true;
  f.window.setStatusText("search");
  f.display.changed(R::record(3, JobPhase::running, 500, 1000));
  f.display.changed(R::record(3, JobPhase::cancelled));
  EXPECT_EQ(f.window.status(), "search");
  f.searching = false;
  f.display.changed(R::record(4, JobPhase::running, 0, 1000));
  f.display.changed(R::record(4, JobPhase::cancelled));
  EXPECT_EQ(f.window.status(), g("状态：下载已取消"));
  EXPECT_EQ(f.window.progress(), 0);
  EXPECT_EQ(f.window.boxes().size(), 2u);  // cancelling is no failure

  // One seen waiting and then failed, its run between two reports (a busy
  // window): its failure is shown all the same, nothing else being under way.
  f.display.changed(R::record(5, JobPhase::waiting));
  DownloadRecord quick = R::record(5, JobPhase::failed);
  quick.failureCode = FailureCode::network;
  f.display.changed(quick);
  EXPECT_EQ(f.display.followed(), 5);
  EXPECT_EQ(f.window.status(), g("状态：下载失败"));
  EXPECT_EQ(f.window.boxes().size(), 3u);
}

}  // namespace
}  // namespace zumelo
