// Bad servers and bad input, end to end through the core: the program says
// something clear, loses nothing, and neither crashes nor hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/downloads/folder_file.h"
#include "core/words/texts.h"
#include "core_fixture.h"
#include "gbk.h"
#include "net/size_probe.h"
#include "platform/folders.h"
#include "platform/clock.h"
#include "platform/opener.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

std::string item(const std::string& titleUtf8, const std::string& id) {
  return "<li id=\"m\"><a class=\"title mv_title\" title=\"" + titleUtf8 + "\">x</a><a class=\"c3\" title=\"S\">" +
         "</a><div id=\"parent_per_" + id + "\"></div><p>上传时间</p></li>\n";
}

class FaultTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Big pages take their time under the sanitizers; a page in time is
    // what these tests are about, not the time-outs.
    lookInterval = std::chrono::seconds(2);
  }

  // The titles of the hits a search of `body` lists, once it has ended.
  std::vector<std::string> searchPage(const std::string& body) {
    sites->setPage("so.yinyuetai.com", "/mv", body);
    startSession();
    const JobId id = searchAndWait("yinyuetai", "k", std::chrono::seconds(120));
    EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::done);
    std::vector<std::string> titles;
    for (const ResultRow& r : events.hits(id)) titles.push_back(r.title);
    return titles;
  }
};

TEST_F(FaultTest, HugeAndHostilePagesAreListedInTime) {
  // Fetching and converting 20 MB takes a while on a busy machine (and far
  // longer under the sanitizers). The page's arrival ends the wait at once,
  // so a long look interval costs nothing and no machine is too slow for it.
  lookInterval = std::chrono::minutes(1);
  std::string filler;
  while (filler.size() < 20u << 20) filler += "周杰伦的晴天和七里香<br>\n";
  std::string leftMarkers;
  for (int i = 0; i < 100000; ++i) leftMarkers += "<li id=";
  const struct {
    const char* name;
    std::string page;
    std::size_t rows;
  } cases[] = {
      {"20 MB between two hits", "找到<em class=\"c_3\">2</em>" + item("A", "1") + filler + item("B", "2"), 2},
      {"100 000 left markers and no right one", "找到<em class=\"c_3\">5</em>" + leftMarkers, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(searchPage(c.page).size(), c.rows);
  }
}

TEST_F(FaultTest, InvalidUtf8IsMarkedAndEveryCharacterKept) {
  const auto titles =
      searchPage("找到<em class=\"c_3\">2</em>" + item("bad\xff\xfe bytes", "1") + item("emoji 😀 ♫", "2"));
  ASSERT_EQ(titles.size(), 2u);
  // Bytes that are not UTF-8 are replacement marks; every character is kept.
  EXPECT_EQ(titles[0], "bad\uFFFD\uFFFD bytes");
  EXPECT_EQ(titles[1], "emoji 😀 ♫");
}

TEST_F(FaultTest, TitlesWhoseSecondBytesLookLikeSeparatorsSurviveTheCleanUp) {
  const auto titles = searchPage("找到<em class=\"c_3\">1</em>" + item("乗億/x\\y", "1"));
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], g("乗億") + ".x.y");
}

TEST_F(FaultTest, ReplyCutInsideItsHeadersIsNoPage) {
  // Three time-outs follow, on a clock the test moves.
  sites->setFault("/mv", {.raw = "HTTP/1.1 200 OK\r\nContent-Ty"});
  auto clock = std::make_shared<ManualClock>();
  SessionOptions o = sessionOptions();
  o.clock = clock;
  startSession(o);
  const JobId id = session->search("yinyuetai", "k");
  while (!events.searchEnded(id, std::chrono::milliseconds(1))) {
    if (clock->waiting() > 0 && !session->searchFetching(id)) clock->advance(lookInterval);
  }
  EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::failed);
  EXPECT_EQ(events.ends(id).at(0).cause, SearchFailure::siteUnreachable);
}

TEST_F(FaultTest, GarbageFromTheParsingServiceIsAFailedResolution) {
  sites->route("www.flvcd.com", "/parse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("\x00\xff<<inf\" value=\"\x01\x02", 14), "text/html");
  });
  startSession();
  const auto r = events.resolution(session->resolveForDownload(
      {hit("T", "http://v.yinyuetai.com/video/1", "yinyuetai", "音悅台")}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->resolved.empty());
  EXPECT_EQ(r->failed.size(), 1u);
}

TEST_F(FaultTest, HeadAnsweredWith405) {
  sites->route("files.test", "/only-get", [](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "HEAD") {
      res.status = 405;
      return;
    }
    res.set_content("data", "video/mp4");
  });
  EXPECT_EQ(probeDownloadSize("http://files.test/only-get"), -1);
}

TEST_F(FaultTest, FolderFileKeepsTheChineseCodePageByteForByte) {
  const fs::path file = dir / "Documents" / "保存路径.txt";
  const auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const struct {
    std::string folder, bytes;
  } cases[] = {
      // A folder GBK holds: its GBK bytes, without a terminator, as before.
      {"/home/u/音乐/", "/home/u/\xD2\xF4\xC0\xD6/"},
      // One with a character it does not hold: GB18030 four-byte form.
      {"/home/u/Música 🎵/", "/home/u/M\xA8\xB2sica \x94\x39\xC1\x39/"},
  };
  for (const auto& c : cases) {
    writeFolderFile(c.folder);
    EXPECT_EQ(bytes(), c.bytes) << c.folder;
    EXPECT_EQ(readFolderFile(), c.folder);
  }
}

TEST_F(FaultTest, FolderFileWithZeroAndInvalidBytes) {
  const fs::path file = dir / "Documents" / "保存路径.txt";
  std::ofstream(file, std::ios::binary) << std::string("/tmp/a\0/b", 9);
  EXPECT_EQ(readFolderFile(), "/tmp/a");
  // Read as GB18030: FF names nothing (a replacement mark), FE 81 is 䜩; a
  // lead byte cut off at the end is a replacement mark too.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "\xff\xfe\x81";
  EXPECT_EQ(readFolderFile(), "\xEF\xBF\xBD䜩");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "/a\x81";
  EXPECT_EQ(readFolderFile(), "/a\xEF\xBF\xBD");
}

TEST_F(FaultTest, AHomeWithoutItsFoldersKeepsTheFolderFileInTheHomeNotWhereTheProgramStarted) {
  // A home of just a folder: the documents and the desktop are the home.
  const fs::path bare = dir / "bare-home";
  const fs::path started = dir / "started-here";
  fs::create_directories(bare);
  fs::create_directories(started);
  const char* was = std::getenv("HOME");
  const std::string wasHome = was ? was : "";
  SpecialFolders found;
  std::string read;
  {
    test::InWorkingFolder in(started);
    ::setenv("HOME", bare.c_str(), 1);
    found = foldersFromEnvironment();
    ::setenv("HOME", wasHome.c_str(), 1);
    setSpecialFolders(found);
    writeFolderFile("/srv/videos/");
    read = readFolderFile();
  }
  EXPECT_EQ(found.documents, bare.string() + "/");
  EXPECT_EQ(found.desktop, bare.string() + "/");
  EXPECT_TRUE(fs::exists(bare / "保存路径.txt"));
  EXPECT_TRUE(fs::is_empty(started));
  EXPECT_EQ(read, "/srv/videos/");
  // No home at all: nowhere to keep it, and nothing made anywhere.
  setSpecialFolders({});
  {
    test::InWorkingFolder in(started);
    writeFolderFile("/srv/videos/");
  }
  EXPECT_TRUE(fs::is_empty(started));
}

}  // namespace
}  // namespace zumelo
