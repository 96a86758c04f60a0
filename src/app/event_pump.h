#pragma once
// Waiting without freezing the windows.
#include <chrono>
#include <functional>
#include <string>

namespace zumelo {

// The window thread's event loop, as the core sees it. Implemented on Qt in
// src/ui; BlockingPump stands in where there is no event loop. Every
// operation is called on the window thread only.
class EventPump {
 public:
  virtual ~EventPump() = default;
  // Keeps dispatching events (input, timers, repaints) for `duration` and
  // returns no earlier than that.
  virtual void pumpFor(std::chrono::milliseconds duration) = 0;
  // Dispatches pending events only when mouse or keyboard input waits.
  virtual void pumpIfInputPending() = 0;
  // Runs `work` on another thread and dispatches events until it has ended.
  virtual void runWhilePumping(const std::function<void()>& work) = 0;
};

// No event loop: waits by sleeping and runs work in place.
class BlockingPump : public EventPump {
 public:
  void pumpFor(std::chrono::milliseconds duration) override;
  void pumpIfInputPending() override {}
  void runWhilePumping(const std::function<void()>& work) override { work(); }
};

// Pauses for interval x unit while the pump keeps the windows alive; true
// once the pause is over.
// unit: 0 milliseconds, 1 seconds, 2 minutes, 3 hours, any other value the
// number of milliseconds per unit.
bool delayPumping(EventPump& pump, long long interval, long long unit = 0);

}  // namespace zumelo
