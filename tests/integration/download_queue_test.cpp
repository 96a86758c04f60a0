// The download queue against the fake file host and the real file system:
// several at once and the rest in line, pause, cancel, remove, and a queue
// that ends and starts again going on from the bytes it had.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "core/downloads/download_queue.h"
#include "core/history/download_store.h"
#include "core/words/texts.h"
#include "core/words/wording.h"
#include "core_fixture.h"
#include "download_run.h"
#include "media_clip.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "test_paths.h"
#include "text/codepage.h"
#include "spawn_process.h"
#include "tmpfs_mount.h"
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
             std::to_string(r.total) + " " + failureSentence(r) + "; ";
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
  DownloadQueue queue(queueOptions(), &listener);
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
    EXPECT_FALSE(fs::exists(queue.tempPath(ids[static_cast<std::size_t>(i)])));
  }
  EXPECT_EQ(integrity(), "ok");
}

TEST_F(DownloadQueueTest, PauseContinuesByteIdenticalCancelAndRemoveDeleteTheBytes) {
  constexpr std::int64_t kSize = 2 * 1024 * 1024;
  // Each held at half its length until the test has acted on it.
  for (const char* name : {"p.mp4", "c.mp4", "r.mp4"}) {
    sites->setFile(name, kSize);
    sites->setFileFaults(name, {.holdAt = kSize / 2});
  }
  RecordingListener listener;
  DownloadQueue queue(queueOptions(), &listener);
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

  // 重新下载 suits only a download that is over: asked of the paused one,
  // the queue refuses it too, and its bytes stay.
  queue.restart(p);
  for (const char* name : {"p.mp4", "c.mp4", "r.mp4"}) sites->release(name);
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

TEST_F(DownloadQueueTest, ABrokenTransferWaitsItsPauseOnTheQueuesClockBeforeGoingOn) {
  constexpr std::int64_t kSize = 1024 * 1024;
  sites->setFile("cut.mp4", kSize);
  sites->setFileFaults("cut.mp4", {.dropAt = {300000}});
  auto clock = std::make_shared<ManualClock>();
  DownloadQueueOptions o = queueOptions();
  o.clock = clock;
  o.retryPause = std::chrono::seconds(1);
  DownloadQueue queue(o, nullptr);
  const std::int64_t id = queue.add(fileUrl("cut.mp4"), folder("save"), "cut.mp4");
  // Cut at 300000 bytes: the transfer waits its pause, on the clock.
  while (clock->waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(rangesAsked("cut.mp4").size(), 1u);
  clock->advance(std::chrono::milliseconds(999));
  EXPECT_EQ(rangesAsked("cut.mp4").size(), 1u);
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::finished; }));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "cut.mp4", kSize));
  const auto ranges = rangesAsked("cut.mp4");
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[1], "bytes=300000-");
}

TEST_F(DownloadQueueTest, AQueueThatEndsGoesOnFromItsBytesAtTheNextStart) {
  constexpr std::int64_t kSize = 3 * 1024 * 1024;
  sites->setFile("long.mp4", kSize);
  sites->setFile("later.mp4", kSize);
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  std::int64_t longId = 0, pausedId = 0;
  {
    DownloadQueue queue(queueOptions(), nullptr);
    longId = queue.add(fileUrl("long.mp4"), folder("save"), "long.mp4");
    pausedId = queue.add(fileUrl("later.mp4"), folder("save"), "later.mp4");
    queue.pause(pausedId);
    ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, pausedId) == JobPhase::paused; }));
    ASSERT_TRUE(test::waitUntil([&] { return fileSize(queue.tempPath(longId)) > 500000; }));
    // The queue ends (the program closes) in the middle of the transfer.
  }
  EXPECT_EQ(integrity(), "ok");
  DownloadQueue again(queueOptions(), nullptr);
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

