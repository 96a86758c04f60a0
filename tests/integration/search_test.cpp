#include <gtest/gtest.h>


#include <atomic>
#include <regex>
#include <thread>

#include "core/window/search_display.h"
#include "core_fixture.h"
#include "fake_sites.h"
#include "pages.h"
#include "gate.h"
#include "gbk.h"
#include "net/curl_handle.h"
#include "platform/clock.h"
#include "test_paths.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using test::g;
using test::hits;

class SearchTest : public test::CoreTest {
 protected:
  // A session whose waits run on a clock the test moves.
  void startWithManualClock() {
    SessionOptions o = sessionOptions();
    o.clock = clock;
    startSession(o);
  }
  // Lets the attempt that is waiting for its first page time out: the
  // fifth look, then the pause after it. `waits` is how many waits the
  // clock has seen before this attempt began.
  void timeOutAttempt(int waits) {
    while (clock->begun() < waits + 1) std::this_thread::yield();
    clock->advance(lookInterval * 4);
    while (clock->begun() < waits + 2) std::this_thread::yield();
    clock->advance(lookInterval);
  }
  // Moves the clock a look at a time, each time the search waits on it
  // with no request under way, until the search has ended: for searches
  // whose every request fails at once.
  void driveUntilEnded(JobId search) {
    while (!events.searchEnded(search, std::chrono::milliseconds(1))) {
      if (clock->waiting() > 0 && !session->searchFetching(search)) clock->advance(lookInterval);
    }
  }
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SearchTest, PagedYinyuetaiSearchListsEveryHitInOrder) {
  auto h = hits(7, "A<B>/C\\D");
  sites->setYinyuetaiHits("周杰伦", h, 3);  // pages of 3: 3 pages
  const JobId id = searchAndWait("yinyuetai", g("周杰伦"));
  const auto found = events.hits(id);
  ASSERT_EQ(found.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].title, g("A《B》.C.D ") + std::to_string(i + 1));
    EXPECT_EQ(found[i].detail, "Singer " + std::to_string(i + 1));
    EXPECT_EQ(found[i].pageAddress, "http://v.yinyuetai.com/video/" + std::to_string(1001 + i));
    EXPECT_EQ(found[i].source, g("音悅台"));
    EXPECT_EQ(found[i].site, "yinyuetai");
  }
  // The session keeps them: what a front end shows, it can ask for again.
  EXPECT_EQ(session->hits(id).size(), 7u);
  EXPECT_EQ(session->hit(id, 6)->title, found[6].title);
  EXPECT_FALSE(session->hit(id, 7));
  // The first page once for the wait, then pages 1, 2, 3 in order.
  const auto reqs = sites->requestsTo("/mv");
  std::vector<std::string> targets;
  for (const auto& r : reqs) targets.push_back(r.target);
  const std::string kw = "%E5%91%A8%E6%9D%B0%E4%BC%A6";
  EXPECT_EQ(targets, (std::vector<std::string>{"/mv?keyword=" + kw, "/mv?page=1&keyword=" + kw,
                                               "/mv?page=2&keyword=" + kw, "/mv?page=3&keyword=" + kw}));
  EXPECT_EQ(reqs[0].host, "so.yinyuetai.com");
  EXPECT_EQ(session->expectedHits(id), 7);
  const auto ends = events.ends(id);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].how, SearchEnding::done);
  EXPECT_EQ(ends[0].hits, 7);
}

TEST_F(SearchTest, EndingsWithoutHits) {
  const JobId none = searchAndWait("yinyuetai", "nothing-here");
  EXPECT_EQ(events.ends(none).at(0).how, SearchEnding::noResult);
  EXPECT_TRUE(events.hits(none).empty());
  const JobId iqiyiNone = searchAndWait("iqiyi", "none");
  EXPECT_EQ(events.ends(iqiyiNone).at(0).how, SearchEnding::noResult);
  sites->setIqiyiHits("empty", {});
  const JobId empty = searchAndWait("iqiyi", "empty");
  EXPECT_EQ(events.ends(empty).at(0).how, SearchEnding::done);
  EXPECT_EQ(events.ends(empty).at(0).hits, 0);
  EXPECT_EQ(session->expectedHits(empty), 0);
  // A site nobody registered is no search at all.
  EXPECT_EQ(session->search("nosuchsite", "x"), 0);
}

