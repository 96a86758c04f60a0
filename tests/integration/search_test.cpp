#include <gtest/gtest.h>

#include "app/search_command.h"
#include "app/search_job.h"
#include "app/search_run.h"
#include "net/curl_handle.h"
#include "app/texts.h"
#include "core_fixture.h"
#include "gbk.h"
#include "recording_window.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using test::g;

using test::hits;

class SearchTest : public test::CoreTest {
 protected:
  // Runs the search command and waits until the search button is back.
  void search(const std::string& keywordUtf8) {
    window->keyword = g(keywordUtf8);
    searchCommand(ctx);
    ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  }
  // A yinyuetai search job that the window shows, for a worker run on the
  // test's thread.
  std::shared_ptr<SearchJob> windowJob(const std::string& keyword) {
    return std::make_shared<SearchJob>(Engine::yinyuetai, keyword, std::make_shared<WindowSearchEvents>(ctx->window),
                                       ctx->lookInterval);
  }
};

TEST_F(SearchTest, CommandResetsDisplayBeforeTheWorkerStarts) {
  sites->setYinyuetaiHits("love", hits(2));
  search("love");
  const auto log = window->log();
  const std::vector<std::string> start(log.begin(), log.begin() + 5);
  EXPECT_EQ(start, (std::vector<std::string>{"searchButton:off", "status:" + texts().statusSearching, "progress:0",
                                             "timer0:100", "clearRows:"}));
  EXPECT_EQ(ctx->search->keyword(), "love");
}

TEST_F(SearchTest, PagedYinyuetaiSearchListsEveryHitInOrder) {
  auto h = hits(7, "A<B>/C\\D");
  sites->setYinyuetaiHits("周杰伦", h, 3);  // pages of 3: 3 pages
  search("周杰伦");
  const auto rows = window->rows();
  ASSERT_EQ(rows.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][1], g("A《B》.C.D ") + std::to_string(i + 1));
    EXPECT_EQ(rows[i][2], "Singer " + std::to_string(i + 1));
    EXPECT_EQ(rows[i][3], "http://v.yinyuetai.com/video/" + std::to_string(1001 + i));
    EXPECT_EQ(rows[i][4], g("音悅台"));
  }
  // The first page once for the wait, then pages 1, 2, 3 in order.
  const auto reqs = sites->requestsTo("/mv");
  std::vector<std::string> targets;
  for (const auto& r : reqs) targets.push_back(r.target);
  const std::string kw = "%E5%91%A8%E6%9D%B0%E4%BC%A6";
  EXPECT_EQ(targets, (std::vector<std::string>{"/mv?keyword=" + kw, "/mv?page=1&keyword=" + kw,
                                               "/mv?page=2&keyword=" + kw, "/mv?page=3&keyword=" + kw}));
  EXPECT_EQ(reqs[0].host, "so.yinyuetai.com");
  EXPECT_EQ(ctx->search->rowsExpected.load(), 7);
  EXPECT_EQ(ctx->search->rowsAdded.load(), 7);
  EXPECT_EQ(window->status(), g("状态：搜索完成（共7条结果）"));
  EXPECT_EQ(window->progress(), 100);
}

TEST_F(SearchTest, NoResultEnding) {
  search("nothing-here");
  EXPECT_TRUE(window->rows().empty());
  EXPECT_EQ(window->status(), g("状态：抱歉，未找到相关歌曲"));
  EXPECT_EQ(window->timerPeriod(Timer::searchProgress), 0);
  EXPECT_EQ(window->progress(), 100);
}

TEST_F(SearchTest, ThreeTimeOutsEndTheSearch) {
  ctx->lookInterval = std::chrono::milliseconds(100);  // five looks take half a second
  sites->setFault("/mv", {.silent = true});
  search("love");
  EXPECT_EQ(ctx->search->retryCount.load(), 3);
  EXPECT_EQ(sites->requestsTo("/mv").size(), 3u);
  EXPECT_EQ(window->status(), g("状态：搜索失败"));
  EXPECT_EQ(window->progress(), 100);
  EXPECT_EQ(window->timerPeriod(Timer::searchProgress), 0);
  const auto statuses = window->statusTexts();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), g("状态：超时，尝试重新搜索...")), 2);
}

