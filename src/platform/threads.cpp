/*
 * Starts threads nobody joins and counts them in one static atomic, raised before start and
 * lowered once work returns.
 */
#include "platform/threads.h"

#include <atomic>
#include <thread>

namespace zumelo {
namespace {

std::atomic<int>& running() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

void runDetached(std::function<void()> work) {
  ++running();
  std::thread([work = std::move(work)] {
    work();
    --running();
  }).detach();
}

int detachedRunning() { return running().load(); }

}  // namespace zumelo
