// Before a test program exits, the threads that its tests started and did
// not wait for (search workers, fetch threads, the opener's waits) are given
// time to end, so that none of them runs while the process tears down its
// statics. The program itself never tears them down: it ends with _Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/threads.h"

namespace {

class SettleThreads : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (zumelo::detachedRunning() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(zumelo::detachedRunning(), 0) << "threads still running at exit";
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new SettleThreads);

}  // namespace
