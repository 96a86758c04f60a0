#pragma once
// Waits for a condition with a deadline instead of a fixed sleep.
#include <chrono>
#include <functional>
#include <thread>

namespace zumelo::test {

// `every`: how often the condition is asked.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20),
                      std::chrono::microseconds every = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace zumelo::test
