/*
 * Plans how a file's byte range is shared among parallel requests. Each segment has a start, a
 * next (its first unwritten byte) and an end, and per-index vectors record whether it is taken,
 * whether bytes flow, the time and next of the last reset, how often it was handed over, and how
 * far its request reaches. take hands out a free segment or halves the one with the most left.
 * takeFromSlowest moves the rest of a silent or slow segment to a new one, and grow lets a request
 * run on into untouched pieces up to its reach. Calls go starting when a request is sent,
 * flowingNow at its first byte, and finished at its end.
 */
#include "net/segment_plan.h"

#include <algorithm>
#include <iterator>

namespace zumelo {

SegmentPlan::SegmentPlan(Settings settings, std::int64_t total, std::vector<Segment> segments, bool onTheFirst,
                         double firstAnswerSeconds, Time now)
    : settings_(settings),
      total_(total),
      segments_(std::move(segments)),
      taken_(segments_.size(), false),
      since_(segments_.size(), now),
      nextAtSince_(segments_.size(), 0),
      flowing_(segments_.size(), false),
      handedOver_(segments_.size(), 0),
      reach_(segments_.size(), 0),
      quickestFirstByte_(firstAnswerSeconds) {
  // Rates are measured from this baseline.
  for (std::size_t i = 0; i < segments_.size(); ++i) nextAtSince_[i] = segments_[i].next;
  if (onTheFirst && !segments_.empty()) {
    taken_[0] = true;
    flowing_[0] = true;  // the first GET is under way and has sent its head
    reach_[0] = total_;  // ... and asks for the whole file
  }
}

// Bytes already written over all segments.
std::int64_t SegmentPlan::held() const {
  std::int64_t n = 0;
  for (const Segment& s : segments_) n += s.next - s.start;
  return n;
}

TransferPoint SegmentPlan::point(const std::string& validator) const {
  TransferPoint p{held(), validator, total_, {}};
  // Pieces taken whole by the connection before them are empty now.
  std::copy_if(segments_.begin(), segments_.end(), std::back_inserter(p.segments),
               [](const Segment& s) { return s.end > s.start; });
  std::sort(p.segments.begin(), p.segments.end(), [](const Segment& x, const Segment& y) { return x.start < y.start; });
  return p;
}

int SegmentPlan::take(bool opening, Time now) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    // An untaken segment that still has bytes left is handed out before anything is split.
    if (!taken_[i] && segments_[i].next < segments_[i].end) {
      taken_[i] = true;
      return static_cast<int>(i);
    }
  }
  std::size_t largest = segments_.size();
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const std::int64_t left = segments_[i].end - segments_[i].next;
    if (left > 0 && (largest == segments_.size() || left > segments_[largest].end - segments_[largest].next)) {
      largest = i;
    }
  }
  if (largest == segments_.size()) return -1;
  const Segment donor = segments_[largest];
  // When the donor's request is flowing, its first settings_.unwritten bytes past next stay with
  // it.
  const std::int64_t unwritten = flowing_[largest] ? settings_.unwritten : 0;
  const std::int64_t from = std::min(donor.end, donor.next + unwritten);
  const std::int64_t left = donor.end - from;
  const std::int64_t least = opening ? settings_.minSegment : std::max<std::int64_t>(settings_.minSegment / 4, 1);
  // Example: with minSegment 1000 at opening, a non-flowing donor with next 0 and end 10000 is
  // split at 5000. Otherwise the least is a quarter of minSegment, but at least 1.
  if (left < 2 * least) return -1;
  return split(largest, from + left / 2, 0, now);
}

int SegmentPlan::split(std::size_t index, std::int64_t at, int handovers, Time now) {
  const std::int64_t end = segments_[index].end;
  segments_[index].end = at;
  segments_.push_back({at, at, end});
  taken_.push_back(true);
  since_.push_back(now);
  nextAtSince_.push_back(at);
  flowing_.push_back(false);
  handedOver_.push_back(handovers);
  reach_.push_back(0);
  // The new segment starts empty and taken; its index is returned.
  return static_cast<int>(segments_.size() - 1);
}

void SegmentPlan::grow(std::size_t index, std::int64_t upTo) {
  Segment& s = segments_[index];
  // Growth stops at the request's reach, so it never covers bytes it did not ask for.
  while (upTo >= s.end && s.end < reach_[index]) {
    std::size_t j = 0;
    while (j < segments_.size() &&
           (j == index || segments_[j].start != s.end || segments_[j].end <= segments_[j].start)) {
      ++j;
    }
    if (j == segments_.size()) return;
    Segment& after = segments_[j];
    // A neighbour with written bytes, or one whose request is already flowing, stays as it is.
    if (after.next != after.start || (taken_[j] && flowing_[j])) return;
    // Bytes of a request under way on it are to land where it asked for
    // them: such a piece is taken whole or not at all.
    if (taken_[j] && after.end > reach_[index]) return;
    const std::int64_t to = std::min(after.end, reach_[index]);
    s.end = to;
    if (to == after.end) {
      // A neighbour that is taken whole is left empty, and point drops it.
      after.end = after.start;
      after.next = after.start;
    } else {
      after.start = to;
      after.next = to;
    }
  }
}

