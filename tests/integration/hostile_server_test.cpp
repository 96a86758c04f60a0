// Servers that answer late, drip, lie about their page count or cut their
// pages short: every search and request ends as it should, in bounded time,
// with nothing of an older search in the list and no thread or socket left.
#include <gtest/gtest.h>

#include "core/words/texts.h"
#include "core_fixture.h"
#include "gate.h"
#include "gbk.h"
#include "net/http.h"
#include "pages.h"
#include "platform/clock.h"
#include "platform/opener.h"
#include "process_counts.h"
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
    lookInterval = 500ms;
    saved = httpTimeouts();
    // The session's clock stands still unless a test moves it: no search
    // here times out by the machine's slowness.
    SessionOptions o = sessionOptions();
    o.clock = clock;
    startSession(o);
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

  void setHits(const std::string& site, const std::string& keyword, int n, const std::string& prefix) {
    if (site == "yinyuetai") {
      sites->setYinyuetaiHits(keyword, hits(n, prefix));
    } else {
      sites->setIqiyiHits(keyword, hits(n, prefix));
    }
  }
  // Everything the searches and requests started has ended and let go.
  void expectNothingLeft(std::chrono::milliseconds within) {
    EXPECT_TRUE(test::waitUntil([&] { return test::threadCount() <= baseThreads; }, within))
        << test::threadCount() << " threads, " << baseThreads << " before";
    EXPECT_TRUE(test::waitUntil([&] { return test::socketCount() <= baseSockets; }, within))
        << test::socketCount() << " sockets, " << baseSockets << " before";
  }
  // Moves the clock a look at a time, each time the search waits on it
  // with no request under way, until the search has ended.
  void driveUntilEnded(JobId search) {
    while (!events.searchEnded(search, std::chrono::milliseconds(1))) {
      if (clock->waiting() > 0 && !session->searchFetching(search)) clock->advance(lookInterval);
    }
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  HttpTimeouts saved;
  int baseThreads = 0;
  int baseSockets = 0;
};

TEST_F(HostileServerTest, NewerSearchListsOnlyItsOwnHitsWhenTheOlderPageComesFirst) {
  for (const std::string site : {"yinyuetai", "iqiyi"}) {
    SCOPED_TRACE(site);
    const std::string firstPage = site == "yinyuetai" ? "/mv" : "/so/q_old_ctg_音乐_t_0_page_1_p_1_qc_0_rd_";
    const std::string newPage = site == "yinyuetai" ? "/mv" : "/so/q_new_ctg_音乐_t_0_page_1_p_1_qc_0_rd_";
    const std::string host = site == "yinyuetai" ? "so.yinyuetai.com" : "so.iqiyi.com";
    // The older page arrives while the newer search still waits for its own.
    test::Gate older, newer;
    std::atomic<bool> olderAnswered{false};
    const auto answer = [&](const std::string& keyword, httplib::Response& res) {
      const auto h = keyword == "old" ? hits(5, "Old") : hits(2, "New");
      res.set_content(site == "yinyuetai" ? fake::yinyuetaiResultPage(h, static_cast<int>(h.size()), 0)
                                          : fake::iqiyiResultPage(h),
                      "text/html");
    };
    sites->route(host, firstPage, [&](const httplib::Request& req, httplib::Response& res) {
      const bool old = site == "iqiyi" || req.get_param_value("keyword") == "old";
      old ? older.pass() : newer.pass();
      answer(old ? "old" : "new", res);
      if (old) olderAnswered = true;
    });
    if (newPage != firstPage) {
      sites->route(host, newPage, [&](const httplib::Request&, httplib::Response& res) {
        newer.pass();
        answer("new", res);
      });
    }
    const JobId oldSearch = session->search(site, "old");
    older.waitForArrivals(1);
    const JobId newSearch = session->search(site, "new");
    newer.waitForArrivals(1);
    older.open();
    ASSERT_TRUE(test::waitUntil([&] { return olderAnswered.load(); }));
    newer.open();
    ASSERT_TRUE(events.searchEnded(newSearch));
    const auto found = events.hits(newSearch);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "New 1");
    EXPECT_EQ(found[1].title, "New 2");
    EXPECT_TRUE(events.hits(oldSearch).empty());
    EXPECT_EQ(events.ends(oldSearch).at(0).how, SearchEnding::replaced);
    EXPECT_EQ(session->expectedHits(newSearch), 2);
    EXPECT_EQ(events.retries(newSearch), 0);
    sites->route(host, firstPage, nullptr);
    sites->route(host, newPage, nullptr);
  }
  expectNothingLeft(10s);
}

