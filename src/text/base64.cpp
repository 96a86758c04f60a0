#include "text/base64.h"

#include <openssl/evp.h>

#include <vector>

namespace zumelo {

std::string base64Encode(std::string_view bytes) {
  if (bytes.empty()) return "";
  // OpenSSL's block encoder writes no line breaks (unlike its BIO filter).
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n =
      EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

}  // namespace zumelo
