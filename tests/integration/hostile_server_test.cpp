// Servers that answer late, drip, lie about their page count or cut their
// pages short: every search and request ends as it should, in bounded time,
// with nothing of an older search in the list and no thread or socket left.
#include <gtest/gtest.h>

#include "app/event_pump.h"
#include "app/play_command.h"
#include "app/search_command.h"
#include "app/search_job.h"
#include "app/texts.h"
#include "core_fixture.h"
#include "gbk.h"
#include "net/http.h"
#include "platform/opener.h"
#include "process_counts.h"
#include "recording_window.h"
#include "sites/site_texts.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using test::g;
using namespace std::chrono_literals;

using test::hits;

class HostileServerTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ctx->lookInterval = 500ms;
    saved = httpTimeouts();
    // One request against the server, so that its own threads are up before
    // the baseline is taken.
    fetchText("http://warm.test/");
    baseThreads = test::threadCount();
    baseSockets = test::socketCount();
  }
  void TearDown() override {
    setHttpTimeouts(saved);
    CoreTest::TearDown();
  }

  void useEngine(Engine engine) {
    window->yinyuetai = engine == Engine::yinyuetai;
    window->iqiyi = engine == Engine::iqiyi;
  }
  void setHits(Engine engine, const std::string& keyword, int n, const std::string& prefix) {
    if (engine == Engine::yinyuetai) {
      sites->setYinyuetaiHits(keyword, hits(n, prefix));
    } else {
      sites->setIqiyiHits(keyword, hits(n, prefix));
    }
  }
  static std::string firstPagePrefix(Engine engine, const std::string& keyword) {
    return engine == Engine::yinyuetai ? "/mv?keyword=" + keyword : "/so/q_" + keyword;
  }
  void startSearch(const std::string& keyword) {
    window->keyword = keyword;
    searchCommand(ctx);
  }
  // Everything the searches and requests started has ended and let go.
  void expectNothingLeft(std::chrono::milliseconds within) {
    EXPECT_TRUE(test::waitUntil([&] { return test::threadCount() <= baseThreads; }, within))
        << test::threadCount() << " threads, " << baseThreads << " before";
    EXPECT_TRUE(test::waitUntil([&] { return test::socketCount() <= baseSockets; }, within))
        << test::socketCount() << " sockets, " << baseSockets << " before";
  }

  HttpTimeouts saved;
  int baseThreads = 0;
  int baseSockets = 0;
};

TEST_F(HostileServerTest, NewerSearchListsOnlyItsOwnHitsWhenTheOlderPageComesFirst) {
  for (const Engine engine : {Engine::yinyuetai, Engine::iqiyi}) {
    SCOPED_TRACE(engine == Engine::yinyuetai ? "yinyuetai" : "iqiyi");
    sites->clearFaults();
    useEngine(engine);
    setHits(engine, "old", 5, "Old");
    setHits(engine, "new", 2, "New");
    // The older page would arrive while the newer search still waits for its own.
    sites->setFault(firstPagePrefix(engine, "old"), {.delayMs = 600});
    sites->setFault(firstPagePrefix(engine, "new"), {.delayMs = 1200});
    startSearch("old");
    std::this_thread::sleep_for(200ms);
    startSearch("new");
    ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
    std::this_thread::sleep_for(800ms);  // past the older answer: it must change nothing
    const auto rows = window->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "New 1");
    EXPECT_EQ(rows[1][1], "New 2");
    EXPECT_EQ(window->status(), g("状态：搜索完成（共2条结果）"));
    EXPECT_EQ(ctx->search->rowsExpected.load(), 2);
    EXPECT_EQ(ctx->search->retryCount.load(), 0);
  }
  expectNothingLeft(10s);
}

TEST_F(HostileServerTest, LatePageOfAnEarlierAttemptStillEndsTheRetry) {
  // Attempts last 5 x 200 ms. The first answer comes after 1.4 s, during the
  // second attempt, whose own answer (and the third's) would come far later.
  ctx->lookInterval = 200ms;
  std::atomic<int> served{0};
  sites->route("so.iqiyi.com", "/so/q_love_ctg_音乐_t_0_page_1_p_1_qc_0_rd_",
               [&](const httplib::Request&, httplib::Response& res) {
                 std::this_thread::sleep_for(++served == 1 ? 1400ms : 4000ms);
                 res.set_content(fake::iqiyiResultPage({{"T", "03:20", "http://www.iqiyi.com/v_1.html"}}), "text/html");
               });
  useEngine(Engine::iqiyi);
  startSearch("love");
  ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  EXPECT_EQ(ctx->search->retryCount.load(), 1);
  EXPECT_EQ(window->rows().size(), 1u);
  EXPECT_EQ(window->status(), g("状态：搜索完成（共1条结果）"));
}

