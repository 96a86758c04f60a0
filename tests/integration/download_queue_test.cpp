// The download queue against the fake file host and the real file system:
// several at once and the rest in line, pause, cancel, remove, and a queue
// that ends and starts again going on from the bytes it had.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "app/download_queue.h"
#include "core_fixture.h"
#include "download_run.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::holdsFilePattern;

// Records what the queue reports: for each download, the phases it went
// through and the most that ran at once.
class RecordingListener : public DownloadListener {
 public:
  void downloadChanged(const DownloadRecord& r) override {
    std::lock_guard lock(mutex_);
    auto& phases = phases_[r.id];
    if (phases.empty() || phases.back() != r.phase) phases.push_back(r.phase);
    if (r.phase == JobPhase::running && std::find(started_.begin(), started_.end(), r.id) == started_.end()) {
      started_.push_back(r.id);
    }
    now_[r.id] = r.phase;
    int running = 0;
    for (const auto& [id, phase] : now_) running += phase == JobPhase::running;
    mostRunning_ = std::max(mostRunning_, running);
  }
  void downloadRemoved(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    removed_.push_back(id);
    now_.erase(id);
  }
  std::vector<std::int64_t> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int mostRunning() const {
    std::lock_guard lock(mutex_);
    return mostRunning_;
  }
  std::vector<std::int64_t> removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::vector<JobPhase>> phases_;
  std::map<std::int64_t, JobPhase> now_;
  std::vector<std::int64_t> started_;
  std::vector<std::int64_t> removed_;
  int mostRunning_ = 0;
};

class DownloadQueueTest : public test::CoreTest {
 protected:
  DownloadQueueOptions options() const {
    DownloadQueueOptions o;
    o.databasePath = (dir / "history.db").string();
    o.tempFolder = folder("cache");
    o.retryPause = 20ms;
    o.checkpointEvery = 50ms;
    o.progressEvery = 20ms;
    fs::create_directories(dir / "cache");
    return o;
  }
  static JobPhase phaseOf(const DownloadQueue& q, std::int64_t id) {
    for (const DownloadRecord& r : q.snapshot()) {
      if (r.id == id) return r.phase;
    }
    return JobPhase::cancelled;
  }
  static std::string describe(const DownloadQueue& q) {
    std::string out;
    for (const DownloadRecord& r : q.snapshot()) {
      out += std::to_string(r.id) + ":" + jobPhaseName(r.phase) + ":" + std::to_string(r.bytes) + "/" +
             std::to_string(r.total) + " " + r.failure + "; ";
    }
    return out;
  }
  static bool allIn(const DownloadQueue& q, JobPhase phase, std::size_t count) {
    if (q.snapshot().size() != count) return false;
    for (const DownloadRecord& r : q.snapshot()) {
      if (r.phase != phase) return false;
    }
    return true;
  }
  std::vector<std::string> rangesAsked(const std::string& name) {
    std::vector<std::string> ranges;
    for (const auto& r : sites->requestsTo("/files/" + name)) ranges.push_back(r.header("Range"));
    return ranges;
  }
  std::string integrity() const {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open((dir / "history.db").c_str(), &db) == SQLITE_OK) {
      sqlite3_exec(
          db, "PRAGMA integrity_check",
          [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            return 0;
          },
          &result, nullptr);
    }
    sqlite3_close(db);
    return result;
  }
};

TEST_F(DownloadQueueTest, ThreeAtOnceAndTheRestInTheOrderAdded) {
  constexpr std::int64_t kSize = 1024 * 1024;
  // 32 KiB every 20 ms: over half a second each, long enough to overlap.
  sites->setFault("/files/", {.dripMs = 20, .dripBytes = 32 * 1024});
  RecordingListener listener;
  DownloadQueue queue(options(), &listener);
  ASSERT_TRUE(queue.ok());
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "q" + std::to_string(i) + ".mp4";
    sites->setFile(name, kSize + i);
    ids.push_back(queue.add(fileUrl(name), folder("save"), name));
  }
  ASSERT_TRUE(test::waitUntil([&] { return allIn(queue, JobPhase::finished, 5); }, 60s)) << describe(queue);
  EXPECT_EQ(listener.mostRunning(), 3);
  EXPECT_EQ(listener.started(), ids);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(holdsFilePattern(dir / "save" / ("q" + std::to_string(i) + ".mp4"), kSize + i)) << i;
    EXPECT_FALSE(fs::exists(gbkToUtf8(queue.tempPath(ids[static_cast<std::size_t>(i)]))));
  }
  EXPECT_EQ(integrity(), "ok");
}

