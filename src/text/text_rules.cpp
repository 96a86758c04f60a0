#include "text/text_rules.h"

namespace zumelo {

std::string trimText(std::string_view text) {
  // Walk characters from the start so that A1 A1 is only taken as a
  // full-width space where it really is one character.
  std::size_t begin = 0;
  std::size_t end = 0;  // end of the last character that is not a space
  bool seenOther = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t width = (b >= 0x80 && i + 1 < text.size()) ? 2 : 1;
    const bool space = b == ' ' || (width == 2 && b == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1);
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
