#pragma once
// The hand-off to an external download manager as a thunder:// link.
#include <string>
#include <string_view>

namespace zumelo {

// "thunder://" + Base64 of the GB18030 (GBK) bytes of "AA" + address + "ZZ".
std::string thunderLink(const std::string& address);

// Hands the thunder:// link of `address` to the desktop's handler for the
// scheme; false, with nothing handed over, when the desktop names no
// program for such links. Waits for the desktop's answer: not on the window
// thread (the session runs it as a job).
bool handOffToThunder(const std::string& address);

}  // namespace zumelo
