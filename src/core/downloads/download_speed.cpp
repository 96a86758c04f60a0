/*
 * Measures a transfer's speed from timed byte counts kept in a sliding window of samples, and
 * builds the status texts from it: tooltip, speed, seconds left and a duration. The speed, the
 * total and the bytes so far are all that the texts need, so they can be called from anywhere once
 * a speed is read.
 */
#include "core/downloads/download_speed.h"

#include <cmath>
#include <cstdio>

#include "text/codepage.h"
#include "text/size_text.h"

namespace zumelo {
namespace {

// The window the speed is measured over.
constexpr auto kWindow = std::chrono::seconds(3);

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", bytes / 1048576);
  return text;
}

}  // namespace

void DownloadSpeed::add(Clock::time_point at, std::int64_t bytes) {
  // A smaller count than the last means the transfer restarted, so older samples would give a
  // negative speed.
  if (!samples_.empty() && bytes < samples_.back().second) samples_.clear();
  samples_.emplace_back(at, bytes);
  while (samples_.size() > 2 && at - samples_[1].first >= kWindow) samples_.pop_front();
}

double DownloadSpeed::bytesPerSecond() const {
  if (samples_.size() < 2) return 0;
  const double seconds = std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
  if (seconds <= 0) return 0;
  // Averages over the whole window, from the oldest sample to the newest.
  return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
}

std::string downloadToolTip(std::int64_t bytes, std::int64_t total, double bytesPerSecond) {
  std::string text = "已下载 " + megabytes(static_cast<double>(bytes)) + "MB";
  if (total >= 0) text += " / " + megabytes(static_cast<double>(total)) + "MB";
  text += "，" + megabytes(bytesPerSecond) + "MB/s";
  const std::string left = timeLeftText(bytes, total, bytesPerSecond);
  if (!left.empty()) text += "，剩余 " + left;
  return text;
}

std::string megabytesText(std::int64_t bytes) { return twoDecimals(static_cast<double>(bytes) / 1048576); }

std::string speedText(double bytesPerSecond) {
  if (bytesPerSecond <= 0) return "";
  // Slow transfers in whole kilobytes, so that they do not read as 0.02MB/s.
  if (bytesPerSecond < 1048576) return std::to_string(std::lround(bytesPerSecond / 1024)) + "KB/s";
  return megabytes(bytesPerSecond) + "MB/s";
}

std::optional<long long> secondsLeft(std::int64_t bytes, std::int64_t total, double bytesPerSecond) {
  // A count already past the total gives no estimate rather than a negative one.
  if (total < 0 || bytesPerSecond <= 0 || total < bytes) return std::nullopt;
  // Rounded up: 10 bytes left at 3 bytes/s gives 4s.
  return static_cast<long long>(std::ceil(static_cast<double>(total - bytes) / bytesPerSecond));
}

std::string timeLeftText(std::int64_t bytes, std::int64_t total, double bytesPerSecond) {
  const std::optional<long long> left = secondsLeft(bytes, total, bytesPerSecond);
  return left ? durationText(*left) : "";
}

std::string durationText(long long seconds, Language language) {
  const bool en = language == Language::english;
  const std::string h = en ? "h" : "小时", m = en ? "m" : "分", s = en ? "s" : "秒";
  if (seconds < 60) return std::to_string(seconds) + s;
  if (seconds < 3600) return std::to_string(seconds / 60) + m + std::to_string(seconds % 60) + s;
  // Past an hour the seconds are dropped: 3725 gives "1h2m".
  return std::to_string(seconds / 3600) + h + std::to_string(seconds % 3600 / 60) + m;
}

}  // namespace zumelo
