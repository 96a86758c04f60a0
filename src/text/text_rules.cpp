#include "text/text_rules.h"

namespace zumelo {

std::string trimText(std::string_view text) {
  // Walk characters from the start; the full-width space is U+3000
  // (E3 80 80), which no other character's bytes can hold in UTF-8.
  std::size_t begin = 0;
  std::size_t end = 0;  // end of the last character that is not a space
  bool seenOther = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool wide = text.substr(i, 3) == "\xE3\x80\x80";
    const std::size_t width = wide ? 3 : 1;
    const bool space = b == ' ' || wide;
    if (!space) {
      if (!seenOther) begin = i;
      seenOther = true;
      end = i + width;
    }
    i += width;
  }
  return seenOther ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace zumelo
