// Two running programs downloading at once, as two processes sharing one
// data and cache folder: one keeps the history, the other keeps its
// downloads to itself, and each gets its own bytes. A program killed while
// it copies a finished file to another file system, and what earlier
// versions left behind, are put right by the next start.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "core/protocol/list_channel.h"
#include "core/downloads/temp_file.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_socket.h"
#include "spawn_process.h"
#include "test_paths.h"
#include "text/codepage.h"
#include "tmpfs_mount.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

class TwoInstancesTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    fs::create_directories(dir / "cache");
  }

  // A program's queue as a process: downloads `file` into `save` as `name`
  // unless its history already has it, and runs until its downloads end.
  pid_t spawnQueue(const std::string& file, const std::string& name, const fs::path& save = {}) {
    const pid_t pid = test::spawnProcess({test::paths::queueInstance, sites->connectTo(), (dir / "history.db").string(),
                                          (dir / "cache").string(), fileUrl(file),
                                          (save.empty() ? dir / "save" : save).string(), name});
    EXPECT_GT(pid, 0);
    return pid;
  }

  static int exitCode(pid_t pid) {
    int status = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int historyRows() const {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2((dir / "history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_exec(
          db, "SELECT count(*) FROM downloads",
          [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
          },
          &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
  }

  std::size_t cacheEntries() const {
    return fs::exists(dir / "cache") ? static_cast<std::size_t>(std::distance(fs::directory_iterator(dir / "cache"), {}))
                                     : 0;
  }
};

TEST_F(TwoInstancesTest, OneKeepsTheHistoryAndEachGetsItsOwnBytes) {
  const std::int64_t sizeA = 3 * 1024 * 1024 + 17;
  const std::int64_t sizeB = 2 * 1024 * 1024 + 5;
  sites->setFile("a.mp4", sizeA);
  sites->setFile("b.mp4", sizeB);
  // The first transfer is held a third of the way by the server until the
  // second one has its own file: both are surely under way at once, however
  // slow the machine.
  sites->setFileFaults("a.mp4", {.holdAt = 1024 * 1024});
  const pid_t a = spawnQueue("a.mp4", "甲.mp4");
  // The first one has the history (and its lock) before the second starts.
  ASSERT_TRUE(test::waitUntil([&] { return historyRows() == 1; }, std::chrono::seconds(60)));
  const pid_t b = spawnQueue("b.mp4", "乙.mp4");
  // Both transfers under way at once, each in a file of its own.
  ASSERT_TRUE(test::waitUntil([&] { return cacheEntries() >= 2; }, std::chrono::seconds(60)));
  sites->release("a.mp4");
  EXPECT_EQ(exitCode(a), 0);
  EXPECT_EQ(exitCode(b), 0);
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "甲.mp4", sizeA));
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "乙.mp4", sizeB));
  EXPECT_EQ(historyRows(), 1);  // the second program's download never entered it
  EXPECT_EQ(cacheEntries(), 0u);
}

TEST_F(TwoInstancesTest, KilledWhileMovingToAnotherFileSystemTheNextStartFinishesTheMove) {
  test::TmpfsMount other(dir / "other", "512m");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  // Large enough that the copy to the tmpfs is caught under way, small
  // enough for a sanitizer build on a busy machine.
  const std::int64_t size = 24 * 1024 * 1024 + 3;
  sites->setFile("big.mp4", size);
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const char* f : {"history.db", "history.db-wal", "history.db-shm"}) fs::remove(dir / f);
    const fs::path target = other.path() / "big.mp4";
    fs::remove(target);
    const pid_t child = spawnQueue("big.mp4", "big.mp4", other.path());
    const fs::path part = movePartPath(g(target.string()), "-1");
    // Killed during the copy: the part file is there, at a random moment of it.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(part); }, std::chrono::seconds(60),
                                std::chrono::microseconds(200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
    ::kill(child, SIGKILL);
    exitCode(child);
    // Never a cut file under the final name.
    if (fs::exists(target)) {
      EXPECT_TRUE(test::holdsFilePattern(target, size));
    }
    // The next start puts the whole file in place and leaves nothing behind.
    EXPECT_EQ(exitCode(spawnQueue("big.mp4", "big.mp4", other.path())), 0);
    EXPECT_TRUE(test::holdsFilePattern(target, size));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(cacheEntries(), 0u);
  }
}

TEST_F(TwoInstancesTest, AnOwnerThatDiesWhileAskedIsAFailedConnectNotALostList) {
  // An owner that is dying as a client connects: the kernel still accepts
  // the connection, reads the first request, and closes without an answer.
  // That is no list to be lost: the client's connect fails (and is tried
  // again by the caller), and its loss callback is never called, which
  // would start a second take-over beside the first.
  const std::string path = (dir / "run" / "dying.sock").string();
  const int listening = listenLocal(path);
  ASSERT_GE(listening, 0);
  std::thread dying([listening] {
    for (int i = 0; i < 3; ++i) {
      const int client = ::accept(listening, nullptr, nullptr);
      if (client < 0) return;
      LineReader lines(client);
      std::string request;
      lines.next(request);
      ::close(client);
    }
  });
  std::atomic<int> lost{0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RemoteList::connect(path, nullptr, [&] { ++lost; }), nullptr);
  }
  dying.join();
  ::close(listening);
  EXPECT_EQ(lost.load(), 0);
}

TEST_F(TwoInstancesTest, WhatAnEarlierVersionLeftIsPutInPlace) {
  // An earlier version, killed while it put a whole file in place, left the
  // file and its finish record; another one left bytes it never finished.
  const pid_t gone = test::spawnProcess({"/bin/true"});
  ASSERT_GT(gone, 0);
  exitCode(gone);  // a process id nobody has any more
  const std::string temp = tempFolder() + g("临时文件.") + std::to_string(gone);
  ASSERT_TRUE(writeNewFile(temp, "the whole file"));
  ASSERT_TRUE(writeNewFile(temp + ".finish", folder("save") + g("歌.mp4") + "\n0\n"));
  const std::string junk = tempFolder() + g("临时文件.") + "999999999";
  ASSERT_TRUE(writeNewFile(junk, "left behind"));
  removeAbandonedTempFiles();
  std::ifstream in(dir / "save" / "歌.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the whole file");
  EXPECT_EQ(cacheEntries(), 0u);
}

TEST_F(TwoInstancesTest, APartFileOfAProgramWithoutTheHistoryGoesOnceThatProgramIsGone) {
  // Programs that ran beside the history's holder kept their bytes in
  // "download-PID-ID.part": the next holder deletes those of a process that
  // is gone, and leaves a running one's and the history's own.
  const pid_t gone = test::spawnProcess({"/bin/true"});
  ASSERT_GT(gone, 0);
  exitCode(gone);
  const std::string cache = queueOptions().tempFolder;
  const std::string dead = cache + "download-" + std::to_string(gone) + "-4.part";
  const std::string running = cache + "download-" + std::to_string(::getpid()) + "-5.part";
  const std::string own = cache + "download-" + std::to_string(gone) + ".part";
  for (const std::string& f : {dead, running, own}) ASSERT_TRUE(writeNewFile(f, "bytes"));
  {
    DownloadQueue queue(queueOptions(), nullptr);
    ASSERT_TRUE(queue.keepsHistory());
  }
  EXPECT_FALSE(fileExists(dead));
  EXPECT_TRUE(fileExists(running));
  EXPECT_TRUE(fileExists(own));
}

}  // namespace
}  // namespace zumelo
