#pragma once
// The core's EventPump on the Qt event loop of the window thread.
#include "app/event_pump.h"

namespace zumelo {

class QtEventPump : public EventPump {
 public:
  void pumpFor(std::chrono::milliseconds duration) override;
  void pumpIfInputPending() override;
  void runWhilePumping(const std::function<void()>& work) override;
};

}  // namespace zumelo
