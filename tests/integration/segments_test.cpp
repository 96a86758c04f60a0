// Downloads over several connections against a file host that throttles
// each connection and misbehaves: every download ends byte-identical or in
// a clear failure, never as a file mixed from two versions; servers that do
// not allow ranges get exactly one GET; a stopped download goes on with the
// missing ranges only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "core_fixture.h"
#include "download_run.h"
#include "net/http.h"
#include "net/transfer.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::holdsFilePattern;

constexpr std::int64_t kSize = 2 * 1024 * 1024 + 77;

class SegmentsTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // About 1 MB/s per connection: the segments overlap in time.
    sites->setFault("/files/", {.dripMs = 2, .dripBytes = 2048});
  }

  // Four connections with 128 KB as the smallest segment, short pauses.
  TransferOptions fourConnections() {
    TransferOptions o;
    o.connections = 4;
    o.minSegment = 128 * 1024;
    o.firstPause = 20ms;
    o.connectionsInUse = [this](int n) {
      int seen = mostInUse.load();
      while (n > seen && !mostInUse.compare_exchange_weak(seen, n)) {
      }
    };
    return o;
  }

  std::vector<std::string> rangesAsked(const std::string& name) {
    std::vector<std::string> ranges;
    for (const auto& r : sites->requestsTo("/files/" + name)) {
      if (r.method == "GET") ranges.push_back(r.header("Range"));
    }
    return ranges;
  }

  std::string part(const std::string& name) const { return (dir / (name + ".part")).string(); }

  // A guard that only turns a hang into a failure: the transfer stops once
  // `limit` has passed.
  static void stopAfter(TransferOptions& o, std::chrono::seconds limit) {
    const auto guard = std::chrono::steady_clock::now() + limit;
    o.stop = [guard] { return std::chrono::steady_clock::now() > guard; };
  }

  std::atomic<int> mostInUse{0};
};

TEST_F(SegmentsTest, FaultsEndByteIdenticalOrInAClearFailure) {
  const struct {
    std::string name;
    fake::FileFaults faults;
    bool whole;           // ends byte-identical; else fails with nothing to go on from
    int mostConnections;  // at most this many served at once (0: no check)
  } cases[] = {
      {"plain", {}, true, 4},
      {"drops in several segments", {.dropAt = {300000, 900000, 1500000, 1900000}}, true, 4},
      {"a 206 with the wrong range", {.wrongRanges = 1}, true, 4},
      {"two connections at most", {.maxConnections = 2}, true, 2},
      {"another version between segments", {.newVersionAfterFirst = true}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "s" + std::to_string(&c - cases) + ".mp4";
    sites->setFile(name, kSize);
    sites->setFileFaults(name, c.faults);
    mostInUse = 0;
    const TransferOutcome outcome = downloadToFile(fileUrl(name), part(name), fourConnections());
    const auto ranges = rangesAsked(name);
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges.front(), "");  // the first GET asks for the whole file
    if (c.whole) {
      EXPECT_EQ(outcome.result, TransferResult::complete);
      EXPECT_TRUE(holdsFilePattern(part(name), kSize));
      EXPECT_TRUE(outcome.reached.segments.empty());
      EXPECT_EQ(outcome.reached.bytes, kSize);
    } else {
      // The first segment's bytes are of version 1, every other answer of
      // version 2: one connection from the bytes known good finds the other
      // version and fails, keeping nothing.
      EXPECT_EQ(outcome.result, TransferResult::failed);
      EXPECT_EQ(outcome.reached.bytes, 0);
      EXPECT_TRUE(outcome.reached.segments.empty());
    }
    if (c.mostConnections > 0) {
      EXPECT_LE(sites->mostConnections(name), c.mostConnections);
      EXPECT_GE(sites->mostConnections(name), 2);  // several, and within what the server allows
      EXPECT_GE(mostInUse.load(), 2);
    }
    if (c.faults.maxConnections > 0) {
      EXPECT_GE(sites->refusedConnections(name), 1);
    }
    // Ranged GETs ask for a closed range, except one connection going on
    // after a fallback.
    const auto closed = std::count_if(ranges.begin(), ranges.end(), [](const std::string& r) {
      return r.rfind("bytes=", 0) == 0 && r.back() != '-';
    });
    EXPECT_GE(closed, 1);
  }
}

