#include <gtest/gtest.h>

#include <fstream>

#include "app/download_command.h"
#include "app/event_pump.h"
#include "app/folder_file.h"
#include "app/play_command.h"
#include "app/texts.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "net/size_probe.h"
#include "platform/opener.h"
#include "recording_window.h"
#include "sites/flvcd.h"
#include "sites/site_texts.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using test::g;

// Plays and downloads rows of a recorded list against the fake sites.
class PlayDownloadTest : public test::CoreTest {
 protected:
  // Answers /parse.php with `body`.
  void parseAnswers(const std::string& body) {
    sites->route("www.flvcd.com", "/parse.php",
                 [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
  }
};

TEST_F(PlayDownloadTest, PlayYinyuetaiSendsThePageAddressUnencoded) {
  selectRow("T", "http://v.yinyuetai.com/video/5?a=1&b=2", siteTexts().sourceYinyuetai);
  playSelectedRow(*ctx);
  const auto reqs = sites->requestsTo("/parse.php");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "www.flvcd.com");
  EXPECT_EQ(reqs[0].target, "/parse.php?format=&kw=http://v.yinyuetai.com/video/5?a=1&b=2&sbt=%BF%AA%CA%BCGO%21");
  EXPECT_EQ(opened, std::vector<std::string>{fileUrl("5?a=1&b=2.mp4")});
  EXPECT_EQ(ctx->state.text(Text::videoAddress), fileUrl("5?a=1&b=2.mp4"));
  EXPECT_EQ(window->log().front(), "loading:show");
  EXPECT_EQ(window->log().back(), "loading:close");
}

TEST_F(PlayDownloadTest, FirstAddressOfTheParsePage) {
  struct Case {
    const char* name;
    std::string page, expected;
  } cases[] = {
      {"first of three", "<input name=\"inf\" value=\"http://a/1|http://a/2|http://a/3|\">", "http://a/1"},
      {"marker in capitals", "<INPUT NAME=\"INF\" VALUE=\"http://a/1|\">", "http://a/1"},
      {"no bar runs on", "<x inf\" value=\"http://a/1\"><y>|z", "http://a/1\"><y>"},
      {"no bar at all", "<x inf\" value=\"http://a/1\">", ""},
      {"no marker", "<html>nothing</html>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flvcdFirstAddress(c.page), c.expected);
  }
}

TEST_F(PlayDownloadTest, FailedResolutionClearsTheAddressAndSaysSo) {
  selectRow("T", "http://v.yinyuetai.com/video/6", siteTexts().sourceYinyuetai);
  playSelectedRow(*ctx);
  ASSERT_EQ(opened.size(), 1u);
  parseAnswers("<html>no video here</html>");
  playSelectedRow(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), "");
  EXPECT_EQ(opened.size(), 1u);
  const auto boxes = window->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("解析失败，请重试"));
  EXPECT_EQ(boxes[0].title, g("温馨提示："));
  const auto log = window->log();
  EXPECT_EQ(log[log.size() - 2], "loading:close");  // the notice closes before the message
}

TEST_F(PlayDownloadTest, AddressesThatAreNotWebAddressesAreNeverOpened) {
  parseAnswers("<input name=\"inf\" value=\"file:///etc/passwd|\">");
  selectRow("T", "http://v.yinyuetai.com/video/7", siteTexts().sourceYinyuetai);
  playSelectedRow(*ctx);
  selectRow("T", "javascript:alert(1)", siteTexts().sourceIqiyi);
  playSelectedRow(*ctx);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(window->boxes().size(), 2u);
}

TEST_F(PlayDownloadTest, PlayIqiyiOpensThePageWithoutRequests) {
  selectRow("T", "http://www.iqiyi.com/v_1.html", siteTexts().sourceIqiyi);
  playSelectedRow(*ctx);
  selectRow("T", "http://www.pps.tv/w_2.html", "PPS");
  playSelectedRow(*ctx);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://www.iqiyi.com/v_1.html", "http://www.pps.tv/w_2.html"}));
  EXPECT_TRUE(sites->requests().empty());
}

