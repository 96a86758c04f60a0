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

// The length of the well-formed UTF-8 sequence at `i`, 0 when none
// starts there.
std::size_t utf8LengthAt(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  const std::size_t n = b0 >= 0xC2 && b0 <= 0xDF ? 2 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xF0 && b0 <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  return validUtf8(text.substr(i, n)) ? n : 0;
}

}  // namespace

bool holdsControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (controlAt(text, i) > 0) return true;
  }
  return false;
}

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = controlAt(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8LengthAt(text, i);
    if (n == 0 && length == 0) {
      // A byte that is no UTF-8 (a path's Latin-1 byte) is printed as it
      // is, for scripts; only those a terminal could read as C1 are not.
      if (c >= 0x80 && c <= 0x9F) {
        out += kReplacement;
      } else {
        out += text[i];
      }
      ++i;
    } else if (n == 0) {
      out.append(text.substr(i, length));  // a character, whole
      i += length;
    } else if (c == '\t') {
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