TEST_F(SearchTest, ThreeTimeOutsEndTheSearchOnTheSessionsClock) {
  sites->setFault("/mv", {.silent = true});
  startWithManualClock();
  const JobId id = session->search("yinyuetai", "love");
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    // Each attempt's request reaches the server, which never answers.
    ASSERT_TRUE(test::waitUntil([&] { return sites->requestsTo("/mv").size() >= attempt; }));
    timeOutAttempt(static_cast<int>(2 * (attempt - 1)));
  }
  ASSERT_TRUE(events.searchEnded(id));
  EXPECT_EQ(events.retries(id), 2);
  EXPECT_EQ(sites->requestsTo("/mv").size(), 3u);
  const SearchEnd end = events.ends(id).at(0);
  EXPECT_EQ(end.how, SearchEnding::failed);
  EXPECT_EQ(end.cause, SearchFailure::noAnswerInTime);
}

TEST_F(SearchTest, APageDuringTheLastPauseIsATimeOut) {
  // Looks at 0, 1, 2, 3 and 4 intervals; the page comes after the fifth
  // look, during the pause before the retry: that attempt times out, and
  // the retry lists the page.
  std::atomic<int> served{0};
  test::Gate gate;
  sites->route("so.yinyuetai.com", "/mv", [&](const httplib::Request&, httplib::Response& res) {
    if (++served == 1) gate.pass();
    res.set_content(fake::yinyuetaiResultPage(hits(1), 1, 0), "text/html");
  });
  startWithManualClock();
  const JobId id = session->search("yinyuetai", "love");
  gate.waitForArrivals(1);
  while (clock->begun() < 1) std::this_thread::yield();
  clock->advance(lookInterval * 4);  // the fifth look: nothing yet
  while (clock->begun() < 2) std::this_thread::yield();  // the pause after it
  gate.open();
  // The late page is in (its request is over) while the pause still runs.
  ASSERT_TRUE(test::waitUntil([&] { return !session->searchFetching(id); }));
  clock->advance(lookInterval);  // the pause ends: a retry, whose page comes at once
  ASSERT_TRUE(events.searchEnded(id));
  EXPECT_EQ(events.retries(id), 1);
  EXPECT_EQ(served.load(), 2);
  EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::done);
  EXPECT_EQ(events.hits(id).size(), 1u);
  session->end();
}

TEST_F(SearchTest, AFailedSearchSaysWhy) {
  // A site that cannot be reached at all, and one that answers late twice
  // and then in time.
  setConnectTo("::127.0.0.1:1");
  startWithManualClock();
  const JobId refused = session->search("iqiyi", "love");
  driveUntilEnded(refused);
  EXPECT_EQ(events.ends(refused).at(0).how, SearchEnding::failed);
  EXPECT_EQ(events.ends(refused).at(0).cause, SearchFailure::siteUnreachable);
  setConnectTo(sites->connectTo());

  test::Gate late;
  std::atomic<int> served{0};
  sites->route("so.iqiyi.com", "/so/q_love_ctg_音乐_t_0_page_1_p_1_qc_0_rd_",
               [&](const httplib::Request&, httplib::Response& res) {
                 if (++served <= 2) late.pass();
                 res.set_content(fake::iqiyiResultPage({{"T", "03:20", "http://www.iqiyi.com/v_1.html"}}), "text/html");
               });
  const int waits = clock->begun();
  const JobId slow = session->search("iqiyi", "love");
  late.waitForArrivals(1);
  timeOutAttempt(waits);
  late.waitForArrivals(2);
  timeOutAttempt(waits + 2);
  ASSERT_TRUE(events.searchEnded(slow));  // the third answer comes in time
  EXPECT_EQ(events.retries(slow), 2);
  EXPECT_EQ(events.ends(slow).at(0).how, SearchEnding::done);
  EXPECT_EQ(events.hits(slow).size(), 1u);
  late.open();
}

