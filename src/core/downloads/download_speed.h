#pragma once
// How fast a download goes and how long it still needs, from the byte
// counts its transfer reports, and the texts that say so. A
// DownloadSpeed is used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/words/wording.h"

namespace zumelo {

class DownloadSpeed {
 public:
  using Clock = std::chrono::steady_clock;

  // A byte count at a moment; fewer bytes than before (a transfer started
  // again) start the measurement again.
  void add(Clock::time_point at, std::int64_t bytes);
  void reset() { samples_.clear(); }
  // Bytes per second over the last few seconds; 0 until two samples span
  // some time.
  double bytesPerSecond() const;

 private:
  std::deque<std::pair<Clock::time_point, std::int64_t>> samples_;
};

// "已下载 12.30MB / 45.60MB，2.10MB/s，剩余 16秒"; without a known total
// (total < 0) bytes and speed only; no time left while the speed is 0.
std::string downloadToolTip(std::int64_t bytes, std::int64_t total, double bytesPerSecond);

// n bytes / 1048576 to two decimal places, as the status texts write it.
std::string megabytesText(std::int64_t bytes);
// "2.10MB/s", below 1MB/s "25KB/s"; "" while nothing moves.
std::string speedText(double bytesPerSecond);
// The whole seconds left at this speed; nothing when unknown (no total,
// no speed).
std::optional<long long> secondsLeft(std::int64_t bytes, std::int64_t total, double bytesPerSecond);
// A span of seconds: "48秒", "2分5秒", "1小时3分" (English: "48s", "2m5s",
// "1h3m").
std::string durationText(long long seconds, Language language = Language::chinese);
// "16秒", "2分5秒", "1小时3分"; "" when unknown.
std::string timeLeftText(std::int64_t bytes, std::int64_t total, double bytesPerSecond);

}  // namespace zumelo
