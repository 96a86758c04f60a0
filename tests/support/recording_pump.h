#pragma once
// An event pump that does not wait: it records each pause asked for and runs
// work in place, so the finish of a download can be checked without sleeping.
#include <chrono>
#include <vector>

#include "app/event_pump.h"

namespace zumelo::test {

class RecordingPump : public EventPump {
 public:
  void pumpFor(std::chrono::milliseconds duration) override { pauses.push_back(duration.count()); }
  void pumpIfInputPending() override { ++inputPumps; }
  void runWhilePumping(const std::function<void()>& work) override { work(); }

  std::vector<long long> pauses;
  int inputPumps = 0;
};

}  // namespace zumelo::test