TEST_F(SearchTest, ItemWithoutIdAndOddHitCount) {
  const std::string page =
      "<p>找到<em class=\"c_3\">1,234</em></p><li id=\"x\"><a class=\"title mv_title\" "
      "title=\"T\">T</a>上传时间</li>";
  sites->setPage("so.yinyuetai.com", "/mv", page);
  const JobId id = searchAndWait("yinyuetai", "x");
  ASSERT_EQ(events.hits(id).size(), 1u);
  EXPECT_EQ(events.hits(id)[0].pageAddress, "http://v.yinyuetai.com/video/");
  EXPECT_EQ(session->expectedHits(id), 1);
  EXPECT_EQ(sites->requestsTo("/mv").size(), 1u);  // no page count: the first page only
}

TEST_F(SearchTest, AZeroByteInAPageIsOneCharacterAndTheHitsAfterItAreKept) {
  // Twelve hits, a zero byte after the sixth (between two rows, then
  // inside a title).
  for (const bool inTitle : {false, true}) {
    SCOPED_TRACE(inTitle ? "in a title" : "between rows");
    std::string page = fake::yinyuetaiResultPage(hits(12, "Hit"), 12, 0);
    if (inTitle) {
      page = std::regex_replace(page, std::regex("Hit 7"), std::string("Hit\0 7", 6));
    } else {
      const std::size_t seventh = page.find("<li id=\"mv_", page.find("</li>", page.find("Hit 6")));
      ASSERT_NE(seventh, std::string::npos);
      page.insert(seventh, 1, '\0');
    }
    sites->setPage("so.yinyuetai.com", "/mv", page);
    const JobId id = searchAndWait("yinyuetai", inTitle ? "b" : "a");
    ASSERT_EQ(events.hits(id).size(), 12u);
    EXPECT_EQ(events.hits(id)[11].title, "Hit 12");
    EXPECT_EQ(events.hits(id)[6].title, inTitle ? "Hit\uFFFD 7" : "Hit 7");
  }
}

TEST_F(SearchTest, IqiyiRowsAndSources) {
  sites->setIqiyiHits("爱", {{"One", "01:00", "http://www.iqiyi.com/v_1.html"},
                             {"Two", "02:00", "http://www.pps.tv/w_2.html?from_iqiyi=1"},
                             {"Three", "03:00", "http://www.iqiyi.com/v_3.html?FROM_IQIYI"},
                             {"Four", "04:00", "http://www.iqiyi.com/v_4.html"}});
  const JobId id = searchAndWait("iqiyi", g("爱"));
  const auto found = events.hits(id);
  ASSERT_EQ(found.size(), 4u);
  const std::string sources[] = {g("爱奇艺"), "PPS", g("爱奇艺"), g("爱奇艺")};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].source, sources[i]);
    EXPECT_EQ(found[i].site, "iqiyi");
  }
  EXPECT_EQ(found[1].detail, "02:00");
  EXPECT_EQ(found[1].pageAddress, "http://www.pps.tv/w_2.html?from_iqiyi=1");
  EXPECT_EQ(session->expectedHits(id), 4);
  const auto reqs = sites->requestsTo("/so/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "so.iqiyi.com");
  EXPECT_EQ(reqs[0].target, "/so/q_%E7%88%B1_ctg_%E9%9F%B3%E4%B9%90_t_0_page_1_p_1_qc_0_rd_");
}

TEST_F(SearchTest, ASecondSearchReplacesTheFirstWhichAddsNothingMore) {
  test::Gate slowAnswer;
  sites->route("so.yinyuetai.com", "/mv", [&](const httplib::Request& req, httplib::Response& res) {
    const bool slow = req.get_param_value("keyword") == "slow";
    if (slow) slowAnswer.pass();
    res.set_content(fake::yinyuetaiResultPage(slow ? hits(5, "Slow") : hits(2, "Fast"), slow ? 5 : 2, 0), "text/html");
  });
  startSession();
  const JobId slow = session->search("yinyuetai", "slow");
  slowAnswer.waitForArrivals(1);
  const JobId fast = searchAndWait("yinyuetai", "fast");
  EXPECT_EQ(events.ends(slow).at(0).how, SearchEnding::replaced);
  slowAnswer.open();
  // Past the slow answer, and every thread of the session joined: the
  // replaced search added nothing and said nothing more.
  session->end();
  EXPECT_TRUE(events.hits(slow).empty());
  EXPECT_EQ(events.ends(slow).size(), 1u);
  ASSERT_EQ(events.hits(fast).size(), 2u);
  EXPECT_EQ(events.hits(fast)[0].title, "Fast 1");
}

