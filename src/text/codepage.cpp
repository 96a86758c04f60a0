#include "text/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>

namespace zumelo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";

// Runs `text` through iconv from `from` to `to`. Where it cannot convert,
// `unconvertible` gets the rest of the input, gives what stands for its
// start and returns how many bytes that was (those are then skipped); 0
// gives up, which sets `failed`.
template <typename OnError>
std::string throughIconv(const char* to, const char* from, std::string_view text, OnError unconvertible,
                         bool* failed = nullptr) {
  if (failed) *failed = false;
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (failed) *failed = true;
    return std::string(text);
  }
  out.reserve(text.size() * 3 / 2 + 16);
  char buffer[4096];
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  while (inLeft > 0) {
    char* outp = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outp - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      std::string standIn;
      const std::size_t skipped = std::min(unconvertible(std::string_view(in, inLeft), standIn), inLeft);
      if (skipped == 0) {
        if (failed) *failed = true;
        break;
      }
      out += standIn;
      in += skipped;
      inLeft -= skipped;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

const auto replaced = [](std::string_view, std::string& standIn) -> std::size_t {
  standIn = kReplacementUtf8;
  return 1;
};

// The bytes of the character GB18030 holds at the start of `rest` (four
// for its four-byte form, else two): the only part of it code page 936
// lacks. 0 when none starts there.
std::size_t gb18030CharacterAt(std::string_view rest) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(rest[k]); };
  if (rest.size() >= 4 && b(0) >= 0x81 && b(0) <= 0xFE && b(1) >= 0x30 && b(1) <= 0x39 && b(2) >= 0x81 &&
      b(2) <= 0xFE && b(3) >= 0x30 && b(3) <= 0x39) {
    return 4;
  }
  if (rest.size() >= 2 && b(0) >= 0x81 && b(0) <= 0xFE && b(1) >= 0x40 && b(1) <= 0xFE && b(1) != 0x7F) return 2;
  return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i], advancing i. Invalid input gives U+FFFD
// and advances by the longest valid prefix (at least one byte), as browsers do.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if ((b & 0xC0) != 0x80) {
      i = j;
      return kReplacement;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  i = j;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

}  // namespace

// Code page 936 first, since the byte 0x80 and a few two-byte codes mean
// there what Windows (and a browser's GBK) make of them, where GB18030
// differs; GB18030 only for the characters code page 936 lacks.
std::string codePageToUtf8(std::string_view bytes) {
  return throughIconv("UTF-8", "CP936", bytes, [](std::string_view rest, std::string& standIn) -> std::size_t {
    if (const std::size_t n = gb18030CharacterAt(rest); n > 0) {
      // Strict: bytes GB18030 names no character with are U+FFFD one at a
      // time below (U+FFFD itself, 84 31 A4 37, is a character).
      bool failed = false;
      standIn = throughIconv(
          "UTF-8", "GB18030", rest.substr(0, n), [](std::string_view, std::string&) -> std::size_t { return 0; },
          &failed);
      if (!failed && !standIn.empty()) return n;
    }
    standIn = kReplacementUtf8;
    return 1;
  });
}

std::string utf8ToCodePage(std::string_view utf8) {
  return throughIconv("CP936", "UTF-8", utf8, [](std::string_view rest, std::string& standIn) -> std::size_t {
    // A character code page 936 lacks, in GB18030; a byte that is no UTF-8
    // is kept as it is.
    std::size_t i = 0;
    const bool whole = decodeUtf8(rest, i) != kReplacement || rest.substr(0, 3) == kReplacementUtf8;
    if (whole) {
      bool failed = false;
      standIn = throughIconv("GB18030", "UTF-8", rest.substr(0, i), replaced, &failed);
      if (!failed) return i;
    }
    standIn = std::string(rest.substr(0, 1));
    return 1;
  });
}

std::string gbkToUtf8(std::string_view gbk) { return throughIconv("UTF-8", "CP936", gbk, replaced); }

bool validGbk(std::string_view text) {
  bool failed = false;
  throughIconv("UTF-8", "CP936", text, [](std::string_view, std::string&) -> std::size_t { return 0; }, &failed);
  return !failed;
}

std::string wellFormedUtf8(std::string_view text) {
  if (validUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) appendUtf8(out, decodeUtf8(text, i));
  return out;
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    // U+FFFD written as such is a character like any other.
    if (decodeUtf8(text, i) == kReplacement && text.substr(at, i - at) != kReplacementUtf8) return false;
  }
  return true;
}

}  // namespace zumelo