TEST_F(SearchTest, PageDuringTheLastPauseIsATimeOut) {
  // Looks at 0, 200, 400, 600, 800 ms; the page comes at about 900 ms, during
  // the pause after the fifth look: the attempt still times out.
  ctx->lookInterval = std::chrono::milliseconds(200);
  sites->setYinyuetaiHits("love", hits(1));
  sites->setFault("/mv?keyword", {.delayMs = 900});
  const auto job = windowJob("love");
  job->runWorker();
  EXPECT_EQ(job->retryCount.load(), 1);
  EXPECT_EQ(window->status(), g("状态：超时，尝试重新搜索..."));
  job->replace();  // stop the retry this started
}

TEST_F(SearchTest, AWindowFreeSearchSaysWhyItFailed) {
  // A site that never answers, and one that cannot be reached at all.
  sites->setFault("/mv", {.silent = true});
  SearchOutcome silent = runSearch(Engine::yinyuetai, "love", std::chrono::milliseconds(60));
  EXPECT_EQ(silent.end.how, SearchEnding::failed);
  EXPECT_EQ(silent.end.cause, SearchFailure::noAnswerInTime);
  setConnectTo("::127.0.0.1:1");
  SearchOutcome refused = runSearch(Engine::iqiyi, "love", std::chrono::milliseconds(60));
  EXPECT_EQ(refused.end.how, SearchEnding::failed);
  EXPECT_EQ(refused.end.cause, SearchFailure::siteUnreachable);
  setConnectTo(sites->connectTo());
  sites->setIqiyiHits("love", {{"A", "01:00", "http://www.iqiyi.com/v_1.html"},
                               {"B", "02:00", "http://www.iqiyi.com/v_2.html"},
                               {"C", "03:00", "http://www.iqiyi.com/v_3.html"}});
  SearchOutcome found = runSearch(Engine::iqiyi, "love");
  EXPECT_EQ(found.end.how, SearchEnding::done);
  EXPECT_EQ(found.end.hits, 3);
  EXPECT_EQ(found.hits.size(), 3u);
}

TEST_F(SearchTest, PageInTimeAfterTwoTimeOutsStillLists) {
  // The first two answers come too late, even for a later attempt (4 s,
  // while an attempt lasts 1.5 s); the third comes in time. Looks every
  // 300 ms leave room for a slow, sanitized build.
  ctx->lookInterval = std::chrono::milliseconds(300);
  std::atomic<int> served{0};
  sites->route("so.iqiyi.com", "/so/q_love_ctg_音乐_t_0_page_1_p_1_qc_0_rd_",
               [&](const httplib::Request&, httplib::Response& res) {
                 if (++served <= 2) std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                 res.set_content(fake::iqiyiResultPage({{"T", "03:20", "http://www.iqiyi.com/v_1.html"}}), "text/html");
               });
  window->yinyuetai = false;
  window->iqiyi = true;
  search("love");
  EXPECT_EQ(ctx->search->retryCount.load(), 2);
  EXPECT_EQ(window->rows().size(), 1u);
  EXPECT_EQ(window->status(), g("状态：搜索完成（共1条结果）"));
}

TEST_F(SearchTest, ItemWithoutIdAndOddHitCount) {
  const std::string page =
      "<p>找到<em class=\"c_3\">1,234</em></p><li id=\"x\"><a class=\"title mv_title\" "
      "title=\"T\">T</a>上传时间</li>";
  sites->setPage("so.yinyuetai.com", "/mv", page);
  search("x");
  ASSERT_EQ(window->rows().size(), 1u);
  EXPECT_EQ(window->rows()[0][3], "http://v.yinyuetai.com/video/");
  EXPECT_EQ(ctx->search->rowsExpected.load(), 1);
  EXPECT_EQ(sites->requestsTo("/mv").size(), 1u);  // no page count: the first page only
}

