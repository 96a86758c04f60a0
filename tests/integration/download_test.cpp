#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/downloads/temp_file.h"
#include "core/words/texts.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "net/transfer.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "recording_window.h"
#include "tmpfs_mount.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

using test::holdsFilePattern;

class DownloadTest : public test::CoreTest {
 protected:
  // Runs a whole confirmed download into the save folder as the windows
  // would; 1 when it ends in 下载完成, else 0.
  int download(const std::string& address, const std::string& fileName, std::int64_t announced, bool openAfter,
               const std::string& into = "") {
    saveFolder = (into.empty() ? folder("save") : into);
    downloadFileName = (fileName);
    (void)announced;  // the transfer finds the size itself
    EXPECT_TRUE(test::runDownload(downloadOptions, *window, saveFolder, downloadFileName, address, openAfter));
    return window->status() == texts().statusDownloaded ? 1 : 0;
  }
};

TEST_F(DownloadTest, CompleteDownloadLandsUnderItsName) {
  const std::int64_t size = 3 * 1024 * 1024 + 123;
  sites->setFile("clip.mp4", size);
  downloadOptions.finishPause = std::chrono::milliseconds(50);
  EXPECT_EQ(download(fileUrl("clip.mp4"), g("晴天.mp4"), size, 1), 1);
  const fs::path target = dir / "save" / "晴天.mp4";
  EXPECT_TRUE(holdsFilePattern(target, size));
  EXPECT_TRUE(fs::is_empty(dir / "cache"));  // no temporary file left
  EXPECT_EQ(opened, std::vector<std::string>{g(target.string())});
  const auto statuses = window->statusTexts();
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[statuses.size() - 3], g("状态：正在移动文件"));
  EXPECT_EQ(statuses[statuses.size() - 2], g("状态：正在打开文件"));
  EXPECT_EQ(statuses.back(), g("状态：下载完成"));
  const auto log = window->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "ended:finished:" + g(target.string())), 1);  // the desktop is told
}

TEST_F(DownloadTest, UnknownSizeFinishesOnceAfterTheTransfer) {
  sites->setFile("clip.mp4", 200000);
  EXPECT_EQ(download(fileUrl("clip.mp4"), "a.mp4", -1, 0), 1);
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "a.mp4", 200000));
  const auto statuses = window->statusTexts();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), g("状态：下载完成")), 1);
  EXPECT_TRUE(opened.empty());
}

