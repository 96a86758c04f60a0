// Before a test program exits, the threads that its tests started (detached
// workers, fetch threads, the program's opener) are given time to end, so
// that none of them runs while the process tears down its statics. The
// program itself never tears them down: it ends with _Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "process_counts.h"

namespace {

class SettleThreads : public ::testing::Environment {
 public:
  void SetUp() override { start_ = zumelo::test::threadCount(); }
  void TearDown() override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (zumelo::test::threadCount() > start_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  int start_ = 0;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new SettleThreads);

}  // namespace
