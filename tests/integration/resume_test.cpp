// Downloads over a bad network: a transfer that breaks goes on where it
// stopped, byte for byte, or ends in a clear 下载失败; never a partial file
// under the user's name. And a download the user stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/downloads/temp_file.h"
#include "core/words/texts.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "net/http.h"
#include "net/transfer.h"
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
    downloadOptions.retryPause = 20ms;  // 20, 40, 80, 160, 320 ms
    saved = httpTimeouts();
  }
  void TearDown() override {
    setHttpTimeouts(saved);
    CoreTest::TearDown();
  }

  // A confirmed download of `name` into the save folder as "clip.mp4"
  // (replacing a file there with `replace`), run to its end: its last record.
  DownloadRecord download(const std::string& name, bool replace = false) {
    freshWindow();
    test::QueueRun run(downloadOptions, *window);
    const auto ended = run.waitEnd(run.queue().add(fileUrl(name), folder("save"), "clip.mp4", replace));
    EXPECT_TRUE(ended);
    return ended.value_or(DownloadRecord{});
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

  // The file changed on the server: the next download of it starts again
  // from its first byte and completes.
  download("g0.mp4");
  EXPECT_EQ(window->status(), g("状态：下载完成"));
  EXPECT_EQ(rangesAsked("g0.mp4"), (std::vector<std::string>{"", "bytes=400000-", ""}));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip.mp4", kSize));
}

// The bytes of the test file from `from` to `to` (exclusive).
std::string pattern(std::int64_t from, std::int64_t to) {
  std::string bytes;
  for (std::int64_t i = from; i < to; ++i) bytes += fake::FakeSites::fileByte(i);
  return bytes;
}

TEST_F(ResumeTest, LyingAnswersAreNeverSavedAsTheFile) {
  constexpr std::int64_t kDrop = 1024 * 1024;  // the first GET breaks here
  const std::string rest = pattern(kDrop, kSize);
  const std::string range = "Content-Range: bytes " + std::to_string(kDrop) + "-" + std::to_string(kSize - 1) + "/";
  const auto head = [](const std::string& status, const std::string& lines) {
    return "HTTP/1.1 " + status + "\r\n" + lines + "Connection: close\r\n\r\n";
  };
  const std::string cl = "Content-Length: ";
  const struct {
    const char* name;
    fake::Fault fault;  // rawRanged: the continuation's answer; raw: the first GET's
    bool continued;     // a continuation was asked for
  } cases[] = {
      {"206 with an empty body", {.rawRanged = head("206 Partial Content", range + std::to_string(kSize) + "\r\n" + cl + "0\r\n")}, true},
      {"206 of a file that grew",
       {.rawRanged = head("206 Partial Content", "Content-Range: bytes " + std::to_string(kDrop) + "-" +
                                                     std::to_string(kSize + 99) + "/" + std::to_string(kSize + 100) +
                                                     "\r\n" + cl + std::to_string(rest.size() + 100) + "\r\n") +
                     rest + std::string(100, 'x')},
       true},
      {"206 with more bytes than its range",
       {.rawRanged = head("206 Partial Content", range + std::to_string(kSize) + "\r\n" + cl +
                                                     std::to_string(rest.size() + 500) + "\r\n") +
                     rest + std::string(500, 'x')},
       true},
      {"chunked 206 with more bytes than its range",
       {.rawRanged = head("206 Partial Content", range + std::to_string(kSize) + "\r\nTransfer-Encoding: chunked\r\n") +
                     "1a1\r\n" + rest + std::string(340, 'x') + "\r\n0\r\n\r\n"},
       true},
      {"206 to a request without Range",
       {.raw = head("206 Partial Content", "Content-Range: bytes 0-99/100\r\n" + cl + "100\r\n") + pattern(0, 100)},
       false},
      {"compressed bytes cut short",
       {.raw = head("200 OK", "Content-Encoding: gzip\r\n" + cl + std::to_string(kSize) + "\r\n") + pattern(0, 5000)},
       false},
      {"200 with Content-Length 0 and a body", {.raw = head("200 OK", cl + "0\r\n") + pattern(0, 5000)}, false},
  };
  ASSERT_EQ(rest.size() + 340, 0x1a1u);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "lie" + std::to_string(n++) + ".mp4";
    sites->setFile(name, kSize);
    sites->setFileFaults(name, {.dropAt = {kDrop}});
    sites->setFault("/files/" + name, c.fault);
    // The user's complete copy, which 是 to the exists-question would replace.
    std::ofstream(dir / "save" / "clip.mp4", std::ios::trunc) << "the user's own copy";
    const DownloadRecord ended = download(name, true);
    EXPECT_EQ(window->status(), g("状态：下载失败"));
    std::ifstream in(dir / "save" / "clip.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "save"), {}), 1);
    EXPECT_EQ(rangesAsked(name).size(), c.continued ? 2u : 1u);
    // Nothing of an answer that was not the file's stays as a point to go on from.
    if (!c.continued) {
      EXPECT_EQ(ended.bytes, 0);
    }
  }
}