TEST_F(DownloadTest, FileNamesAreVisibleInsideTheFolderAndAChangedNameIsSaid) {
  // A name is never a path (0x80 is a one-byte character in code page 936,
  // so the title clean-up, which takes it as a lead byte, lets the "/" after
  // it through), never hidden, never longer than the file system takes, and
  // holds no control characters. Where the name had to change, the user is
  // told where the file went.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "歌";  // 450 bytes
  std::string longSaved;
  for (int i = 0; i < 65; ++i) longSaved += "歌";  // 195 bytes on disk, with ".mp4" inside the limit
  const struct {
    std::string name;
    std::string savedAs;  // UTF-8
    bool told;
  } cases[] = {
      {std::string(300, 'n') + ".mp4", std::string(196, 'n') + ".mp4", true},
      {longName + ".mp4", longSaved + ".mp4", true},
      {"what?.mp4", "what?.mp4", false},
      {"€/€/x.mp4", "€.€.x.mp4", true},
      {"..", "未命名视频", true},
      {".mp4", "未命名视频.mp4", true},
      {"\t\x1b.mp4", "未命名视频.mp4", true},
      {"a\tb\nc.mp4", "a b c.mp4", true},
      {std::string("a\0/b.mp4", 9), "a", true},
  };
  sites->setFile("clip.mp4", 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.savedAs);
    fs::remove_all(dir / "save");
    fs::create_directories(dir / "save");
    freshWindow();
    opened.clear();
    EXPECT_EQ(download(fileUrl("clip.mp4"), c.name, 1000, true), 1);
    std::vector<fs::path> saved;
    for (const auto& e : fs::directory_iterator(dir / "save")) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(saved[0]));
    EXPECT_TRUE(holdsFilePattern(saved[0], 1000));
    EXPECT_EQ(saved[0].filename().string(), c.savedAs);
    EXPECT_EQ(opened, std::vector<std::string>{g(saved[0].string())});
    const auto boxes = window->boxes();
    if (c.told) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, g("文件名含有不能使用的字符或过长，已调整。文件已保存到：" + saved[0].string()));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(DownloadTest, FolderGoneAtTheFinishKeepsTheFile) {
  // The folder was fine when the download started and is gone when it ends:
  // the bytes go to the user's download folder, and the user is told where.
  // With no download folder either, the file stays put and the status says so.
  for (const bool downloadsThere : {true, false}) {
    SCOPED_TRACE(downloadsThere);
    freshWindow();
    fs::remove_all(dir / "Downloads");
    if (downloadsThere) fs::create_directories(dir / "Downloads");
    sites->setFile("clip.mp4", 1000);
    saveFolder = ((dir / "gone").string() + "/");
    downloadFileName = ("a.mp4");
    test::QueueRun run(downloadOptions, *window);
    const std::int64_t id = run.queue().add(fileUrl("clip.mp4"), g((dir / "gone").string() + "/"), "a.mp4");
    ASSERT_TRUE(run.waitEnd(id));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    if (downloadsThere) {
      EXPECT_TRUE(holdsFilePattern(dir / "Downloads" / "a.mp4", 1000));
      ASSERT_EQ(window->boxes().size(), 1u);
      EXPECT_EQ(window->boxes()[0].text,
                g("无法保存到所选目录，文件已保存到：") + (dir / "Downloads" / "a.mp4").string());
      EXPECT_EQ(window->status(), g("状态：下载完成"));
    } else {
      // Kept where it is, for 重新下载 or the next start to find.
      EXPECT_TRUE(holdsFilePattern(run.queue().tempPath(id), 1000));
      EXPECT_EQ(window->status(), g("状态：移动文件失败"));
      EXPECT_TRUE(window->boxes().empty());
    }
  }
}

TEST_F(DownloadTest, FailuresAreReportedAndNothingIsMoved) {
  sites->setFile("clip.mp4", 100000);
  sites->setFault("/files/forbidden", {.status = 403});
  sites->setFault("/files/short", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a few bytes"});
  sites->setFault("/files/cut", {.raw = "HTTP/1.1 200 OK\r\nContent-Len"});
  sites->route("", "/files/dropped", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000000, "video/mp4", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= 500000) return false;  // the connection drops half-way
      std::string chunk(100000, 'x');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  sites->route("", "/files/gzip", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string(1000, 'z'), "video/mp4");
  });
  sites->route("", "/files/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "file:///etc/passwd");
  });
  setConnectTo("refused.test::127.0.0.1:1," + sites->connectTo());
  const std::string addresses[] = {
      fileUrl("missing.mp4"), fileUrl("forbidden"),        fileUrl("short"),
      fileUrl("cut"),         fileUrl("dropped"),          fileUrl("gzip"),
      fileUrl("to-file"),     "http://refused.test/x.mp4", "",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    freshWindow();
    EXPECT_EQ(download(address, "a.mp4", 1000, 1), 0);
    EXPECT_EQ(window->status(), g("状态：下载失败"));
    ASSERT_EQ(window->boxes().size(), 1u);
    EXPECT_EQ(window->boxes()[0].text, g("下载失败"));
    EXPECT_EQ(window->boxes()[0].title, g("提示："));
    const auto log = window->log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ended:failed:a.mp4"), 1);
    EXPECT_TRUE(fs::is_empty(dir / "save"));
    EXPECT_TRUE(opened.empty());
  }
}

