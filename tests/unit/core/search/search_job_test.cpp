#include <gtest/gtest.h>

#include <thread>

#include "core/search/search_job.h"
#include "platform/clock.h"

namespace zumelo {
namespace {

// A site whose search does nothing: the job is driven by hand.
struct IdleSite : Site {
  std::string id() const override { return "idle"; }
  std::string name() const override { return "Idle"; }
  std::string detailTitle() const override { return ""; }
  void search(SearchAttempt&) const override {}
  PlayTarget playTarget(const ResultRow&, const RequestScope&) const override { return {}; }
  DownloadTarget downloadTarget(const ResultRow&, const RequestScope&) const override { return {}; }
};

struct Endings : SearchEvents {
  std::vector<SearchEnding> seen;
  int hits = 0;
  void hitsAdded(std::span<const ResultRow> rows) override { hits += static_cast<int>(rows.size()); }
  void retrying() override {}
  void ended(const SearchEnd& end) override { seen.push_back(end.how); }
};

TEST(SearchJob, PageWaitWakesAtOnceAndAReplacedJobTakesNothingMore) {
  auto endings = std::make_shared<Endings>();
  auto clock = std::make_shared<ManualClock>();
  SearchJob job(std::make_shared<IdleSite>(), "k", endings, std::chrono::milliseconds(1000), clock);
  EXPECT_EQ(job.waitForPage(clock->now()), "");
  std::thread fetch([&] { job.storePage("page"); });
  // The clock never moves: only the stored page can end the wait.
  EXPECT_EQ(job.waitForPage(clock->now() + std::chrono::seconds(30)), "page");
  fetch.join();
  const std::vector<ResultRow> two(2);
  EXPECT_TRUE(job.addHits(two));
  job.storePage("");
  // Replacing the job wakes its wait at once, with nothing.
  std::thread replace([&] {
    while (clock->waiting() == 0) std::this_thread::yield();
    job.replace();
  });
  EXPECT_EQ(job.waitForPage(clock->now() + std::chrono::seconds(30)), "");
  replace.join();
  // Replaced: no page, hit or ending of its own any more, and said once.
  job.storePage("late page");
  EXPECT_EQ(job.waitForPage(clock->now()), "");
  EXPECT_FALSE(job.addHits(two));
  EXPECT_EQ(job.rowsAdded(), 2);
  EXPECT_EQ(endings->hits, 2);
  job.end(SearchEnding::done);
  job.replace();
  EXPECT_EQ(endings->seen, std::vector<SearchEnding>{SearchEnding::replaced});
  EXPECT_TRUE(job.replacedCheck()());
}

TEST(SearchJob, TheLookDeadlineIsTheClocksNotTheMachines) {
  auto clock = std::make_shared<ManualClock>();
  SearchJob job(std::make_shared<IdleSite>(), "k", std::make_shared<Endings>(), std::chrono::milliseconds(1000),
                clock);
  std::string page = "unset";
  std::thread waiter([&] { page = job.waitForPage(clock->now() + std::chrono::seconds(4)); });
  while (clock->waiting() == 0) std::this_thread::yield();
  clock->advance(std::chrono::milliseconds(3999));
  EXPECT_EQ(clock->waiting(), 1);  // still waiting: the deadline is not reached
  clock->advance(std::chrono::milliseconds(1));
  waiter.join();
  EXPECT_EQ(page, "");
}

TEST(Clock, MillisecondText) {
  const std::string a = currentTimeMillisText();
  const std::string b = currentTimeMillisText();
  EXPECT_EQ(a.size(), 13u);
  EXPECT_LE(std::stoll(a), std::stoll(b));
}

}  // namespace
}  // namespace zumelo
