#include "text/visible_text.h"

#include "text/codepage.h"

namespace zumelo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the control starting at `i` (0 when none), by its UTF-8
// bytes: C1 is C2 80..9F, the bidirectional controls E2 80 AA..AE and
// E2 81 A6..A9.
std::size_t controlAt(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (b(i) < 0x20 || b(i) == 0x7F) return 1;
  if (b(i) == 0xC2 && i + 1 < text.size() && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return 2;
  if (b(i) == 0xE2 && i + 2 < text.size()) {
    if (b(i + 1) == 0x80 && b(i + 2) >= 0xAA && b(i + 2) <= 0xAE) return 3;
    if (b(i + 1) == 0x81 && b(i + 2) >= 0xA6 && b(i + 2) <= 0xA9) return 3;
  }
  return 0;
}

}  // namespace

bool holdsControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (controlAt(text, i) > 0) return true;
  }
  return false;
}

std::string visibleText(std::string_view raw) {
  const std::string text = wellFormedUtf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = controlAt(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 0 || c == '\t') {
      out += text[i++];
    } else if (n == 1) {
      // U+2400..U+241F are E2 90 80..9F; DEL's picture U+2421 is E2 90 A1.
      out += "\xE2\x90";
      out += static_cast<char>(c == 0x7F ? 0xA1 : 0x80 + c);
      ++i;
    } else {
      out += kReplacement;
      i += n;
    }
  }
  return out;
}

std::string replacedControls(std::string_view text, char by) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = controlAt(text, i);
    if (n == 0) {
      out += text[i++];
    } else {
      out += by;
      i += n;
    }
  }
  return out;
}

}  // namespace zumelo