TEST_F(DownloadQueueTest, PauseContinuesByteIdenticalCancelAndRemoveDeleteTheBytes) {
  constexpr std::int64_t kSize = 2 * 1024 * 1024;
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 16 * 1024});  // about 1.3 s each
  for (const char* name : {"p.mp4", "c.mp4", "r.mp4"}) sites->setFile(name, kSize);
  RecordingListener listener;
  DownloadQueue queue(options(), &listener);
  const std::int64_t p = queue.add(fileUrl("p.mp4"), folder("save"), "p.mp4");
  const std::int64_t c = queue.add(fileUrl("c.mp4"), folder("save"), "c.mp4");
  const std::int64_t r = queue.add(fileUrl("r.mp4"), folder("save"), "r.mp4");
  const auto bytesOf = [&](std::int64_t id) { return fileSize(queue.tempPath(id)); };
  ASSERT_TRUE(test::waitUntil([&] { return bytesOf(p) > 100000 && bytesOf(c) > 100000 && bytesOf(r) > 100000; }));
  queue.pause(p);
  queue.cancel(c);
  queue.remove(r);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, p) == JobPhase::paused; }));
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, c) == JobPhase::cancelled; }));
  ASSERT_TRUE(test::waitUntil([&] { return listener.removed() == std::vector<std::int64_t>{r}; }));
  EXPECT_GT(bytesOf(p), 0);
  EXPECT_FALSE(fileExists(queue.tempPath(c)));
  EXPECT_FALSE(fileExists(queue.tempPath(r)));
  EXPECT_EQ(queue.snapshot().size(), 2u);

  queue.resume(p);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, p) == JobPhase::finished; }, 60s));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "p.mp4", kSize));
  const auto ranges = rangesAsked("p.mp4");
  ASSERT_EQ(ranges.size(), 2u) << describe(queue);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);  // went on from its bytes
  EXPECT_FALSE(fs::exists(dir / "save" / "c.mp4"));
  EXPECT_FALSE(fs::exists(dir / "save" / "r.mp4"));
}

TEST_F(DownloadQueueTest, AQueueThatEndsGoesOnFromItsBytesAtTheNextStart) {
  constexpr std::int64_t kSize = 3 * 1024 * 1024;
  sites->setFile("long.mp4", kSize);
  sites->setFile("later.mp4", kSize);
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  std::int64_t longId = 0, pausedId = 0;
  {
    DownloadQueue queue(options(), nullptr);
    longId = queue.add(fileUrl("long.mp4"), folder("save"), "long.mp4");
    pausedId = queue.add(fileUrl("later.mp4"), folder("save"), "later.mp4");
    queue.pause(pausedId);
    ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, pausedId) == JobPhase::paused; }));
    ASSERT_TRUE(test::waitUntil([&] { return fileSize(queue.tempPath(longId)) > 500000; }));
    // The queue ends (the program closes) in the middle of the transfer.
  }
  EXPECT_EQ(integrity(), "ok");
  DownloadQueue again(options(), nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(again, longId) == JobPhase::finished; }, 60s));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "long.mp4", kSize));
  const auto ranges = rangesAsked("long.mp4");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_NE(ranges[1], "");  // only the rest was fetched again
  // The paused one stayed paused.
  EXPECT_EQ(phaseOf(again, pausedId), JobPhase::paused);
  const auto laterRanges = rangesAsked("later.mp4");
  again.resume(pausedId);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(again, pausedId) == JobPhase::finished; }, 60s));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "later.mp4", kSize));
  if (!laterRanges.empty()) {
    EXPECT_NE(rangesAsked("later.mp4").back(), "");
  }
}

}  // namespace
}  // namespace zumelo
