#pragma once
// A gate a fake server's handler waits at until the test opens it: an answer
// that comes exactly when the test says, not after a pause that a loaded
// machine could stretch. Opened when it goes, and gone only once every
// handler has passed it, so no handler is left waiting after a test.
#include <condition_variable>
#include <mutex>

namespace zumelo::test {

class Gate {
 public:
  ~Gate() {
    open();
    std::unique_lock lock(mutex_);
    arrivedCv_.wait(lock, [this] { return left_ == arrived_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Waits until the gate is open; counts who came.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    arrivedCv_.notify_all();
    opened_.wait(lock, [this] { return open_; });
    ++left_;
    arrivedCv_.notify_all();
  }
  // Waits until `n` have come to the gate.
  void waitForArrivals(int n) {
    std::unique_lock lock(mutex_);
    arrivedCv_.wait(lock, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_, arrivedCv_;
  bool open_ = false;
  int arrived_ = 0;
  int left_ = 0;
};

}  // namespace zumelo::test