TEST_F(HostileServerTest, LatePageOfAnEarlierAttemptStillEndsTheRetry) {
  // The first answer comes during the second attempt, whose own answer
  // would come far later: it ends the second attempt's wait at once.
  test::Gate first, later;
  std::atomic<int> served{0};
  sites->route("so.iqiyi.com", "/so/q_love_ctg_音乐_t_0_page_1_p_1_qc_0_rd_",
               [&](const httplib::Request&, httplib::Response& res) {
                 ++served == 1 ? first.pass() : later.pass();
                 res.set_content(fake::iqiyiResultPage({{"T", "03:20", "http://www.iqiyi.com/v_1.html"}}), "text/html");
               });
  const JobId id = session->search("iqiyi", "love");
  first.waitForArrivals(1);
  while (clock->begun() < 1) std::this_thread::yield();
  clock->advance(lookInterval * 4);
  while (clock->begun() < 2) std::this_thread::yield();
  clock->advance(lookInterval);  // the first attempt times out; the second starts
  later.waitForArrivals(1);
  while (clock->begun() < 3) std::this_thread::yield();
  first.open();
  ASSERT_TRUE(events.searchEnded(id));
  EXPECT_EQ(events.retries(id), 1);
  EXPECT_EQ(events.hits(id).size(), 1u);
  EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::done);
  later.open();
}

TEST_F(HostileServerTest, ReplacedSearchesLeaveNothingRunningAgainstADrippingServer) {
  // A page that comes a byte every 50 ms is never silent; three searches in
  // a row against it leave nothing behind once a fast one replaces them,
  // long before any time limit of the requests.
  sites->setYinyuetaiHits("drip", hits(40, "Drip"));
  sites->setFault("/mv?keyword=drip", {.dripMs = 50});
  sites->setYinyuetaiHits("fast", hits(1, "Fast"));
  for (std::size_t i = 1; i <= 3; ++i) {
    session->search("yinyuetai", "drip");
    ASSERT_TRUE(test::waitUntil([&] { return sites->requestsTo("/mv?keyword=drip").size() >= i; }));
  }
  EXPECT_GT(test::threadCount(), baseThreads);
  const JobId fast = searchAndWait("yinyuetai", "fast");
  EXPECT_EQ(events.hits(fast).size(), 1u);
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
  const auto played = events.resolution(
      session->play(hit("T", "http://v.yinyuetai.com/video/1", "yinyuetai", "音悅台")));
  ASSERT_TRUE(played);
  EXPECT_EQ(played->played, "");
  EXPECT_TRUE(openedTargets().empty());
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
    const JobId id = searchAndWait("yinyuetai", "bomb", 60s);
    EXPECT_EQ(sites->requestsTo("/mv").size(), 1 + c.pagesRead);
    EXPECT_EQ(events.hits(id).size(), 2 * c.pagesRead);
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
  const JobId gap = searchAndWait("yinyuetai", "gap");
  EXPECT_EQ(sites->requestsTo("/mv").size(), 1u + 4u);
  EXPECT_EQ(events.hits(gap).size(), 6u);
  EXPECT_EQ(events.ends(gap).at(0).hits, 6);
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
    sites->setFault("/mv", {.raw = cut.raw});
    const JobId id = session->search("yinyuetai", "cut");
    driveUntilEnded(id);
    EXPECT_TRUE(events.hits(id).empty());
    EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::failed);
  }
}

}  // namespace
}  // namespace zumelo
