#include "text/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <memory>

namespace zumelo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The two tables of code page 936, built from glibc's iconv once. Windows maps
// the single byte 0x80 to the euro sign; everything else follows GBK.
struct Tables {
  // [lead - 0x81][trail - 0x40] -> code point, 0 where the pair is undefined.
  std::array<std::array<char16_t, 0xFF - 0x40>, 0xFF - 0x81> toUnicode{};
  // code point (BMP) -> GBK bytes as (lead << 8 | trail), or the single byte;
  // 0 where GBK has no such character.
  std::array<std::uint16_t, 0x10000> fromUnicode{};

  Tables() {
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      cd = iconv_open("UTF-32LE", "GBK");
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t out = 0;
        char* inp = in;
        std::size_t inLeft = 2;
        char* outp = reinterpret_cast<char*>(&out);
        std::size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 && outLeft == 0 &&
            out > 0x7F && out < 0x10000 && out != kReplacement) {
          toUnicode[lead - 0x81][trail - 0x40] = static_cast<char16_t>(out);
          if (fromUnicode[out] == 0) fromUnicode[out] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
      }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    for (unsigned c = 1; c < 0x80; ++c) fromUnicode[c] = static_cast<std::uint16_t>(c);
    fromUnicode[0x20AC] = 0x80;
  }
};

const Tables& tables() {
  static const std::unique_ptr<Tables> t = std::make_unique<Tables>();
  return *t;
}

// Decodes one UTF-8 sequence at s[i], advancing i. Invalid input gives U+FFFD
// and advances by the longest valid prefix (at least one byte), as Windows does.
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

char32_t gbkCharToUnicode(unsigned char lead, unsigned char trail) {
  if (lead < 0x80) return lead;
  if (lead == 0x80) return 0x20AC;
  if (lead == 0xFF || trail < 0x40 || trail == 0xFF) return kReplacement;
  const char16_t cp = tables().toUnicode[lead - 0x81][trail - 0x40];
  return cp == 0 ? kReplacement : cp;
}

namespace {

// Runs `text` through iconv from `from` to `to`; at a byte sequence it
// cannot convert, `unconvertible` says what stands for it and how many
// input bytes it takes.
template <typename OnError>
std::string throughIconv(const char* to, const char* from, std::string_view text, OnError unconvertible) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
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
      std::size_t skip = 1;
      out += unconvertible(std::string_view(in, inLeft), skip);
      in += skip;
      inLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string gb18030ToUtf8(std::string_view bytes) {
  return throughIconv("UTF-8", "GB18030", bytes, [](std::string_view, std::size_t& skip) {
    skip = 1;
    return std::string("\xEF\xBF\xBD");
  });
}

std::string utf8ToGb18030(std::string_view utf8) {
  return throughIconv("GB18030", "UTF-8", utf8, [](std::string_view rest, std::size_t& skip) {
    skip = 1;
    return std::string(rest.substr(0, 1));
  });
}

bool validGbk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b <= 0x80) continue;
    if (i + 1 >= text.size() || gbkCharToUnicode(b, static_cast<unsigned char>(text[i + 1])) == kReplacement) {
      return false;
    }
    ++i;
  }
  return true;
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
    const auto b = static_cast<unsigned char>(text[at]);
    // U+FFFD written as such is a character like any other.
    if (decodeUtf8(text, i) == kReplacement &&
        !(b == 0xEF && i - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
  }
  return true;
}

std::string utf8ToGbk(std::string_view utf8) {
  const Tables& t = tables();
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = decodeUtf8(utf8, i);
    if (cp == 0) break;  // a text ends at its first zero byte
    const std::uint16_t g = cp < 0x10000 ? t.fromUnicode[cp] : 0;
    if (g == 0) {
      out += '?';
    } else if (g < 0x100) {
      out += static_cast<char>(g);
    } else {
      out += static_cast<char>(g >> 8);
      out += static_cast<char>(g & 0xFF);
    }
  }
  return out;
}

std::string gbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b == 0x80) {
      appendUtf8(out, 0x20AC);
    } else if (i + 1 < gbk.size() && static_cast<unsigned char>(gbk[i + 1]) >= 0x40) {
      appendUtf8(out, gbkCharToUnicode(b, static_cast<unsigned char>(gbk[i + 1])));
      ++i;
    } else {
      // A lead byte with no trail byte after it: the next byte is a character
      // of its own and is kept.
      appendUtf8(out, kReplacement);
    }
  }
  return out;
}

}  // namespace zumelo
