#pragma once
// Conversion between code page 936 (GBK, as Windows maps it) and Unicode.
//
// Every text inside the program is a GBK byte string; these routines are the
// only place where bytes change encoding. They are pure functions, safe on any
// thread; the conversion tables are built once on first use.
#include <cstdint>
#include <string>
#include <string_view>

namespace zumelo {

// UTF-8 bytes to GBK text. Invalid UTF-8 decodes to U+FFFD; every character
// that GBK cannot hold (U+FFFD and characters outside the BMP included)
// becomes "?". The result ends before the first zero byte, as a text does.
std::string utf8ToGbk(std::string_view utf8);

// GBK text to UTF-8. An invalid or cut-off two-byte sequence becomes U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

// One GBK character (one or two bytes) to its Unicode code point; 0xFFFD when
// the bytes name no character.
char32_t gbkCharToUnicode(unsigned char lead, unsigned char trail);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// A text in GB18030 (which a page labelled GBK is read as, as browsers do)
// as UTF-8; bytes that name no character become U+FFFD. Through glibc's
// iconv.
std::string gb18030ToUtf8(std::string_view bytes);

// UTF-8 as GB18030, which equals GBK on every character GBK holds and holds
// every other one too; a byte that is not UTF-8 is kept as it is.
std::string utf8ToGb18030(std::string_view utf8);

// Whether every character of `text` is one of code page 936 (so that
// gbkToUtf8 loses nothing).
bool validGbk(std::string_view text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD (the
// longest such prefix at a time), as a browser reads a page.
std::string wellFormedUtf8(std::string_view text);

// Whether `text` is well-formed UTF-8 (no stray, overlong or cut-off
// sequence, no surrogate).
bool validUtf8(std::string_view text);

}  // namespace zumelo
