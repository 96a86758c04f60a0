// Keyword encoding and code page conversion on arbitrary bytes.
#include "fuzz_support.h"
#include "net/address.h"
#include "net/http.h"
#include "text/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumelo;
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string encoded = urlEncode(input);
  for (unsigned char c : encoded) {
    // Only letters, digits, space, other control bytes and "%" survive.
    const bool escaped = (c >= 0x21 && c <= 0x2F && c != '%') || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                         (c >= 0x7B && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D || c >= 0x80;
    fuzz::check(!escaped);
  }

  // Whatever the bytes, the text read from them is UTF-8, and UTF-8 goes
  // through the Chinese code page and back unchanged.
  const std::string text = wellFormedUtf8(input);
  fuzz::check(validUtf8(text));
  fuzz::check(validUtf8(codePageToUtf8(input)));
  fuzz::check(codePageToUtf8(utf8ToCodePage(text)) == text);
  fuzz::check(validUtf8(gbkToUtf8(input)));
  (void)urlHost(input, true);
  (void)urlPort(input);
  (void)urlPath(input);
  return 0;
}