TEST_F(DownloadQueueTest, APartFileDeletedOrSwappedIsNeverPlacedAsTheDownload) {
  // Someone deletes the temporary file, or puts a foreign file of 1 000
  // bytes in its place, while the download runs or while the whole file
  // waits to be put in place: the download fails with that cause, at once,
  // and nothing is saved under its name.
  constexpr std::int64_t kSize = 8 * 1024 * 1024;
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  const auto swap = [](const std::string& temp) {
    const std::string foreign = temp + ".foreign";
    ASSERT_TRUE(writeFile(foreign, std::string(1000, 'x')));
    ASSERT_EQ(::rename(foreign.c_str(), temp.c_str()), 0);
  };
  const struct {
    const char* name;
    bool whileRunning;  // else once the file is whole, before it is placed
    bool deleted;       // else swapped
  } cases[] = {{"deleted.mp4", true, true}, {"swapped.mp4", true, false}, {"swapped-whole.mp4", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sites->setFile(c.name, kSize);
    DownloadQueueOptions o = queueOptions();
    o.finishPause = c.whileRunning ? 0ms : 600s;  // ended by the queue's end
    std::int64_t id = 0;
    std::string temp;
    {
      DownloadQueue queue(o, nullptr);
      id = queue.add(fileUrl(c.name), folder("save"), c.name);
      temp = queue.tempPath(id);
      if (c.whileRunning) {
        ASSERT_TRUE(test::waitUntil([&] { return fileSize(temp) > 0 && sites->bytesServed(c.name) > 100000; }));
        if (c.deleted) {
          ASSERT_TRUE(deleteFile(temp));
        } else {
          swap(temp);
        }
        ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::failed; }, 60s)) << describe(queue);
        // At once: not after the last byte.
        EXPECT_LT(sites->bytesServed(c.name), kSize);
      } else {
        ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::placing; }, 60s)) << describe(queue);
        swap(temp);
      }
    }
    DownloadQueue after(o, nullptr);
    const auto list = after.snapshot();
    ASSERT_FALSE(list.empty());
    const DownloadRecord& r = list.back();
    EXPECT_EQ(r.phase, JobPhase::failed);
    EXPECT_EQ(failureSentence(r), texts().partFileLost + temp);
    EXPECT_FALSE(fs::exists(dir / "save" / c.name));
    EXPECT_EQ(r.bytes, 0);  // nothing to go on from: those bytes are gone
  }
}

TEST_F(DownloadQueueTest, SavedFilesGetTheUsersModeOnEveryFileSystem) {
  // The temporary file is the program's alone while it fills; the saved
  // file gets what any new file of the user gets (0666 less the umask),
  // whether it was renamed in place or copied to another file system.
  test::TmpfsMount other(dir / "other", "32m");
  const mode_t before = ::umask(027);
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  DownloadQueue queue(queueOptions(), nullptr);
  std::vector<std::pair<std::int64_t, fs::path>> saved;
  for (const fs::path& to : {dir / "save", other.path()}) {
    if (to == other.path() && !other.mounted()) continue;
    const std::string name = "m" + std::to_string(saved.size()) + ".mp4";
    sites->setFile(name, 2 * 1024 * 1024);
    const std::int64_t id = queue.add(fileUrl(name), to.string() + "/", name);
    saved.emplace_back(id, to / name);
    ASSERT_TRUE(test::waitUntil([&] { return fileSize(queue.tempPath(id)) > 0; }));
    queue.pause(id);  // the temporary file is looked at while it stays
    ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::paused; }));
    EXPECT_EQ(fs::status(queue.tempPath(id)).permissions() & fs::perms::all, fs::perms(0600));
    queue.resume(id);
  }
  for (const auto& entry : saved) {
    // (Named, not bound: a lambda may not capture a structured binding.)
    const std::int64_t id = entry.first;
    const fs::path& path = entry.second;
    ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::finished; }, 60s)) << describe(queue);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640)) << path;
  }
  ::umask(before);
}

TEST_F(DownloadQueueTest, ANameTakenByThePlacementGetsTheNextNumberAndTheListShowsIt) {
  // Another program saves a file of the same name while the download runs,
  // and 重新下载 fetches a finished one again beside the first: each time
  // the next free "name (n).ext", with its own extension, and the record
  // carries the name the file got.
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  sites->setFile("clip.bin", 600000);
  DownloadQueue queue(queueOptions(), nullptr);
  const std::int64_t id = queue.add(fileUrl("clip.bin"), folder("save"), "clip.bin");
  ASSERT_TRUE(test::waitUntil([&] { return fileSize(queue.tempPath(id)) > 0; }));
  queue.pause(id);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::paused; }));
  std::ofstream(dir / "save" / "clip.bin") << "another program's";
  queue.resume(id);
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::finished; }, 60s)) << describe(queue);
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip (2).bin", 600000));
  const auto recordOf = [&] {
    for (const DownloadRecord& r : queue.snapshot()) {
      if (r.id == id) return r;
    }
    return DownloadRecord{};
  };
  EXPECT_EQ(recordOf().fileName, "clip (2).bin");
  EXPECT_EQ(recordOf().savedPath, folder("save") + "clip (2).bin");

  queue.restart(id);
  // Finished again: placed anew (重新下载 clears where it went before).
  // One reading of the record at a time: 重新下载 is applied by the queue's
  // thread, and two readings may fall on either side of it.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const DownloadRecord r = recordOf();
        return r.phase == JobPhase::finished && !r.savedPath.empty() && r.savedPath != folder("save") + "clip (2).bin";
      },
      60s))
      << describe(queue);
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip (3).bin", 600000));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "clip (2).bin", 600000));
  EXPECT_EQ(recordOf().fileName, "clip (3).bin");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "save")) files += e.path().extension() == ".bin";
  EXPECT_EQ(files, 3u);  // no milliseconds-named .mp4
}

