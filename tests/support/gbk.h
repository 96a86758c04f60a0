#pragma once
// Test texts are written in UTF-8 and handed to the core as GBK.
#include <string>

#include "text/codepage.h"

namespace zumelo::test {
inline std::string g(const std::string& utf8) { return utf8ToGbk(utf8); }
}  // namespace zumelo::test
