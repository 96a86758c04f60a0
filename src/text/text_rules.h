#pragma once
// The trimming and letter-case rules every part of the program shares. Texts
// are UTF-8; pure functions, safe on any thread.
#include <string>
#include <string_view>

namespace zumelo {

// Removes ASCII spaces and full-width spaces (U+3000) at both ends, nothing else.
std::string trimText(std::string_view text);

// ASCII letters to lower case; every other byte unchanged.
std::string lowerAscii(std::string_view text);

}  // namespace zumelo
