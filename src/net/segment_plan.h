#pragma once
// The plan of a file fetched in segments over several connections: which
// byte ranges there are, which a connection is on, how each request is
// doing, and the decisions made from that (which piece a free connection
// takes, when a slow or silent one is given up, when a request that reaches
// its end goes on over the pieces after it). No file, socket or clock of its
// own: the caller passes the time of each event, and does the I/O.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/transfer.h"

namespace zumelo {

class SegmentPlan {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  struct Settings {
    std::int64_t minSegment = 1;  // the least piece worth a new connection
    int retries = 0;              // how often a piece may change hands
    // The bytes a connection that receives may hold past its piece's next
    // one, not yet written: a piece is never cut before those.
    std::int64_t unwritten = 0;
  };

  // A file of `total` bytes in `segments` (tiling it). When `onTheFirst`,
  // the first request is under way on the first piece, has sent its head,
  // and asks for the whole file; `firstAnswerSeconds` is how long its first
  // byte took (-1: unknown).
  SegmentPlan(Settings settings, std::int64_t total, std::vector<Segment> segments, bool onTheFirst,
              double firstAnswerSeconds, Time now);

  std::size_t size() const { return segments_.size(); }
  const Segment& segment(std::size_t index) const { return segments_[index]; }
  bool taken(std::size_t index) const { return taken_[index]; }
  std::int64_t total() const { return total_; }
  // The bytes held, and where the file stands for a later run (the empty
  // pieces left out, in the order of the file).
  std::int64_t held() const;
  TransferPoint point(const std::string& validator) const;

  // A piece for a connection that has none: one nobody is on, else the
  // second half of the largest piece still to fetch when that half is worth
  // it (`opening`: for a connection about to be opened, at least
  // minSegment; for one open and done with its own, a quarter of that).
  // -1 when there is nothing to take.
  int take(bool opening, Time now);
  // The end-game: the rest of the piece that would finish last, for a
  // connection that has none, when a fresh connection at the rate the
  // others reach would fetch it sooner than the one on it (a connection
  // that trickles). With `silentToo` (for a connection that has sent its
  // piece), a piece whose request has been silent too long counts as the
  // slowest there is, and is taken whole. -1 when no piece is that slow.
  int takeFromSlowest(bool silentToo, Time now);
  // The connection on `index` leaves it (to be taken again).
  void release(std::size_t index) { taken_[index] = false; }

  // The request on `index` reached `upTo` and asks for more: the pieces
  // right after it become its own, as far as it reaches, while nobody has
  // fetched a byte of them (a connection still waiting there for its first
  // byte is ended; its piece, left empty, is cut off).
  void grow(std::size_t index, std::int64_t upTo);
  // `n` bytes of the request on `index` are written at its next byte.
  void wrote(std::size_t index, std::int64_t n) { segments_[index].next += n; }

  // A request on `index` starts now, for the rest of its piece; it is
  // judged from its first byte.
  void starting(std::size_t index, Time now);
  // ... it sent its first byte now.
  void flowingNow(std::size_t index, Time now);
  // ... it fetched all of its piece.
  void finished(std::size_t index, Time now);

  // Nothing is left for the connection on `index` (another took it over,
  // or it is whole).
  bool cutOff(std::size_t index) const { return segments_[index].next >= segments_[index].end; }
  // The request on `index`, silent since it was made, has waited for its
  // first byte longer than a range may: kFirstByteBound, and at least
  // kFirstByteTimes what the quickest request took.
  bool silentTooLong(std::size_t index, Time now) const;
  // ... and another connection of the file sends: its piece is better left
  // to that one.
  bool waitedTooLong(std::size_t index, Time now) const;
  // A request on some piece has sent nothing yet.
  bool anySilent() const;
  // The rate of the request on `index` since its first byte; -1 before
  // that byte, and while it has sent for less than `judgeAfter` seconds.
  double rateOf(std::size_t index, Time now, double judgeAfter = kJudgeAfter) const;

  // A request's rate is judged after this long (shorter ones say little);
  // a fresh connection needs at least about kFreshStart before its first
  // byte.
  static constexpr double kJudgeAfter = 1.0;
  static constexpr double kFreshStart = 0.5;
  static constexpr double kFirstByteBound = 3.0;
  static constexpr double kFirstByteTimes = 4.0;

 private:
  // Piece `index` ends at `at`; a new piece, taken, holds the rest.
  int split(std::size_t index, std::int64_t at, int handovers, Time now);

  Settings settings_;
  std::int64_t total_ = -1;
  std::vector<Segment> segments_;  // in the order they were made; tiling the file
  std::vector<bool> taken_;        // a connection is on the piece
  // When the request on each piece received its first byte, and the
  // piece's next byte then: the connection's rate since. A server slow to
  // answer says nothing of how fast it sends once it does, so the wait for
  // the first byte is no part of the rate.
  std::vector<Time> since_;
  std::vector<std::int64_t> nextAtSince_;
  std::vector<bool> flowing_;  // the current request on the piece has sent a byte
  // How often the rest of a piece was taken from a slow connection and
  // given to a fresh one: each time counts as a retry of that piece, so a
  // server that is slow for every connection does not make the pieces
  // change hands for ever.
  std::vector<int> handedOver_;
  // Where the current request on each piece ends (what it asked for): past
  // its piece's end when another connection took the rest over, so it may
  // take that back while nobody has fetched a byte of it (grow).
  std::vector<std::int64_t> reach_;
  double doneRate_ = 0;  // bytes a second of the last request that finished its piece
  // The quickest any request of the file came to its first byte (seconds;
  // -1 while none has), and the longest one waited (at least kFreshStart).
  double quickestFirstByte_ = -1;
  double firstByteWait_ = kFreshStart;
};

}  // namespace zumelo
