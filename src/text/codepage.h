#pragma once
// Character sets at the program's edges. Inside, every text is UTF-8 (and
// every path the file system's bytes); the Chinese code page is spoken only
// where a peer or a file does: a page in GBK, the download-folder file, the
// thunder link, and a history written by an earlier version. Conversions go
// through glibc's iconv. Pure functions, safe on any thread.
#include <string>
#include <string_view>

namespace zumelo {

// A text in the Chinese code page as UTF-8: code page 936 (GBK as Windows
// and browsers map it: 0x80 is the euro sign), and GB18030's four-byte
// characters where code page 936 has none; bytes that name no character
// become U+FFFD.
std::string codePageToUtf8(std::string_view bytes);

// UTF-8 in the Chinese code page: code page 936 for every character it
// holds (the euro sign as 0x80), GB18030 for every other one; a byte that
// is not UTF-8 is kept as it is.
std::string utf8ToCodePage(std::string_view utf8);

// Code page 936 (GBK as Windows maps it: 0x80 is the euro sign) as UTF-8;
// bytes that name no character become U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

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