bool SegmentPlan::silentTooLong(std::size_t index, Time now) const {
  if (flowing_[index] || !taken_[index] || cutOff(index)) return false;
  // While no first byte has been seen, quickestFirstByte_ is negative, so the bound is
  // kFirstByteBound.
  const double bound = std::max(kFirstByteBound, kFirstByteTimes * quickestFirstByte_);
  return std::chrono::duration<double>(now - since_[index]).count() > bound;
}

bool SegmentPlan::anySilent() const {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (taken_[i] && !flowing_[i] && !cutOff(i)) return true;
  }
  return false;
}

bool SegmentPlan::waitedTooLong(std::size_t index, Time now) const {
  // A silent request counts as waiting too long only while another connection is flowing.
  if (!silentTooLong(index, now)) return false;
  for (std::size_t k = 0; k < segments_.size(); ++k) {
    if (k != index && taken_[k] && flowing_[k] && !cutOff(k)) return true;
  }
  return false;
}

double SegmentPlan::rateOf(std::size_t index, Time now, double judgeAfter) const {
  // -1 means there is no rate to judge yet: no bytes are flowing, or too little time has passed.
  if (!flowing_[index]) return -1;
  const double seconds = std::chrono::duration<double>(now - since_[index]).count();
  if (seconds < judgeAfter || seconds <= 0) return -1;
  return static_cast<double>(segments_[index].next - nextAtSince_[index]) / seconds;
}

int SegmentPlan::takeFromSlowest(bool silentToo, Time now) {
  if (silentToo) {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
      if (silentTooLong(i, now) && handedOver_[i] < settings_.retries) {
        // Cutting reach_ to next keeps the silent request from growing back over the piece it
        // gives away.
        reach_[i] = segments_[i].next;
        return split(i, segments_[i].next, handedOver_[i] + 1, now);
      }
    }
  }
  // The rate of the last finished request also counts as a benchmark.
  double best = doneRate_;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (taken_[i] && segments_[i].next < segments_[i].end) best = std::max(best, rateOf(i, now));
  }
  if (best <= 0) return -1;
  std::size_t slowest = segments_.size();
  double slowestTime = 0;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const double rate = rateOf(i, now);
    const std::int64_t left = segments_[i].end - segments_[i].next;
    if (!taken_[i] || left <= 0 || rate < 0 || rate * 2 >= best || handedOver_[i] >= settings_.retries) continue;
    const double time = rate > 0 ? static_cast<double>(left) / rate : 1e300;
    // Example: 1,000,000 bytes left at 10,000 bytes a second take 100 s, against 10 s at a best of
    // 100,000 plus a 2 s first-byte wait, so this segment gives up its rest. A rate of 0 counts as
    // endless.
    if (time > static_cast<double>(left) / best + firstByteWait_ && time > slowestTime) {
      slowest = i;
      slowestTime = time;
    }
  }
  if (slowest == segments_.size()) return -1;
  // The slow request is not to take its rest back (grow).
  reach_[slowest] = segments_[slowest].next;
  return split(slowest, segments_[slowest].next, handedOver_[slowest] + 1, now);
}

void SegmentPlan::starting(std::size_t index, Time now) {
  // The request asks for the whole current range; grow may extend this reach later.
  reach_[index] = segments_[index].end;  // what the request asks for
  flowing_[index] = false;
  // Silence is timed from the sending of the request.
  since_[index] = now;
}

void SegmentPlan::flowingNow(std::size_t index, Time now) {
  if (flowing_[index]) return;
  const double waited = std::chrono::duration<double>(now - since_[index]).count();
  // The longest first-byte wait is added to the time a new connection would need, and the shortest
  // one scales the silence bound.
  firstByteWait_ = std::max(firstByteWait_, waited);
  quickestFirstByte_ = quickestFirstByte_ < 0 ? waited : std::min(quickestFirstByte_, waited);
  flowing_[index] = true;
  // The rate is counted from the first byte, not from the sending of the request.
  since_[index] = now;
  nextAtSince_[index] = segments_[index].next;
}

void SegmentPlan::finished(std::size_t index, Time now) {
  // A judgeAfter of 0 gives a rate for a request however short it was.
  const double rate = rateOf(index, now, 0);
  if (rate > 0) doneRate_ = rate;
}

}  // namespace zumelo