TEST_F(DownloadQueueTest, KilledAtRandomMomentsEveryDownloadEndsWholeAndNothingIsLost) {
  // Four downloads in a queue process that is killed (SIGKILL) again and
  // again, during transfers and during the moves to another file system,
  // and started again, until it runs to its end. Two go over several
  // connections (their segments kept in the history), two over one.
  test::TmpfsMount other(dir / "other", "256m");
  const fs::path save = other.mounted() ? other.path() : dir / "save";
  const auto sizeOf = [](int i) -> std::int64_t { return i < 2 ? 6 * 1024 * 1024 + 11 : 1536 * 1024 + 11; };
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 64 * 1024});  // 6.4 MB/s per connection
  std::vector<std::string> args = {test::paths::queueInstance, sites->connectTo(), (dir / "history.db").string(),
                                   (dir / "cache").string()};
  fs::create_directories(dir / "cache");
  for (int i = 0; i < 4; ++i) {
    const std::string name = "k" + std::to_string(i) + ".mp4";
    sites->setFile(name, sizeOf(i));
    for (const std::string& a : {fileUrl(name), save.string(), name}) args.push_back(a);
  }
  const auto spawn = [&] {
    const pid_t pid = test::spawnProcess(args);
    EXPECT_GT(pid, 0);
    return pid;
  };
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  int kills = 0;
  bool ended = false;
  // The large ones' segments in the history before the first kill: a kill
  // before them would leave a single connection to go on from its bytes, and
  // nothing of the segments' continuation would be tried.
  const auto segmentsKept = [&] {
    DownloadStore history(queueOptions().databasePath, true);
    int segmented = 0;
    history.forEach([&](const DownloadRecord& r) {
      segmented += (r.fileName == "k0.mp4" || r.fileName == "k1.mp4") && !r.segments.empty();
      return true;
    });
    return segmented == 2;
  };
  for (int round = 0; round < 12 && !ended; ++round) {
    const pid_t child = spawn();
    if (round == 0) {
      int status = 0;
      bool exited = false;
      ASSERT_TRUE(test::waitUntil(
          [&] {
            exited = waitpid(child, &status, WNOHANG) == child;
            return exited || segmentsKept();
          },
          60s));
      if (exited) {
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ASSERT_TRUE(ended) << "status " << status;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 300));
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ASSERT_TRUE(ended) << "status " << status;
      break;
    }
    ::kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ++kills;
    // Never a cut file under a final name, whenever the kill came.
    for (int i = 0; i < 4; ++i) {
      const fs::path file = save / ("k" + std::to_string(i) + ".mp4");
      if (fs::exists(file)) {
        EXPECT_TRUE(holdsFilePattern(file, sizeOf(i))) << file << " after kill " << kills;
      }
    }
    EXPECT_EQ(integrity(), "ok");
  }
  if (!ended) {
    const pid_t child = spawn();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::int64_t refetched = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "k" + std::to_string(i) + ".mp4";
    EXPECT_TRUE(holdsFilePattern(save / name, sizeOf(i))) << name;
    refetched += sites->bytesServed(name) - sizeOf(i);
  }
  // The large ones went over several connections: closed ranges were asked.
  for (int i = 0; i < 2; ++i) {
    const auto requests = sites->requestsTo("/files/k" + std::to_string(i) + ".mp4");
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const fake::RecordedRequest& r) {
      const std::string range = r.header("Range");
      return !range.empty() && range.back() != '-';
    })) << i;
  }
  EXPECT_EQ(integrity(), "ok");
  DownloadStore history(queueOptions().databasePath, true);
  const auto list = history.all();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);  // no record lost
  for (const DownloadRecord& r : *list) EXPECT_EQ(r.phase, JobPhase::finished) << r.id;
  std::cout << "[   INFO   ] " << kills << " kills; " << refetched << " bytes fetched again in all\n";
  // What a kill costs is what arrived since the last checkpoint, plus what
  // the connections held: far less than starting over, which would fetch
  // all four again (15 MiB) at every kill. How much arrived since the last
  // checkpoint depends on how the machine keeps up with the checkpoints'
  // writes: a loaded machine writes them later, so the bound leaves room
  // for that (6 MiB, two fifths of starting over).
  EXPECT_LT(refetched, static_cast<std::int64_t>(kills) * 6 * 1024 * 1024 + 1);
  // No part file left beside the downloads, no temporary file in the cache.
  for (const auto& e : fs::directory_iterator(save)) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "lost+found" || n.rfind("k", 0) == 0) << n;
  }
  EXPECT_TRUE(fs::is_empty(dir / "cache") || std::all_of(fs::directory_iterator(dir / "cache"), {}, [](const auto& e) {
                const std::string n = e.path().filename().string();
                return n.rfind("download-", 0) != 0;
              }));
}

