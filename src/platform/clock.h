#pragma once
// Time as the core reads it: the wall clock for file names, and a clock
// interface for every wait and time-out, so tests move time instead of
// racing it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

namespace zumelo {

// Milliseconds since 1970-01-01 00:00 UTC as decimal digits.
std::string currentTimeMillisText();

// The clock of the core's waits: the search's looks and time-outs, the
// notice held after a play. Any thread.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Waits on `cv` (with `lock` held on entry and on return) until `done`
  // holds or the clock reaches `deadline`; returns done(). Whoever makes
  // `done` true notifies `cv` as usual.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                         const std::function<bool()>& done) = 0;
};

// The machine's steady clock.
class SteadyClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) override {
    return cv.wait_until(lock, deadline, done);
  }
};

std::shared_ptr<Clock> steadyClock();

// Waits `duration` on `clock`, or less once `stop` is requested. True when
// it was stopped.
bool waitUnlessStopped(Clock& clock, std::chrono::milliseconds duration, std::stop_token stop);

// A clock that stands still until advance() moves it; waits whose deadline
// it passes end then. For tests.
class ManualClock : public Clock {
 public:
  TimePoint now() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) override;
  void advance(std::chrono::milliseconds by);
  // How many waits are under way now (a test advances once its worker
  // waits), and how many have begun since the clock was made.
  int waiting() const;
  int begun() const;

 private:
  mutable std::mutex mutex_;
  TimePoint now_{std::chrono::hours(1)};
  std::multiset<std::condition_variable*> waiting_;
  int begun_ = 0;
};

}  // namespace zumelo
