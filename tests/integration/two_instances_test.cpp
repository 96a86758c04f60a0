// Two running programs downloading at once, as two processes sharing one
// program directory: each keeps its own temporary file and gets its own
// bytes, and neither closing one nor cleaning up after a crashed one touches
// the other's transfer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/temp_file.h"
#include "core_fixture.h"
#include "download_run.h"
#include "spawn_process.h"
#include "gbk.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "tmpfs_mount.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

class TwoInstancesTest : public test::CoreTest {
 protected:
  pid_t spawnInstance(const std::string& file, const std::string& name, const fs::path& save = {}) {
    const std::string url = "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/" + file;
    const pid_t pid = test::spawnProcess({ZUMELO_DOWNLOAD_INSTANCE, sites->connectTo(), (dir / "program").string(),
                                          (save.empty() ? dir / "save" : save).string(), url, name});
    EXPECT_GT(pid, 0);
    return pid;
  }

  // This program shares the instances' cache folder, as programs of one
  // user do.
  void useInstancesCacheFolder() {
    SpecialFolders folders = specialFolders();
    folders.cache = folder("program");
    setSpecialFolders(folders);
  }

  std::vector<std::string> tempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "program")) {
      if (e.path().filename().string().rfind("临时文件", 0) == 0) names.push_back(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(TwoInstancesTest, EachProgramGetsItsOwnBytes) {
  useInstancesCacheFolder();
  const std::int64_t sizeA = 3 * 1024 * 1024 + 17;
  const std::int64_t sizeB = 2 * 1024 * 1024 + 5;
  sites->setFile("a.mp4", sizeA);
  sites->setFile("b.mp4", sizeB);
  // 64 KiB every 15 ms: both transfers take a good second and overlap.
  sites->setFault("/files/", {.dripMs = 15, .dripBytes = 64 * 1024});
  // A crashed program's leftover (no process can have this id).
  std::ofstream(dir / "program" / "临时文件.999999999") << "left behind";

  const pid_t a = spawnInstance("a.mp4", "甲.mp4");
  const pid_t b = spawnInstance("b.mp4", "乙.mp4");
  // Both transfers under way at once, each in a file of its own.
  ASSERT_TRUE(test::waitUntil([&] { return tempFiles().size() >= 3; }));
  // This program closes meanwhile (its own temporary file goes), and a new
  // one starts up and cleans up after crashed programs.
  deleteFile(tempDownloadFilePath());
  removeAbandonedTempFiles();
  EXPECT_FALSE(fs::exists(dir / "program" / "临时文件.999999999"));

  for (const pid_t pid : {a, b}) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "instance " << pid << " status " << status;
  }
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "甲.mp4", sizeA));
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "乙.mp4", sizeB));
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(TwoInstancesTest, KilledWhileMovingToAnotherFileSystemTheNextStartFinishesTheMove) {
  test::TmpfsMount other(dir / "other", "512m");
  if (!other.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  useInstancesCacheFolder();
  // Large enough that the copy to the tmpfs is caught under way, small
  // enough for a sanitizer build on a busy machine.
  const std::int64_t size = 24 * 1024 * 1024 + 3;
  sites->setFile("big.mp4", size);
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const fs::path target = other.path() / "big.mp4";
    fs::remove(target);
    const pid_t child = spawnInstance("big.mp4", "big.mp4", other.path());
    const fs::path part = gbkToUtf8(movePartPath(g(target.string()), child));
    // Killed during the copy: the part file is there, at a random moment of it.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(part); }, std::chrono::seconds(60),
                                std::chrono::microseconds(200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Never a cut file under the final name.
    if (fs::exists(target)) {
      EXPECT_TRUE(test::holdsFilePattern(target, size));
    }
    // The next start puts the whole file in place and leaves nothing behind.
    removeAbandonedTempFiles();
    EXPECT_TRUE(test::holdsFilePattern(target, size));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(tempFiles().empty());
  }
}

}  // namespace
}  // namespace zumelo
