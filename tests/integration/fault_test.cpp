// Bad servers and bad input, end to end through the core: the program says
// something clear, loses nothing, and neither crashes nor hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/download_command.h"
#include "app/folder_file.h"
#include "app/search_command.h"
#include "app/texts.h"
#include "core_fixture.h"
#include "gbk.h"
#include "net/size_probe.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "recording_pump.h"
#include "recording_window.h"
#include "sites/site_texts.h"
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
    ctx->lookInterval = std::chrono::seconds(2);
  }

  void searchPage(const std::string& body) {
    sites->setPage("so.yinyuetai.com", "/mv", body);
    window->keyword = "k";
    searchCommand(ctx);
    ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }, std::chrono::seconds(120)));
  }
};

TEST_F(FaultTest, HugeAndHostilePagesAreListedInTime) {
  // Fetching and converting 20 MB takes a while on a busy machine (and far
  // longer under the sanitizers). The page's arrival ends the wait at once,
  // so a long look interval costs nothing and no machine is too slow for it.
  ctx->lookInterval = std::chrono::minutes(1);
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
    freshWindow();
    searchPage(c.page);
    EXPECT_EQ(window->rows().size(), c.rows);
    EXPECT_EQ(window->status(), g("状态：搜索完成（共") + std::to_string(c.rows) + g("条结果）"));
  }
}

TEST_F(FaultTest, InvalidUtf8AndCharactersOutsideGbk) {
  searchPage("找到<em class=\"c_3\">2</em>" + item("bad\xff\xfe bytes", "1") + item("emoji 😀 ♫", "2"));
  const auto rows = window->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "bad?? bytes");
  EXPECT_EQ(rows[1][1], "emoji ? " + g("♫"));
}

TEST_F(FaultTest, TitlesWhoseSecondBytesLookLikeSeparatorsSurviveTheCleanUp) {
  searchPage("找到<em class=\"c_3\">1</em>" + item("乗億/x\\y", "1"));
  ASSERT_EQ(window->rows().size(), 1u);
  EXPECT_EQ(window->rows()[0][1], g("乗億") + ".x.y");
}

TEST_F(FaultTest, ReplyCutInsideItsHeadersIsNoPage) {
  ctx->lookInterval = std::chrono::milliseconds(100);  // three time-outs follow
  sites->setFault("/mv", {.raw = "HTTP/1.1 200 OK\r\nContent-Ty"});
  window->keyword = "k";
  searchCommand(ctx);
  ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  EXPECT_EQ(window->status(), g("状态：搜索失败"));
}

TEST_F(FaultTest, GarbageFromTheParsingServiceIsAFailedResolution) {
  sites->route("www.flvcd.com", "/parse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("\x00\xff<<inf\" value=\"\x01\x02", 14), "text/html");
  });
  selectRow("T", "http://v.yinyuetai.com/video/1", siteTexts().sourceYinyuetai);
  downloadCommand(*ctx);
  ASSERT_EQ(window->boxes().size(), 1u);
  EXPECT_EQ(window->boxes()[0].text, g("解析失败，请重试"));
  EXPECT_EQ(ctx->state.text(Text::videoAddress), "");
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

TEST_F(FaultTest, FolderFileWithZeroAndInvalidBytes) {
  const fs::path file = dir / "Documents" / "保存路径.txt";
  std::ofstream(file, std::ios::binary) << std::string("/tmp/a\0/b", 9);
  EXPECT_EQ(readFolderFile(), "/tmp/a");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "\xff\xfe\x81";
  EXPECT_EQ(readFolderFile(), "\xff\xfe\x81");
  // FF FE reads as one undefined pair, 81 as a lone lead byte: two replacement marks.
  EXPECT_EQ(gbkToUtf8(readFolderFile()), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zumelo
