#include "net/net_settings.h"

#include <algorithm>

#include "platform/guarded.h"

namespace zumelo {
namespace {

Guarded<std::string>& proxyValue() {
  static Guarded<std::string> value;
  return value;
}

// How much unused budget may pile up while nothing downloads: a quarter of
// a second's worth, so a download that starts does not burst far past the
// limit.
constexpr double kBurstSeconds = 0.25;

}  // namespace

void setProxy(const std::string& proxy) { proxyValue().set(proxy); }
std::string proxySetting() { return proxyValue().get(); }

void Bandwidth::setLimit(std::int64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    limit_ = std::max<std::int64_t>(0, bytesPerSecond);
    tokens_ = 0;
    last_ = std::chrono::steady_clock::now();
  }
  changed_.notify_all();
}

std::int64_t Bandwidth::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void Bandwidth::refill(std::chrono::steady_clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  tokens_ = std::min(tokens_ + seconds * static_cast<double>(limit_), kBurstSeconds * static_cast<double>(limit_));
}

bool Bandwidth::take(std::size_t n, const StopCheck& stop) {
  std::unique_lock lock(mutex_);
  if (limit_ == 0) return true;
  refill(std::chrono::steady_clock::now());
  tokens_ -= static_cast<double>(n);
  while (limit_ > 0) {
    refill(std::chrono::steady_clock::now());
    if (tokens_ >= 0) return true;
    const double wait = -tokens_ / static_cast<double>(limit_);
    changed_.wait_for(lock, std::chrono::duration<double>(std::min(wait, 0.1)));
    if (stop) {
      lock.unlock();
      const bool stopped = stop();
      lock.lock();
      if (stopped) return false;
    }
  }
  return true;
}

Bandwidth& sharedBandwidth() {
  static Bandwidth bandwidth;
  return bandwidth;
}

}  // namespace zumelo