TEST_F(DownloadTest, FullCacheFolderFailsSaysWhyAndFreesTheBytes) {
  test::TmpfsMount cache(dir / "small-cache", "256k");
  if (!cache.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  SpecialFolders folders = specialFolders();
  folders.cache = cache.path().string() + "/zumelo/";
  setSpecialFolders(folders);
  sites->setFile("big.mp4", 1024 * 1024);
  EXPECT_EQ(download(fileUrl("big.mp4"), "big.mp4", 1024 * 1024, false), 0);
  EXPECT_EQ(window->status(), g("状态：下载失败"));
  ASSERT_EQ(window->boxes().size(), 1u);
  EXPECT_EQ(window->boxes()[0].text,
            g("下载失败：缓存文件夹所在磁盘空间不足，已删除未下载完的部分。缓存文件夹：") + folders.cache);
  // The partial bytes are gone, so the disk has its room back.
  EXPECT_TRUE(fs::is_empty(cache.path() / "zumelo"));
  EXPECT_TRUE(fs::is_empty(dir / "save"));
  // A file that fits still downloads there.
  sites->setFile("small.mp4", 10000);
  freshWindow();
  EXPECT_EQ(download(fileUrl("small.mp4"), "small.mp4", 10000, false), 1);
}

TEST_F(DownloadTest, TemporaryFilesAreTheProgramsOwnAndNoPlantedLinkIsFollowed) {
  // The cache folder is made where it is missing, for this user only.
  const fs::path cache = dir / "xdg-cache" / "zumelo";
  SpecialFolders folders = specialFolders();
  folders.cache = cache.string() + "/";
  setSpecialFolders(folders);
  EXPECT_EQ(tempFolder(), folders.cache);
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);

  // Links planted at every name the program creates, on this file system
  // and on another one (where the move fills a part file beside the target).
  test::TmpfsMount other(dir / "other", "16m");
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "precious";
  sites->setFile("clip.mp4", 300000);
  sites->setFile("cut.mp4", 300000);
  for (const fs::path& save : {dir / "save", other.path()}) {
    if (save == other.path() && !other.mounted()) continue;
    SCOPED_TRACE(save.string());
    freshWindow();
    test::QueueRun run(downloadOptions, *window);
    std::int64_t next = 1;
    for (const DownloadRecord& r : run.queue().snapshot()) next = std::max(next, r.id + 1);
    const std::string target = g((save / "clip.mp4").string());
    for (const std::string& planted :
         {run.queue().tempPath(next), run.queue().tempPath(next + 1),
          movePartPath(target, "-" + std::to_string(next)),
          (save / (".zumelo-probe-" + std::to_string(::getpid()))).string()}) {
      fs::remove(planted);
      fs::create_symlink(victim, planted);
    }
    const std::string saveTo = g(save.string() + "/");
    const auto done = run.waitEnd(run.queue().add(fileUrl("clip.mp4"), saveTo, "clip.mp4"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->phase, JobPhase::finished);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(save / "clip.mp4")));
    EXPECT_TRUE(holdsFilePattern(save / "clip.mp4", 300000));
    // A failed download keeps its bytes in a file of its own, not through the link.
    sites->setFileFaults("cut.mp4", {.dropAt = {1000, 2000, 3000, 4000, 5000, 6000}});
    const auto failed = run.waitEnd(run.queue().add(fileUrl("cut.mp4"), saveTo, "cut.mp4"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->phase, JobPhase::failed);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run.queue().tempPath(next + 1))));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    EXPECT_EQ(fs::file_size(victim), 8u);
  }

  // A cache folder that is a link to somewhere else is not used.
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", dir / "linked-cache");
  folders.cache = (dir / "linked-cache").string() + "/";
  setSpecialFolders(folders);
  EXPECT_EQ(tempFolder(), "");
  freshWindow();
  EXPECT_EQ(download(fileUrl("clip.mp4"), "again.mp4", 300000, false), 0);
  EXPECT_EQ(window->status(), g("状态：下载失败"));
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A file host whose HEAD answer names one size and whose GET sends another,
// slowly, so that the progress measurement sees the file pass the announced
// size while the transfer still runs.
void serveLiar(fake::FakeSites& sites, std::int64_t headSize, std::int64_t getSize) {
  sites.route("", "/files/liar", [=](const httplib::Request& req, httplib::Response& res) {
    const std::int64_t size = req.method == "HEAD" ? headSize : getSize;
    res.set_content_provider(static_cast<std::size_t>(size), "video/mp4",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::string piece(std::min<std::size_t>(length, 32 * 1024), '\0');
                               for (std::size_t i = 0; i < piece.size(); ++i) {
                                 piece[i] = fake::FakeSites::fileByte(static_cast<std::int64_t>(offset + i));
                               }
                               return sink.write(piece.data(), piece.size());
                             });
  });
  sites.setFault("/files/liar", {.dripMs = 10, .dripBytes = 32 * 1024});
}

