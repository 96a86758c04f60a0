#include "platform/clock.h"

namespace zumelo {

std::string currentTimeMillisText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::shared_ptr<Clock> steadyClock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

bool waitUnlessStopped(Clock& clock, std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex m;
  std::condition_variable cv;
  std::stop_callback wake(stop, [&] {
    std::lock_guard lock(m);
    cv.notify_all();
  });
  std::unique_lock lock(m);
  return clock.waitUntil(lock, cv, clock.now() + duration, [&] { return stop.stop_requested(); });
}

ManualClock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                            const std::function<bool()>& done) {
  {
    std::lock_guard own(mutex_);
    waiting_.insert(&cv);
    ++begun_;
  }
  // advance() notifies the waits it may end; the short wait below only
  // covers a notification that came between the look at the clock and the
  // wait itself, and never ends a wait by itself.
  while (!done() && now() < deadline) cv.wait_for(lock, std::chrono::milliseconds(20));
  {
    std::lock_guard own(mutex_);
    waiting_.erase(waiting_.find(&cv));
  }
  return done();
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard own(mutex_);
  now_ += by;
  for (std::condition_variable* cv : waiting_) cv->notify_all();
}

int ManualClock::begun() const {
  std::lock_guard own(mutex_);
  return begun_;
}

int ManualClock::waiting() const {
  std::lock_guard own(mutex_);
  return static_cast<int>(waiting_.size());
}

}  // namespace zumelo
