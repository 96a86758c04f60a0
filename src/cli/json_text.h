#pragma once
// Texts for the command line's JSON lines.
#include <cstdio>
#include <string>

#include "text/codepage.h"

namespace zumelo::cli {

// `text` (UTF-8) as a JSON string: quotes, backslashes and control
// characters escaped; bytes that are not UTF-8 (a path's own, say) as
// U+FFFD, so that every line is valid JSON.
inline std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : wellFormedUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace zumelo::cli