TEST_F(SearchTest, IqiyiRowsAndSources) {
  sites->setIqiyiHits("爱", {{"One", "01:00", "http://www.iqiyi.com/v_1.html"},
                             {"Two", "02:00", "http://www.pps.tv/w_2.html?from_iqiyi=1"},
                             {"Three", "03:00", "http://www.iqiyi.com/v_3.html?FROM_IQIYI"},
                             {"Four", "04:00", "http://www.iqiyi.com/v_4.html"}});
  window->yinyuetai = false;
  window->iqiyi = true;
  search("爱");
  const auto rows = window->rows();
  ASSERT_EQ(rows.size(), 4u);
  const std::string sources[] = {g("爱奇艺"), "PPS", g("爱奇艺"), g("爱奇艺")};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][4], sources[i]);
  }
  EXPECT_EQ(rows[1][2], "02:00");
  EXPECT_EQ(rows[1][3], "http://www.pps.tv/w_2.html?from_iqiyi=1");
  EXPECT_EQ(ctx->search->rowsExpected.load(), 4);
  EXPECT_EQ(ctx->search->rowsAdded.load(), 4);
  const auto reqs = sites->requestsTo("/so/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "so.iqiyi.com");
  EXPECT_EQ(reqs[0].target, "/so/q_%E7%88%B1_ctg_%E9%9F%B3%E4%B9%90_t_0_page_1_p_1_qc_0_rd_");
}

TEST_F(SearchTest, IqiyiNoResultAndEmptyPage) {
  window->yinyuetai = false;
  window->iqiyi = true;
  search("none");
  EXPECT_EQ(window->status(), g("状态：抱歉，未找到相关歌曲"));
  sites->setIqiyiHits("empty", {});
  search("empty");
  EXPECT_EQ(window->status(), g("状态：搜索完成（共0条结果）"));
  EXPECT_EQ(ctx->search->rowsExpected.load(), 0);
}

TEST_F(SearchTest, NoEngineAsksForOne) {
  window->yinyuetai = false;
  window->iqiyi = false;
  window->keyword = "x";
  searchCommand(ctx);
  const auto boxes = window->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, g("请选择搜索引擎"));
  EXPECT_EQ(boxes[0].title, g("提示："));
  EXPECT_EQ(boxes[0].icon, BoxIcon::information);
  EXPECT_EQ(boxes[0].buttons, BoxButtons::ok);
  EXPECT_FALSE(window->searchButtonEnabled());
  EXPECT_EQ(window->timerPeriod(Timer::searchProgress), 100);
}

TEST_F(SearchTest, SecondSearchReplacesTheFirst) {
  sites->setYinyuetaiHits("slow", hits(5, "Slow"));
  sites->setYinyuetaiHits("fast", hits(2, "Fast"));
  sites->setFault("/mv?keyword=slow", {.delayMs = 200});
  window->keyword = "slow";
  searchCommand(ctx);
  window->keyword = "fast";
  searchCommand(ctx);
  ASSERT_TRUE(test::waitUntil([&] { return window->searchEnded(); }));
  // Give the overtaken worker time to get its page; it must add nothing.
  // Past the slow answer, the overtaken worker must still have added nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto rows = window->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "Fast 1");
  EXPECT_EQ(window->status(), g("状态：搜索完成（共2条结果）"));
}

TEST_F(SearchTest, WorkerOvertakenAroundItsRowsAddsAndCountsNone) {
  // A newer search lands just before the insertion of a worker's rows (the
  // insertion refuses them and the job does not count them), or just after
  // the insertion decided they were current (the newer search empties the
  // list, and its job counts only its own rows): the newer search's list
  // never gets them, and the older job counts only what it listed.
  struct RacingWindow : test::RecordingWindow {
    SearchJob* older = nullptr;  // the job reports to this window: no owning pointer back
    bool afterTheDecision = false;
    int appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) override {
      if (!afterTheDecision) {
        older->replace();
        return RecordingWindow::appendRows(rows, stillCurrent);
      }
      const int n = RecordingWindow::appendRows(rows, stillCurrent);
      older->replace();
      clearRows();  // the newer search empties the list
      return n;
    }
  };
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "after the decision" : "before the insertion");
    auto racing = std::make_shared<RacingWindow>();
    racing->afterTheDecision = after;
    ctx->window = racing;
    sites->setYinyuetaiHits("love", hits(3));
    const auto older = windowJob("love");
    racing->older = older.get();
    older->runWorker();
    EXPECT_TRUE(racing->rows().empty());
    EXPECT_EQ(older->rowsAdded.load(), after ? 3 : 0);
  }
}

}  // namespace
}  // namespace zumelo