TEST_F(SegmentsTest, AConnectionThatTricklesDoesNotHoldTheFile) {
  // The first ranged answer sends two bytes a second for as long as it is
  // let; the others come at the healthy rate. The rest of the trickling
  // piece is fetched anew, so the file is whole at about the healthy
  // connections' pace. (The stop is only a guard against a hang: without
  // the end-game the trickle would take days.)
  sites->setFile("trickle.mp4", kSize);
  sites->setFileFaults("trickle.mp4", {.trickleRanges = 1, .trickleMs = 1000});
  TransferOptions o = fourConnections();
  stopAfter(o, 60s);
  const TransferOutcome outcome = downloadToFile(fileUrl("trickle.mp4"), part("trickle.mp4"), o);
  ASSERT_EQ(outcome.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("trickle.mp4"), kSize));
}

TEST_F(SegmentsTest, AServerSlowToItsFirstByteDoesNotMakeThePiecesChangeHandsForEver) {
  // Every range waits 1.2 s before its first byte (longer than a request's
  // rate is judged after), then comes at the healthy rate. A connection is
  // judged from its first byte, and a piece changes hands at most as often
  // as it may be retried: the file ends whole with a bounded number of
  // requests. (The stop only guards against the endless loop this was.)
  sites->setFile("late.mp4", kSize);
  sites->setFileFaults("late.mp4", {.rangeFirstByteMs = 1200});
  TransferOptions o = fourConnections();
  const auto tooMany = [&] { return sites->requestsTo("/files/late.mp4").size() > 200; };
  o.stop = tooMany;
  const TransferOutcome outcome = downloadToFile(fileUrl("late.mp4"), part("late.mp4"), o);
  ASSERT_FALSE(tooMany());
  ASSERT_EQ(outcome.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("late.mp4"), kSize));
  std::map<std::string, int> asked;
  for (const std::string& r : rangesAsked("late.mp4")) ++asked[r];
  for (const auto& [range, times] : asked) EXPECT_LE(times, 1 + o.retries) << range;
}