TEST_F(DownloadTest, FinishWaitsForTheTransferWhateverTheHeadSaid) {
  // The HEAD answer is smaller, then larger than what the GET delivers; the
  // folder is on this file system, then on another (a tmpfs, where the move
  // is a copy and a file moved too early stays cut short).
  test::TmpfsMount other(dir / "other", "64m");
  const struct {
    std::int64_t head, get;
    bool otherFileSystem;
  } cases[] = {
      {300 * 1024, 1200 * 1024, false},
      {300 * 1024, 1200 * 1024, true},
      {2000 * 1024, 700 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.head) + " announced, " + std::to_string(c.get) + " sent" +
                 (c.otherFileSystem ? ", other file system" : ""));
    if (c.otherFileSystem && !other.mounted()) {
      std::cout << "[  SKIPPED ] cannot mount a tmpfs here (needs root)\n";
      continue;
    }
    const fs::path folder = c.otherFileSystem ? other.path() : dir / "save";
    fs::remove(folder / "liar.mp4");
    freshWindow();
    serveLiar(*sites, c.head, c.get);
    saveFolder = (folder.string() + "/");
    downloadFileName = ("liar.mp4");
    ASSERT_TRUE(test::runDownload(downloadOptions, *window, saveFolder, downloadFileName, fileUrl("liar"), true));
    EXPECT_TRUE(holdsFilePattern(folder / "liar.mp4", c.get));
    EXPECT_EQ(window->status(), g("状态：下载完成"));
    const auto statuses = window->statusTexts();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), g("状态：正在移动文件")), 1);
    for (const std::string& st : statuses) EXPECT_NE(st, g("状态：正在下载  100%")) << "100% shown mid-transfer";
    EXPECT_EQ(window->progress(), 100);
    // Opened once, and only after the whole file was in place.
    EXPECT_EQ(opened.size(), 1u);
    opened.clear();
  }
}

TEST_F(DownloadTest, YesToReplaceKeepsTheOldFileUntilTheNewOneIsWhole) {
  test::TmpfsMount other(dir / "other", "64m");
  sites->setFile("new.mp4", 500000);
  sites->setFault("/files/broken", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 500000\r\n\r\nonly this"});
  const struct {
    std::string file;
    bool otherFileSystem, succeeds;
  } cases[] = {
      {"broken", false, false},
      {"new.mp4", false, true},
      {"new.mp4", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.otherFileSystem ? " on another file system" : ""));
    if (c.otherFileSystem && !other.mounted()) continue;
    const fs::path folder = c.otherFileSystem ? other.path() : dir / "save";
    std::ofstream(folder / "song.mp4", std::ios::trunc) << "the user's own copy";
    freshWindow();
    saveFolder = (folder.string() + "/");
    downloadFileName = ("song.mp4");
    // Yes to "文件已存在"
    ASSERT_TRUE(test::runDownload(downloadOptions, *window, saveFolder, downloadFileName, fileUrl(c.file), false, true));
    if (c.succeeds) {
      EXPECT_TRUE(holdsFilePattern(folder / "song.mp4", 500000));
      EXPECT_EQ(window->status(), g("状态：下载完成"));
    } else {
      std::ifstream in(folder / "song.mp4");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own copy");
      EXPECT_EQ(window->status(), g("状态：下载失败"));
    }
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) entries += e.path().filename() != "lost+found";
    EXPECT_EQ(entries, 1u);  // no second copy, no leftover part file
  }
}

}  // namespace
}  // namespace zumelo