TEST_F(ResumeTest, AFailedDownloadGoesOnFromItsBytesWhenContinued) {
  sites->setFile("big.mp4", kSize);
  sites->setFileFaults("big.mp4", {.dropAt = {1000, 2000, 3000, 4000, 5000, 6000}});
  std::int64_t id = 0;
  {
    test::QueueRun run(downloadOptions, *window);
    const auto failed = run.waitEnd(id = run.queue().add(fileUrl("big.mp4"), folder("save"), "clip.mp4"));
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->phase, JobPhase::failed);
    EXPECT_EQ(failed->bytes, 6000);
    EXPECT_EQ(fileSize(run.queue().tempPath(id)), 6000);  // kept, with its record
  }
  // After the program started again, 继续 goes on from those bytes.
  sites->setFileFaults("big.mp4", {});
  freshWindow();
  test::QueueRun run(downloadOptions, *window);
  run.queue().resume(id);
  const auto done = run.waitEnd(id);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->phase, JobPhase::finished);
  EXPECT_EQ(window->status(), g("状态：下载完成"));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip.mp4", kSize));
  EXPECT_EQ(rangesAsked("big.mp4").back(), "bytes=6000-");
  EXPECT_FALSE(fileExists(run.queue().tempPath(id)));
}

TEST_F(ResumeTest, AContinuationOfAFileThatIsWholeAsksNothing) {
  // Stopped just as its last byte arrived (a pause, a close): going on
  // completes at once, with no request the server could only refuse.
  sites->setFile("whole.mp4", 5000);
  const std::string path = (dir / "whole.part").string();
  ASSERT_EQ(downloadToFile(fileUrl("whole.mp4"), path).result, TransferResult::complete);
  sites->clearRequests();
  TransferOptions going;
  going.from = {5000, "\"whole.mp4-v1\"", 5000, {}};
  const TransferOutcome outcome = downloadToFile(fileUrl("whole.mp4"), path, going);
  EXPECT_EQ(outcome.result, TransferResult::complete);
  EXPECT_EQ(outcome.reached.bytes, 5000);
  EXPECT_TRUE(sites->requests().empty());
  EXPECT_TRUE(holdsFilePattern(path, 5000));
}

TEST_F(ResumeTest, CancelStopsTheTransferAtOnceAndDeletesItsBytes) {
  sites->setFile("slow.mp4", kSize);
  sites->setFault("/files/slow.mp4", {.dripMs = 50, .dripBytes = 4096});  // about a minute in all
  freshWindow();
  test::QueueRun run(downloadOptions, *window);
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t id = run.queue().add(fileUrl("slow.mp4"), folder("save"), "clip.mp4");
  ASSERT_TRUE(test::waitUntil([&] { return fileSize(run.queue().tempPath(id)) > 20000; }));
  run.queue().cancel(id);
  ASSERT_TRUE(run.waitEnd(id));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(window->status(), g("状态：下载已取消"));
  EXPECT_TRUE(window->searchButtonEnabled());
  EXPECT_TRUE(window->boxes().empty());
  EXPECT_FALSE(fileExists(run.queue().tempPath(id)));
  EXPECT_TRUE(fs::is_empty(dir / "save"));
  EXPECT_EQ(window->toolTip(), "");
}

}  // namespace
}  // namespace zumelo