TEST_F(DownloadQueueTest, AKillRightAfterThePlacementNeverAdoptsAnotherFileAndLosesNothing) {
  // A queue process killed (SIGKILL) at the worst moments of a placement,
  // then started again: it finds the file it placed, and only that one.
  // The user's own file of the download's name and size (other bytes) is
  // there first, so the video goes in as "x (2).mp4"; the audio's name is
  // free, and is killed once right after its rename and once after the
  // video it came from was dropped.
  constexpr std::int64_t kSize = 300000;
  ASSERT_TRUE(test::makeClip((dir / "clip.mp4").string(), {.seconds = 2}));
  sites->setPage("", "/clips/v.mp4", test::readAll(dir / "clip.mp4"), "video/mp4");
  struct Case {
    const char* what;
    bool audio;
    const char* killAt;
    const char* expected;  // the file the list must name, in the save folder
  };
  const Case cases[] = {
      {"the video, right after its rename to a numbered name", false, "renamed", "x (2).mp4"},
      {"the audio, right after its rename", true, "renamed", "v.m4a"},
      {"the audio, after the video was dropped", true, "video-dropped", "v.m4a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path run = dir / ("kill" + std::to_string(&c - cases));
    const fs::path save = run / "save";
    fs::create_directories(save);
    fs::create_directories(run / "cache");
    const std::string usersOwn(kSize, 'u');
    if (!c.audio) {
      sites->setFile("x.mp4", kSize);
      std::ofstream(save / "x.mp4", std::ios::binary) << usersOwn;
    }
    const std::vector<std::string> args = {test::paths::queueInstance,       sites->connectTo(),
                                           (run / "history.db").string(), (run / "cache").string(),
                                           c.audio ? "http://clips.example/clips/v.mp4" : fileUrl("x.mp4"),
                                           save.string(),                c.audio ? "v.mp4" : "x.mp4"};
    std::map<std::string, std::string> env = {{"ZUMELO_TEST_KILL_AT", c.killAt}};
    if (c.audio) env["ZUMELO_TEST_AUDIO"] = "1";
    int status = 0;
    pid_t child = test::spawnProcess(args, env);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(fs::exists(save / c.expected));
    env.erase("ZUMELO_TEST_KILL_AT");
    child = test::spawnProcess(args, env);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const auto list = DownloadStore((run / "history.db").string(), true).all();
    ASSERT_TRUE(list && list->size() == 1u);
    const DownloadRecord& r = list->front();
    EXPECT_EQ(r.phase, JobPhase::finished);
    EXPECT_EQ(r.savedPath, (save / c.expected).string());
    // One file of the download in the folder, the user's own untouched.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(save)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (c.audio) {
      EXPECT_EQ(names, std::vector<std::string>{"v.m4a"});
      EXPECT_EQ(test::audioPacketsOf((save / "v.m4a").string()).packets,
                test::audioPacketsOf((dir / "clip.mp4").string()).packets);
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"x (2).mp4", "x.mp4"}));
      EXPECT_TRUE(holdsFilePattern(save / "x (2).mp4", kSize));
      EXPECT_TRUE(test::readAll(save / "x.mp4") == usersOwn);
    }
    // Nothing of the download is left in the cache.
    for (const auto& e : fs::directory_iterator(run / "cache")) {
      EXPECT_NE(e.path().filename().string().rfind("download-", 0), 0u) << e.path();
    }
  }
}

}  // namespace
}  // namespace zumelo
