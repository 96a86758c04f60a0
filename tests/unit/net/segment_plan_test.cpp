// The segment planner alone: the times of events are given, no file or
// server is involved.
#include "net/segment_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zumelo {
namespace {

using std::chrono::milliseconds;
using Time = SegmentPlan::Time;
const Time t0{};

SegmentPlan plan(std::vector<Segment> segments, bool onTheFirst = false, std::int64_t minSegment = 100,
                 int retries = 5, std::int64_t unwritten = 0) {
  std::int64_t total = 0;
  for (const Segment& s : segments) total = std::max(total, s.end);
  return SegmentPlan({minSegment, retries, unwritten}, total, std::move(segments), onTheFirst, -1, t0);
}

TEST(SegmentPlanTest, AFreeConnectionTakesAnUntakenPieceElseHalfTheLargestRestWhenWorthIt) {
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    bool firstTaken;      // a connection is on the first piece, sending
    bool opening;         // for a connection about to be opened
    std::int64_t unwritten;
    int taken;            // the piece given (-1: none)
    Segment given;        // ... as it stands then
    std::int64_t donorEnd;  // where the first piece, cut for it, ends now (-1: not cut)
  };
  const std::vector<Case> cases = {
      {"an untaken piece comes first", {{0, 0, 500}, {500, 500, 1000}}, true, true, 0, 1, {500, 500, 1000}, -1},
      {"an untaken whole piece is skipped", {{0, 0, 500}, {500, 1000, 1000}}, true, true, 0, 2, {250, 250, 500}, 250},
      {"half of the rest of the largest", {{0, 200, 1000}}, true, true, 0, 1, {600, 600, 1000}, 600},
      {"past what its connection holds unwritten", {{0, 200, 1000}}, true, true, 200, 1, {700, 700, 1000}, 700},
      {"too little left for a new connection", {{0, 850, 1000}}, true, true, 0, -1, {}, -1},
      {"enough for one that is open already", {{0, 850, 1000}}, true, false, 0, 1, {925, 925, 1000}, 925},
      {"under two quarters left", {{0, 960, 1000}}, true, false, 0, -1, {}, -1},
      {"nothing left", {{0, 1000, 1000}}, true, false, 0, -1, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentPlan p = plan(c.segments, c.firstTaken, 100, 5, c.unwritten);
    const int got = p.take(c.opening, t0);
    ASSERT_EQ(got, c.taken);
    if (got < 0) continue;
    const Segment& s = p.segment(static_cast<std::size_t>(got));
    EXPECT_EQ(s.start, c.given.start);
    EXPECT_EQ(s.next, c.given.next);
    EXPECT_EQ(s.end, c.given.end);
    EXPECT_TRUE(p.taken(static_cast<std::size_t>(got)));
    if (c.donorEnd >= 0) {
      EXPECT_EQ(p.segment(0).end, c.donorEnd);
    }
  }
}

TEST(SegmentPlanTest, ARequestAtItsEndGoesOnOverThePiecesNobodyHasSentAByteOf) {
  // The first GET asks for the whole file: at the end of its piece it takes
  // the piece after it whole, although a connection is on it (silent, so
  // it is cut off), and then the untaken one after that, to the file's end.
  SegmentPlan p = plan({{0, 0, 300}, {300, 300, 600}, {600, 600, 1000}}, true);
  ASSERT_EQ(p.take(true, t0), 1);
  p.starting(1, t0);
  p.wrote(0, 300);
  p.grow(0, 300);
  EXPECT_EQ(p.segment(0).end, 600);
  EXPECT_TRUE(p.cutOff(1));
  EXPECT_FALSE(p.cutOff(2));
  EXPECT_EQ(p.point("v").segments.size(), 2u) << "the emptied piece is left out of the resume point";
  p.wrote(0, 300);
  p.grow(0, 600);
  EXPECT_EQ(p.segment(0).end, 1000);
  EXPECT_TRUE(p.cutOff(2));
  const TransferPoint point = p.point("v");
  ASSERT_EQ(point.segments.size(), 1u);
  EXPECT_EQ(point.bytes, 600);
  EXPECT_EQ(point.segments[0].end, 1000);
}

TEST(SegmentPlanTest, ARequestDoesNotTakeOverAPieceThatSendsOrMoreThanItAskedFor) {
  {
    SegmentPlan p = plan({{0, 0, 500}, {500, 500, 1000}}, true);
    ASSERT_EQ(p.take(true, t0), 1);
    p.starting(1, t0);
    p.flowingNow(1, t0 + milliseconds(10));
    p.wrote(0, 500);
    p.grow(0, 500);
    EXPECT_EQ(p.segment(0).end, 500) << "piece 1's request sends";
  }
  {
    // A range that asked for bytes up to 500 only, after a split, reaches
    // no further: the untaken piece after it stays whole.
    SegmentPlan p = plan({{0, 0, 1000}}, true);
    ASSERT_EQ(p.take(true, t0), 1);  // [500, 1000)
    p.starting(0, t0);               // the request on piece 0 now asks for [0, 500)
    p.release(1);
    p.wrote(0, 500);
    p.grow(0, 500);
    EXPECT_EQ(p.segment(0).end, 500);
    EXPECT_FALSE(p.cutOff(1));
  }
}

TEST(SegmentPlanTest, ARangeSilentPastItsBoundIsGivenUpWhileAnotherSendsAndTakenWhole) {
  SegmentPlan p = plan({{0, 0, 500}, {500, 500, 1000}}, true, 100, 1);
  ASSERT_EQ(p.take(true, t0), 1);
  p.starting(1, t0);
  const Time justInside = t0 + milliseconds(2900);
  const Time past = t0 + milliseconds(3100);
  EXPECT_TRUE(p.anySilent());
  EXPECT_FALSE(p.silentTooLong(1, justInside));
  EXPECT_EQ(p.takeFromSlowest(true, justInside), -1);
  EXPECT_TRUE(p.silentTooLong(1, past));
  EXPECT_TRUE(p.waitedTooLong(1, past)) << "piece 0's request sends";
  EXPECT_FALSE(p.silentTooLong(0, past)) << "a request that sends is never silent";
  // A connection done with its own takes the silent piece whole.
  const int taken = p.takeFromSlowest(true, past);
  ASSERT_GE(taken, 0);
  EXPECT_EQ(p.segment(static_cast<std::size_t>(taken)).start, 500);
  EXPECT_EQ(p.segment(static_cast<std::size_t>(taken)).end, 1000);
  EXPECT_TRUE(p.cutOff(1));
  // The piece changed hands as often as allowed: silent again, it stays.
  p.starting(static_cast<std::size_t>(taken), past);
  EXPECT_EQ(p.takeFromSlowest(true, past + milliseconds(3100)), -1);
}

TEST(SegmentPlanTest, TheSilenceBoundGrowsWithTheQuickestFirstByte) {
  SegmentPlan p = plan({{0, 0, 500}, {500, 500, 1000}}, false);
  ASSERT_EQ(p.take(true, t0), 0);
  ASSERT_EQ(p.take(true, t0), 1);
  p.starting(0, t0);
  p.starting(1, t0);
  p.flowingNow(0, t0 + milliseconds(2000));  // the quickest first byte: 2 s, so the bound is 8 s
  EXPECT_FALSE(p.silentTooLong(1, t0 + milliseconds(7900)));
  EXPECT_TRUE(p.silentTooLong(1, t0 + milliseconds(8100)));
  EXPECT_FALSE(p.waitedTooLong(0, t0 + milliseconds(8100)));
}

TEST(SegmentPlanTest, TheEndGameGivesTheRestOfATricklingPieceToAFreshConnection) {
  struct Case {
    const char* what;
    std::int64_t slowBytes;  // bytes piece 1 sent in 2 s, beside piece 0's 800
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a tenth of the other's rate", 80, true},
      {"just under half", 390, true},
      {"half the other's rate or more", 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentPlan p = plan({{0, 0, 100000}, {100000, 100000, 200000}}, false);
    ASSERT_EQ(p.take(true, t0), 0);
    ASSERT_EQ(p.take(true, t0), 1);
    p.starting(0, t0);
    p.starting(1, t0);
    p.flowingNow(0, t0);
    p.flowingNow(1, t0);
    p.wrote(0, 800);
    p.wrote(1, c.slowBytes);
    const Time now = t0 + milliseconds(2000);
    const int got = p.takeFromSlowest(false, now);
    EXPECT_EQ(got >= 0, c.taken);
    if (got < 0) continue;
    EXPECT_EQ(p.segment(static_cast<std::size_t>(got)).start, 100000 + c.slowBytes);
    EXPECT_TRUE(p.cutOff(1));
  }
}

TEST(SegmentPlanTest, RatesAreJudgedFromTheFirstByteAfterASecond) {
  SegmentPlan p = plan({{0, 0, 1000}}, false);
  ASSERT_EQ(p.take(true, t0), 0);
  p.starting(0, t0);
  EXPECT_EQ(p.rateOf(0, t0 + milliseconds(5000)), -1) << "no byte yet";
  p.flowingNow(0, t0 + milliseconds(4000));  // the wait for the first byte is no part of the rate
  p.wrote(0, 500);
  EXPECT_EQ(p.rateOf(0, t0 + milliseconds(4500)), -1) << "under a second of sending";
  EXPECT_DOUBLE_EQ(p.rateOf(0, t0 + milliseconds(6000)), 250.0);
}

}  // namespace
}  // namespace zumelo
