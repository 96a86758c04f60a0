// The thunder link: Base64 that decodes back to the wrapped address in the
// Chinese code page (GB18030, bytes that are not UTF-8 kept as they are).
#include <openssl/evp.h>

#include "core/downloads/thunder.h"
#include "fuzz_support.h"
#include "text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumelo;
  const std::string address(reinterpret_cast<const char*>(data), size);
  const std::string link = thunderLink(address);
  fuzz::check(link.rfind("thunder://", 0) == 0);
  const std::string b64 = link.substr(10);
  fuzz::check(b64.size() % 4 == 0 && b64.find('\n') == std::string::npos);
  std::vector<unsigned char> decoded(b64.size());
  const int n =
      EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  const std::string wrapped = utf8ToCodePage("AA" + address + "ZZ");
  const std::size_t pad = b64.size() >= 2 ? (b64[b64.size() - 1] == '=') + (b64[b64.size() - 2] == '=') : 0;
  fuzz::check(n >= 0 && static_cast<std::size_t>(n) - pad == wrapped.size());
  fuzz::check(std::string(decoded.begin(), decoded.begin() + static_cast<long>(wrapped.size())) == wrapped);
  return 0;
}
