#pragma once
// Test texts are written in UTF-8, as the core keeps them.
#include <string>

#include "text/codepage.h"

namespace zumelo::test {
inline std::string g(const std::string& utf8) { return utf8; }
}  // namespace zumelo::test