TEST_F(HostileServerTest, ReplacedSearchesLeaveNothingRunningAgainstADrippingServer) {
  // A page that comes a byte every 50 ms is never silent; three searches in
  // a row against it leave nothing behind once a fast one replaces them,
  // long before any time limit of the requests.
  sites->setYinyuetaiHits("drip", hits(40, "Drip"));
  sites->setFault("/mv?keyword=drip", {.dripMs = 50});
  sites->setYinyuetaiHits("fast", hits(1, "Fast"));
  for (int i = 0; i < 3; ++i) {
    startSearch("drip");
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GT(test::threadCount(), baseThreads);
  startSearch("fast");
  ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  EXPECT_EQ(window->rows().size(), 1u);
  expectNothingLeft(10s);
}

TEST_F(HostileServerTest, DrippingPageAndParsingServiceEndAtTheOverallLimit) {
  setHttpTimeouts({.connect = 2000ms, .silence = 30000ms, .total = 1500ms});
  sites->setPage("pages.test", "/drip", std::string(2000, 'x'));
  sites->setFault("/drip", {.dripMs = 20});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetchText("http://pages.test/drip"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // Play against a dripping parsing service: a clear failure, then nothing left.
  sites->route("www.flvcd.com", "/parse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<input name=\"inf\" value=\"http://v.test/clip.mp4|\">" + std::string(2000, ' '), "text/html");
  });
  sites->setFault("/parse.php", {.dripMs = 20});
  selectRow("T", "http://v.yinyuetai.com/video/1", siteTexts().sourceYinyuetai);
  playSelectedRow(*ctx);
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(window->boxes().size(), 1u);
  EXPECT_EQ(window->boxes()[0].text, g("解析失败，请重试"));
  expectNothingLeft(10s);
}

TEST_F(HostileServerTest, EveryAnnouncedPageIsReadUpToTheCap) {
  const auto pageWith = [](const std::string& hitCount, const std::string& pageCount) {
    std::string body = "<p>找到<em class=\"c_3\">" + hitCount + "</em></p>";
    for (int i = 0; i < 2; ++i) {
      body += "<li id=\"x\"><a class=\"title mv_title\" title=\"T\">T</a><i id=\"parent_per_1\"></i>上传时间</li>";
    }
    return body + "<span class=\"separator\">共" + pageCount + "页</span>";
  };
  const struct {
    std::string hitCount;
    std::string pageCount;
    std::size_t pagesRead;  // after the first page
  } cases[] = {
      {"1,234", "3", 3},                // the hit count reads as 1: the page count still holds
      {"6", "1000000000", 100},         // a lying page count: a hundred pages at the most
      {"1000000000", "1000000000", 100},
      {"0", "5", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageCount + " pages, " + c.hitCount + " hits");
    sites->clearRequests();
    sites->setPage("so.yinyuetai.com", "/mv", pageWith(c.hitCount, c.pageCount));
    startSearch("bomb");
    ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }, 60s));
    EXPECT_EQ(sites->requestsTo("/mv").size(), 1 + c.pagesRead);
    EXPECT_EQ(window->rows().size(), 2 * c.pagesRead);
  }
  // A page that adds no hit does not end the list: the pages after it are
  // read all the same.
  sites->clearRequests();
  sites->setPage("so.yinyuetai.com", "/mv", "");
  sites->route("so.yinyuetai.com", "/mv", [](const httplib::Request& req, httplib::Response& res) {
    // Claims 4 pages of 2 for 8 hits; page 2 holds none.
    const int n = req.has_param("page") ? std::atoi(req.get_param_value("page").c_str()) : 1;
    res.set_content(fake::yinyuetaiResultPage(n != 2 ? hits(2, "P" + std::to_string(n)) : std::vector<fake::Hit>{}, 8, 4),
                    "text/html; charset=utf-8");
  });
  startSearch("gap");
  ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  EXPECT_EQ(sites->requestsTo("/mv").size(), 1u + 4u);
  EXPECT_EQ(window->rows().size(), 6u);
  EXPECT_EQ(window->status(), g("状态：搜索完成（共6条结果）"));
}

TEST_F(HostileServerTest, PageCutShortIsNoPage) {
  const std::string page = fake::yinyuetaiResultPage(hits(3, "Cut"), 3, 0);
  const struct {
    std::string name, raw;
  } cuts[] = {
      {"before its length",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size() + 100) + "\r\n\r\n" + page},
      {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + page},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    sites->setFault("/cut", {.raw = cut.raw});
    EXPECT_EQ(fetchUtf8Text("http://pages.test/cut"), "");
    // As a search's first page: no hit from it, three time-outs.
    ctx->lookInterval = 100ms;
    sites->setFault("/mv", {.raw = cut.raw});
    freshWindow();
    startSearch("cut");
    ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
    EXPECT_TRUE(window->rows().empty());
    EXPECT_EQ(window->status(), g("状态：搜索失败"));
  }
}

}  // namespace
}  // namespace zumelo
