#pragma once
// A process-wide setting that any thread may read while tests or start-up
// replace it: read and written by value under its own mutex.
#include <mutex>
#include <utility>

namespace zumelo {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace zumelo