TEST_F(PlayDownloadTest, NothingWithoutSelectionAddressOrKnownSource) {
  window->insertRow();
  window->selected = -1;
  playSelectedRow(*ctx);
  downloadCommand(*ctx);
  selectRow("T", "", siteTexts().sourceYinyuetai);
  playSelectedRow(*ctx);
  selectRow("T", "http://v.yinyuetai.com/video/1", g("音悦台"));  // 悦, not 悅
  playSelectedRow(*ctx);
  downloadCommand(*ctx);
  EXPECT_TRUE(window->log().empty());
  EXPECT_TRUE(sites->requests().empty());
}

TEST_F(PlayDownloadTest, DownloadYinyuetaiAndPpsByOneRequest) {
  selectRow("A/B?", "http://v.yinyuetai.com/video/9", siteTexts().sourceYinyuetai);
  downloadCommand(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), fileUrl("9.mp4"));
  EXPECT_EQ(ctx->state.text(Text::downloadFileName), "A/B?.mp4");  // the title unchanged
  EXPECT_EQ(ctx->state.resolvedSize.load(), 3 * 1024 * 1024 + 12345);
  EXPECT_EQ(window->log().back(), "downloadWindow:open");

  // The window open and waiting holds nothing up: a play goes ahead, and
  // so does another download (whose window comes to the front).
  selectRow("P", "http://www.pps.tv/v_10.html", "PPS");
  playSelectedRow(*ctx);
  EXPECT_EQ(opened, std::vector<std::string>{"http://www.pps.tv/v_10.html"});
  downloadCommand(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), fileUrl("10.flv"));
  EXPECT_EQ(ctx->state.text(Text::downloadFileName), "P.flv");
  EXPECT_EQ(sites->requestsTo("/parse.php").size(), 2u);
  EXPECT_EQ(sites->requestsTo("/downparse.php").size(), 0u);
  // The probe: a HEAD request with the three headers.
  const auto heads = sites->requestsTo("/files/");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].method, "HEAD");
  // Exactly the three header lines beside Host: nothing libcurl would add.
  std::vector<std::pair<std::string, std::string>> lines = heads[0].headerLines;
  std::erase_if(lines, [](const auto& line) { return line.first == "Host"; });
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                       {"User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"},
                       {"Accept-Language", "zh-cn"},
                       {"Connection", "Keep-Alive"}}));
}

TEST_F(PlayDownloadTest, DownloadIqiyiRunsTheFiveRequestChain) {
  selectRow("Q", "http://www.iqiyi.com/v_31.html", siteTexts().sourceIqiyi);
  downloadCommand(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), fileUrl("31.flv"));
  EXPECT_EQ(ctx->state.text(Text::downloadFileName), "Q.flv");
  std::vector<std::string> chain;
  for (const auto& r : sites->requests()) {
    if (r.method == "GET") chain.push_back(r.host + r.target);
  }
  EXPECT_EQ(chain, (std::vector<std::string>{
                       "www.flvcd.com/parse.php?format=&kw=http://www.iqiyi.com/v_31.html&sbt=%BF%AA%CA%BCGO%21",
                       "vip.flvcd.com/downparse.php?t=0&name=v31&url=http://www.iqiyi.com/v_31.html&tsn=t31&msKey=k31"
                       "&passport=",
                       "vip.flvcd.com/step3.php?id=31",
                       "www.flvcd.com/diy/31.htm",
                       "www.flvcd.com/final.php?id=31",
                   }));
}

