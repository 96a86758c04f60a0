#pragma once
// The hand-off to an external download manager as a thunder:// link.
#include <string>
#include <string_view>

namespace zumelo {

// "thunder://" + Base64 of the GBK bytes of "AA" + address + "ZZ".
std::string thunderLink(const std::string& address);

}  // namespace zumelo
