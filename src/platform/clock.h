#pragma once
// The wall clock, as the program writes it into file names.
#include <string>

namespace zumelo {

// Milliseconds since 1970-01-01 00:00 UTC as decimal digits.
std::string currentTimeMillisText();

}  // namespace zumelo
