/*
 * Implements the blocking pump's wait as a plain sleep, and turns a delay given in units into
 * milliseconds for any pump.
 */
#include "app/event_pump.h"

#include <thread>

namespace zumelo {

void BlockingPump::pumpFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool delayPumping(EventPump& pump, long long interval, long long unit) {
  // Units 0 to 3 map to 1, 1000, 60000 and 3600000 ms. Any other unit is itself the number of
  // milliseconds per unit, so interval 2 with unit 250 pauses for 500 ms.
  long long perUnit = unit;
  switch (unit) {
    case 0:
      perUnit = 1;
      break;
    case 1:
      perUnit = 1000;
      break;
    case 2:
      perUnit = 60000;
      break;
    case 3:
      perUnit = 3600000;
      break;
    default:
      break;
  }
  const long double ms = static_cast<long double>(interval) * static_cast<long double>(perUnit);
  // A zero or negative product pauses nothing, and true is returned either way.
  if (ms > 0) pump.pumpFor(std::chrono::milliseconds(static_cast<long long>(ms)));
  return true;
}

}  // namespace zumelo