TEST_F(SegmentsTest, RangesThatDoNotStartAreGivenUpNotWaitedOut) {
  // Every range waits ten minutes before its first byte, where the whole
  // file takes about two seconds on the first connection alone. The first
  // GET, which asked for the whole file, goes on over the pieces nobody has
  // sent a byte of; the silent ranges are ended. (The stop only turns a
  // hang into a failure; the server's stop ends the waits.)
  sites->setFile("stall.mp4", kSize);
  sites->setFileFaults("stall.mp4", {.rangeFirstByteMs = 600'000});
  TransferOptions o = fourConnections();
  stopAfter(o, 120s);
  const TransferOutcome outcome = downloadToFile(fileUrl("stall.mp4"), part("stall.mp4"), o);
  ASSERT_EQ(outcome.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("stall.mp4"), kSize));
  EXPECT_EQ(sites->bytesServed("stall.mp4"), kSize);  // all of it from the first GET
  EXPECT_GE(rangesAsked("stall.mp4").size(), 2u);     // ranges were asked, and were not waited for
}

TEST_F(SegmentsTest, ARangeSilentPastTheBoundIsTakenByAConnectionThatSends) {
  // Going on from two pieces: both connections ask for ranges, and the
  // first range the server gets waits ten minutes for its first byte,
  // while the other sends at about 1 MB/s. The silent one is ended after
  // a few seconds, and its piece is fetched by the connection that sends,
  // with a fresh range (the server answers those at once).
  // No silence limit ends the wait on its own.
  const HttpTimeouts before = httpTimeouts();
  setHttpTimeouts({before.connect, 900s, before.total});
  struct Restore {
    HttpTimeouts t;
    ~Restore() { setHttpTimeouts(t); }
  } restore{before};
  sites->setFile("silent.mp4", kSize);
  sites->setFileFaults("silent.mp4", {.rangeFirstByteMs = 600'000, .slowRanges = 1});
  const std::int64_t half = kSize / 2;
  TransferOptions o = fourConnections();
  o.connections = 2;
  o.from = {0, "\"silent.mp4-v1\"", kSize, {{0, 0, half}, {half, half, kSize}}};
  std::ofstream(part("silent.mp4")).close();  // the file the pieces go into, as a stop left it
  stopAfter(o, 120s);
  const TransferOutcome outcome = downloadToFile(fileUrl("silent.mp4"), part("silent.mp4"), o);
  ASSERT_EQ(outcome.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("silent.mp4"), kSize));
  // Only ranges, each byte sent once, and the silent one asked again
  // only as a fresh piece.
  const std::vector<std::string> ranges = rangesAsked("silent.mp4");
  for (const std::string& r : ranges) EXPECT_EQ(r.rfind("bytes=", 0), 0u) << r;
  EXPECT_EQ(sites->bytesServed("silent.mp4"), kSize);
  EXPECT_LE(ranges.size(), 12u);
}

TEST_F(SegmentsTest, ServersThatDoNotAllowItGetOneConnection) {
  const struct {
    std::string name;
    std::int64_t size;
    fake::FileFaults faults;
  } cases[] = {
      {"no ranges", kSize, {.ignoreRanges = true}},
      {"too small for two segments", 200 * 1024, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "one" + std::to_string(&c - cases) + ".mp4";
    sites->setFile(name, c.size);
    sites->setFileFaults(name, c.faults);
    const TransferOutcome outcome = downloadToFile(fileUrl(name), part(name), fourConnections());
    EXPECT_EQ(outcome.result, TransferResult::complete);
    EXPECT_TRUE(holdsFilePattern(part(name), c.size));
    EXPECT_EQ(rangesAsked(name), std::vector<std::string>{""});
  }
}

TEST_F(SegmentsTest, AStoppedDownloadGoesOnWithTheMissingRangesOnly) {
  sites->setFile("stop.mp4", kSize);
  std::atomic<bool> stop{false};
  TransferOptions o = fourConnections();
  o.stop = [&] { return stop.load(); };
  o.progress = [&](std::int64_t bytes, std::int64_t) {
    if (bytes > kSize / 2) stop = true;
  };
  const TransferOutcome first = downloadToFile(fileUrl("stop.mp4"), part("stop.mp4"), o);
  ASSERT_EQ(first.result, TransferResult::stopped);
  ASSERT_GE(first.reached.segments.size(), 2u);
  EXPECT_LT(first.reached.bytes, kSize);
  std::int64_t held = 0;
  for (const Segment& s : first.reached.segments) held += s.next - s.start;
  EXPECT_EQ(held, first.reached.bytes);
  fs::copy_file(part("stop.mp4"), part("stop-one.mp4"));
  const std::int64_t servedBefore = sites->bytesServed("stop.mp4");
  sites->clearRequests();
  TransferOptions again = fourConnections();
  again.from = first.reached;
  const TransferOutcome second = downloadToFile(fileUrl("stop.mp4"), part("stop.mp4"), again);
  EXPECT_EQ(second.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("stop.mp4"), kSize));
  // Only ranged requests, inside missing ranges: what the server sent again
  // is what was not on the disk, plus what the connections held when stopped.
  for (const std::string& r : rangesAsked("stop.mp4")) EXPECT_EQ(r.rfind("bytes=", 0), 0u) << r;
  const std::int64_t servedAgain = sites->bytesServed("stop.mp4") - servedBefore;
  EXPECT_GE(servedAgain, kSize - first.reached.bytes);
  EXPECT_LT(servedAgain, kSize - first.reached.bytes + 4 * 256 * 1024);
  // With one connection, the same point goes on from the bytes known good
  // at the file's start: through each segment there that is whole, into
  // the first that is not. (A slow machine may have finished the first
  // segment before the stop.)
  std::int64_t good = 0;
  for (const Segment& s : first.reached.segments) {
    if (s.start != good) break;
    good = s.next;
    if (s.next < s.end) break;
  }
  ASSERT_GT(good, 0);
  sites->clearRequests();
  TransferOptions one;
  one.from = first.reached;
  const TransferOutcome single = downloadToFile(fileUrl("stop.mp4"), part("stop-one.mp4"), one);
  EXPECT_EQ(single.result, TransferResult::complete);
  EXPECT_TRUE(holdsFilePattern(part("stop-one.mp4"), kSize));
  EXPECT_EQ(rangesAsked("stop.mp4"), std::vector<std::string>{"bytes=" + std::to_string(good) + "-"});
}

}  // namespace
}  // namespace zumelo
