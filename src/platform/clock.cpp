#include "platform/clock.h"

#include <chrono>

namespace zumelo {

std::string currentTimeMillisText() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace zumelo
