// Downloads over a bad network: a transfer that breaks goes on where it
// stopped, byte for byte, or ends in a clear 下载失败; never a partial file
// under the user's name. And a download the user stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/download_progress.h"
#include "app/temp_file.h"
#include "app/texts.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "net/http.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::g;
using test::holdsFilePattern;

constexpr std::int64_t kSize = 1024 * 1024 + 77;

class ResumeTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ctx->retryPause = 20ms;  // 20, 40, 80, 160, 320 ms
    saved = httpTimeouts();
  }
  void TearDown() override {
    setHttpTimeouts(saved);
    CoreTest::TearDown();
  }

  // A confirmed download of `name` into the save folder, run to its end.
  void download(const std::string& name) {
    freshWindow();
    ctx->state.setText(Text::saveFolder, folder("save"));
    ctx->state.setText(Text::downloadFileName, "clip.mp4");
    ctx->state.download.expect(kSize);
    ASSERT_TRUE(test::runDownload(*ctx, *window, fileUrl(name)));
  }
  std::vector<std::string> rangesAsked(const std::string& name) {
    std::vector<std::string> ranges;
    for (const auto& r : sites->requestsTo("/files/" + name)) {
      if (r.method == "GET") ranges.push_back(r.header("Range"));
    }
    return ranges;
  }

  HttpTimeouts saved;
};

TEST_F(ResumeTest, BrokenTransfersGoOnWhereTheyStopped) {
  // libcurl measures silence as the speed over its last five seconds, so a
  // stall is found about six seconds in, with one second allowed.
  setHttpTimeouts({.connect = 2000ms, .silence = 1000ms, .total = 60000ms});
  const struct {
    const char* name;
    fake::FileFaults faults;
    std::vector<std::string> ranges;  // the Range header of each GET
  } cases[] = {
      {"dropped twice", {.dropAt = {100000, 700000}}, {"", "bytes=100000-", "bytes=700000-"}},
      {"dropped after one byte", {.dropAt = {1}}, {"", "bytes=1-"}},
      {"dropped before the last byte", {.dropAt = {kSize - 1}}, {"", "bytes=1048652-"}},
      {"silent too long", {.dropAt = {}, .stallAt = 300000, .stallMs = 9000}, {"", "bytes=300000-"}},
      {"no range support: starts again once", {.dropAt = {500000}, .ignoreRanges = true}, {"", "bytes=500000-"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(n++) + ".mp4";
    sites->setFile(name, kSize);
    sites->setFileFaults(name, c.faults);
    fs::remove(dir / "save" / "clip.mp4");
    download(name);
    EXPECT_EQ(window->status(), g("状态：下载完成"));
    EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip.mp4", kSize));
    EXPECT_EQ(rangesAsked(name), c.ranges);
    EXPECT_TRUE(window->boxes().empty());
  }
}

TEST_F(ResumeTest, AnswersThatCannotContinueTheFileFail) {
  const struct {
    const char* name;
    fake::FileFaults faults;
  } cases[] = {
      {"another version of the file", {.dropAt = {400000}, .newVersionAfterFirst = true}},
      {"416 to the range", {.dropAt = {400000}, .refuseRanges = true}},
      {"no range support, twice", {.dropAt = {300000, 600000}, .ignoreRanges = true}},
      {"broken more often than it is continued", {.dropAt = {1000, 2000, 3000, 4000, 5000, 6000}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "g" + std::to_string(n++) + ".mp4";
    sites->setFile(name, kSize);
    sites->setFileFaults(name, c.faults);
    download(name);
    EXPECT_EQ(window->status(), g("状态：下载失败"));
    ASSERT_EQ(window->boxes().size(), 1u);
    EXPECT_EQ(window->boxes()[0].text, g("下载失败"));
    EXPECT_TRUE(fs::is_empty(dir / "save"));  // nothing under the user's name
  }
  EXPECT_EQ(rangesAsked("g3.mp4").size(), 6u);  // the first GET and five continuations
}

TEST_F(ResumeTest, AFailedDownloadOfTheSameAddressGoesOnFromItsBytes) {
  sites->setFile("big.mp4", kSize);
  sites->setFile("other.mp4", 5000);
  sites->setFileFaults("big.mp4", {.dropAt = {1000, 2000, 3000, 4000, 5000, 6000}});
  download("big.mp4");
  ASSERT_EQ(window->status(), g("状态：下载失败"));
  EXPECT_EQ(fileSize(tempDownloadFilePath()), 6000);  // kept, with its record
  EXPECT_TRUE(fileExists(resumeRecordPath()));

  // Another address starts fresh (and the record is gone with it).
  download("other.mp4");
  EXPECT_EQ(rangesAsked("other.mp4"), std::vector<std::string>{""});
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip.mp4", 5000));
  fs::remove(dir / "save" / "clip.mp4");

  // The failed address again, after it failed once more: it goes on from
  // the bytes that failure left.
  sites->setFileFaults("big.mp4", {.dropAt = {1000, 2000, 3000, 4000, 5000, 6000}});
  download("big.mp4");
  ASSERT_EQ(window->status(), g("状态：下载失败"));
  sites->setFileFaults("big.mp4", {});
  download("big.mp4");
  EXPECT_EQ(window->status(), g("状态：下载完成"));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip.mp4", kSize));
  EXPECT_EQ(rangesAsked("big.mp4").back(), "bytes=6000-");
  EXPECT_FALSE(fileExists(resumeRecordPath()));
}

TEST_F(ResumeTest, CancelStopsTheTransferAtOnceAndDeletesItsBytes) {
  sites->setFile("slow.mp4", kSize);
  sites->setFault("/files/slow.mp4", {.dripMs = 50, .dripBytes = 4096});  // about a minute in all
  freshWindow();
  ctx->state.commandBusy = true;
  ctx->state.setText(Text::saveFolder, folder("save"));
  ctx->state.setText(Text::downloadFileName, "clip.mp4");
  ctx->state.download.expect(kSize);
  std::thread canceller([&] {
    test::waitUntil([&] { return fileSize(tempDownloadFilePath()) > 20000; });
    cancelDownload(*ctx);
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::runDownload(*ctx, *window, fileUrl("slow.mp4")));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(window->status(), g("状态：下载已取消"));
  EXPECT_TRUE(window->resultListEnabled());
  EXPECT_TRUE(window->searchButtonEnabled());
  EXPECT_FALSE(ctx->state.commandBusy.load());
  EXPECT_TRUE(window->boxes().empty());
  EXPECT_FALSE(fileExists(tempDownloadFilePath()));
  EXPECT_TRUE(fs::is_empty(dir / "save"));
  EXPECT_EQ(window->toolTip(), "");
}

}  // namespace
}  // namespace zumelo
