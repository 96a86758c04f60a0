#pragma once
// How sizes are written for the user.
#include <cstdint>
#include <string>

namespace zumelo {

// A value to two decimal places (halves away from zero), written with at
// most 13 significant digits and no trailing zeros: 4.77, 100, 0.5.
std::string twoDecimals(double value);

// The download window's size text: above 102400 bytes in MB, else in KB.
std::string sizeDisplayText(std::int64_t bytes);

}  // namespace zumelo