TEST_F(PlayDownloadTest, BrokenChainRunsToItsEndAndFails) {
  // The download-parse page has no send(" ... "): the third request has an
  // empty address and fails, and every later step still runs.
  sites->route("vip.flvcd.com", "/downparse.php",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("nothing", "text/html"); });
  selectRow("Q", "http://www.iqiyi.com/v_32.html", siteTexts().sourceIqiyi);
  downloadCommand(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), "");
  EXPECT_EQ(ctx->state.resolvedSize.load(), -1);  // shown as 未知大小
  EXPECT_EQ(ctx->state.text(Text::downloadFileName), "Q.flv");
  EXPECT_EQ(sites->requestsTo("/diy/.htm").size(), 1u);  // the script page with an empty id
  ASSERT_EQ(window->boxes().size(), 1u);
  EXPECT_EQ(window->boxes()[0].text, g("解析失败，请重试"));
  for (const auto& entry : window->log()) EXPECT_NE(entry, "downloadWindow:open");
}

TEST_F(PlayDownloadTest, SizeProbeResults) {
  sites->setFile("five.mp4", 5000000);
  sites->setFile("empty.mp4", 0);
  sites->setFile("huge.mp4", 5LL * 1024 * 1024 * 1024);
  sites->route("files.test", "/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "ftp://elsewhere/file");
  });
  sites->route("files.test", "/redirect-ok", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", fileUrl("five.mp4"));
  });
  sites->route("files.test", "/no-length", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
      sink.done();
      return true;
    });
  });
  struct Case {
    std::string address;
    std::int64_t expected;
  } cases[] = {
      {fileUrl("five.mp4"), 5000000},
      {fileUrl("empty.mp4"), 0},
      {fileUrl("huge.mp4"), 5LL * 1024 * 1024 * 1024},
      {"http://files.test/no-length", 0},
      {fileUrl("missing.mp4"), -1},
      {"http://files.test/moved", -1},
      {"http://files.test/redirect-ok", 5000000},
      {"", -1},
      {"file:///etc/passwd", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(probeDownloadSize(c.address), c.expected);
  }
}

TEST_F(PlayDownloadTest, SizeProbeGivesUpOnSilence) {
  setProbeTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
  sites->setFault("/files/", {.silent = true});
  EXPECT_EQ(probeDownloadSize(fileUrl("x.mp4")), -1);
  setProbeTimeouts({});
}

TEST_F(PlayDownloadTest, UnknownSizeStillOpensTheWindow) {
  sites->route("www.flvcd.com", "/parse.php", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("<input name=\"inf\" value=\"http://files.test/gone|\">", "text/html");
  });
  selectRow("T", "http://v.yinyuetai.com/video/1", siteTexts().sourceYinyuetai);
  downloadCommand(*ctx);
  EXPECT_EQ(ctx->state.text(Text::videoAddress), "http://files.test/gone");
  EXPECT_EQ(ctx->state.resolvedSize.load(), -1);  // shown as 未知大小
  EXPECT_EQ(window->log().back(), "downloadWindow:open");
}

TEST_F(PlayDownloadTest, SecondCommandDuringASlowResolutionIsNotTaken) {
  // The first 下载 is still resolving when the user picks another row and
  // chooses 下载 (or plays it): only the first command goes on, under its
  // own row's name.
  sites->setFault("/parse.php", {.delayMs = 600});
  selectRow("First", "http://v.yinyuetai.com/video/1", siteTexts().sourceYinyuetai);
  std::thread first([&] { downloadCommand(*ctx); });
  ASSERT_TRUE(test::waitUntil([&] { return !sites->requestsTo("/parse.php").empty(); }));
  selectRow("Second", "http://v.yinyuetai.com/video/2", siteTexts().sourceYinyuetai);
  downloadCommand(*ctx);
  playSelectedRow(*ctx);
  first.join();
  EXPECT_EQ(sites->requestsTo("/parse.php").size(), 1u);
  EXPECT_EQ(ctx->state.text(Text::downloadFileName), "First.mp4");
  EXPECT_EQ(ctx->state.text(Text::videoAddress), fileUrl("1.mp4"));
  EXPECT_TRUE(opened.empty());
  const auto log = window->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "downloadWindow:open"), 1);
  // Neither was dropped without a word: the notice said each must wait.
  EXPECT_EQ(std::count(log.begin(), log.end(), "loadingNote:" + texts().busyResolving), 2);
}

