#include "text/size_text.h"

#include <cmath>
#include <cstdio>

namespace zumelo {

std::string twoDecimals(double value) {
  const double scaled = value * 100;
  // Halves go away from zero; the small bias keeps 1.005-like values that are
  // stored a hair below the half on the expected side.
  const double rounded = scaled >= 0 ? std::floor(scaled + 0.5 + 1e-12) : -std::floor(-scaled + 0.5 + 1e-12);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", rounded / 100);
  return buffer;
}

std::string sizeDisplayText(std::int64_t bytes) {
  if (bytes > 102400) return twoDecimals(static_cast<double>(bytes) / 1048576) + "MB";
  return twoDecimals(static_cast<double>(bytes) / 1024) + "KB";
}

}  // namespace zumelo