TEST_F(SearchTest, EverySiteAtOnceKeepsTheRegistrysOrderAsHitsArriveAndNamesTheSiteThatTimedOut) {
  std::filesystem::create_directories(dir / "data" / "sites");
  std::filesystem::copy_file(std::filesystem::path(test::paths::demoSites) / "mvbox.yml", dir / "data" / "sites" / "mvbox.yml");
  sites->setIqiyiHits("love", {{"I1", "03:20", "http://www.iqiyi.com/v_1.html"},
                               {"I2", "03:21", "http://www.pps.tv/w_2.html?from_iqiyi"}});
  sites->setMvboxHits("love", {{"M1", "S", "51"}, {"M2", "S", "52"}});
  const auto titles = [&](const std::vector<ResultRow>& rows) {
    std::vector<std::string> out;
    for (const ResultRow& r : rows) out.push_back(r.title);
    return out;
  };

  // 音悅台 answers last: its hits go in before the others', where the
  // registry puts them, and the listener's list and the session's agree.
  test::Gate late;
  sites->route("so.yinyuetai.com", "/mv", [&](const httplib::Request&, httplib::Response& res) {
    late.pass();
    res.set_content(fake::yinyuetaiResultPage(hits(2), 2, 0), "text/html");
  });
  startWithManualClock();
  ASSERT_EQ(session->sites().ids(), (std::vector<std::string>{"yinyuetai", "iqiyi", "mvbox"}));
  const JobId id = session->search(kAllSites, "love");
  late.waitForArrivals(1);
  ASSERT_TRUE(test::waitUntil([&] { return events.hits(id).size() == 4; }));
  // Until 音悅台 is heard the progress cannot be whole: one more is expected.
  EXPECT_EQ(session->expectedHits(id), 5);
  late.open();
  ASSERT_TRUE(events.searchEnded(id));
  const std::vector<std::string> order = {"Song 1", "Song 2", "I1", "I2", "M1", "M2"};
  EXPECT_EQ(titles(events.hits(id)), order);
  EXPECT_EQ(titles(session->hits(id)), order);
  EXPECT_EQ(events.hits(id)[3].source, "PPS");
  EXPECT_EQ(events.hits(id)[3].kind, "pps");
  EXPECT_EQ(events.hits(id)[4].site, "mvbox");
  EXPECT_EQ(events.ends(id).at(0).how, SearchEnding::done);
  EXPECT_EQ(events.ends(id).at(0).hits, 6);
  EXPECT_TRUE(events.ends(id).at(0).troubles.empty());

  // 音悅台 never answers: the others' hits are listed without waiting for
  // it, and its three time-outs end the search with its name.
  sites->route("so.yinyuetai.com", "/mv", [&](const httplib::Request&, httplib::Response&) { late.pass(); });
  sites->setFault("/mv", {.silent = true});
  const JobId slow = session->search(kAllSites, "love");
  ASSERT_TRUE(test::waitUntil([&] { return events.hits(slow).size() == 4; }));
  while (!events.searchEnded(slow, std::chrono::milliseconds(1))) {
    if (clock->waiting() > 0) clock->advance(lookInterval);
  }
  EXPECT_EQ(titles(events.hits(slow)), (std::vector<std::string>{"I1", "I2", "M1", "M2"}));
  const SearchEnd end = events.ends(slow).at(0);
  EXPECT_EQ(end.how, SearchEnding::done);
  EXPECT_EQ(end.hits, 4);
  ASSERT_EQ(end.troubles.size(), 1u);
  EXPECT_EQ(end.troubles[0].site, "音悅台");
  EXPECT_EQ(end.troubles[0].cause, SearchFailure::noAnswerInTime);
  EXPECT_EQ(events.retries(slow), 2);
  // The window says it after the count.
  freshWindow();
  SearchDisplay display(*window);
  display.started();
  display.hitsAdded(0, events.hits(slow));
  display.ended(end);
  EXPECT_EQ(window->status(), g("状态：搜索完成（共4条结果）（音悅台搜索失败）"));
  EXPECT_EQ(window->rows().at(3).at(0), "4");
}

}  // namespace
}  // namespace zumelo