TEST_F(PlayDownloadTest, SeveralRowsResolveInTurnAndGoIntoTheListAfterOneQuestion) {
  selectRow("Song", "http://v.yinyuetai.com/video/21", siteTexts().sourceYinyuetai);
  selectRow("Bad", "http://v.yinyuetai.com/video/404", siteTexts().sourceYinyuetai);
  selectRow("Song", "http://v.yinyuetai.com/video/23", siteTexts().sourceYinyuetai);
  selectRow("Other", "http://www.pps.tv/v_24.html", "PPS");
  window->selectedMany = {0, 1, 2, 3};
  sites->setFault("/parse.php?format=&kw=http://v.yinyuetai.com/video/404", {.status = 404});
  sites->setFile("24.flv", 3 * 1024 * 1024 + 12345);
  // The folder the download window would propose holds a "Song.mp4".
  writeFolderFile(folder("save"));
  std::ofstream(dir / "save" / "Song.mp4") << "the user's own";
  window->answer = BoxAnswer::yes;
  test::QueueRun run(*ctx, *window);
  ctx->downloads = std::shared_ptr<DownloadQueue>(&run.queue(), [](DownloadQueue*) {});
  downloadCommand(*ctx);

  // Each in turn, saying which of how many.
  std::vector<std::string> notes;
  for (const std::string& line : window->log()) {
    if (line.rfind("loadingNote:", 0) == 0) notes.push_back(line.substr(12));
  }
  EXPECT_EQ(notes, (std::vector<std::string>{g("正在解析 1/4"), g("正在解析 2/4"), g("正在解析 3/4"), g("正在解析 4/4")}));
  // One question naming the count and the folder; one message naming the failed row.
  const auto boxes = window->boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, g("确定要下载选中的 3 个视频吗？\n保存到：") + folder("save"));
  EXPECT_EQ(boxes[0].buttons, BoxButtons::yesNo);
  EXPECT_EQ(boxes[1].text, g("以下视频解析失败，没有加入下载列表：\nBad"));

  // All three in the list with numbered names where a file or another
  // download has the name; none replaces anything.
  const auto list = run.queue().snapshot();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].fileName, "Song (2).mp4");
  EXPECT_EQ(list[1].fileName, "Song (3).mp4");
  EXPECT_EQ(list[2].fileName, "Other.flv");
  for (const DownloadRecord& r : list) {
    EXPECT_FALSE(r.replace);
    EXPECT_EQ(r.folder, folder("save"));
    ASSERT_TRUE(run.waitEnd(r.id));
  }
  for (const char* name : {"Song (2).mp4", "Song (3).mp4", "Other.flv"}) {
    EXPECT_TRUE(test::holdsFilePattern(dir / "save" / name, 3 * 1024 * 1024 + 12345)) << name;
  }
  std::ifstream in(dir / "save" / "Song.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");

  // 否 adds nothing.
  freshWindow();
  window->selectedMany = {0, 2};
  for (int i = 0; i < 4; ++i) window->insertRow();
  window->setCellText(0, 3, "http://v.yinyuetai.com/video/21");
  window->setCellText(0, 4, siteTexts().sourceYinyuetai);
  window->setCellText(2, 3, "http://v.yinyuetai.com/video/23");
  window->setCellText(2, 4, siteTexts().sourceYinyuetai);
  window->answer = BoxAnswer::no;
  downloadCommand(*ctx);
  EXPECT_EQ(window->boxes().size(), 1u);
  EXPECT_EQ(run.queue().snapshot().size(), 3u);
  ctx->downloads.reset();
}

}  // namespace
}  // namespace zumelo
