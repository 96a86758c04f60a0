#pragma once
// Base64 (RFC 4648, with padding, no line breaks), on OpenSSL's block
// encoder. A pure function, safe on any thread.
#include <string>
#include <string_view>

namespace zumelo {

std::string base64Encode(std::string_view bytes);

}  // namespace zumelo
