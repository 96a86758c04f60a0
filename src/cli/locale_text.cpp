#include "cli/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace zumelo::cli {
namespace {

std::string g_charset;  // the locale's character set, "" for UTF-8
std::FILE* g_stdout = nullptr;  // the streams the converting ones write to
std::FILE* g_stderr = nullptr;

// std::cout and std::cerr (the option parser's help and errors) written
// through the converting streams too.
class StdioBuffer : public std::streambuf {
 public:
  explicit StdioBuffer(std::FILE** stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, *stream_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(data, 1, static_cast<std::size_t>(n), *stream_));
  }
  int sync() override { return std::fflush(*stream_) == 0 ? 0 : -1; }

 private:
  std::FILE** stream_;
};
StdioBuffer g_coutBuffer(&stdout);
StdioBuffer g_cerrBuffer(&stderr);
std::streambuf* g_coutOriginal = nullptr;
std::streambuf* g_cerrOriginal = nullptr;

bool isUtf8(const char* charset) {
  return charset == nullptr || *charset == '\0' || std::strcmp(charset, "UTF-8") == 0 ||
         std::strcmp(charset, "utf8") == 0;
}

// `text` from one character set to another; what does not convert is kept
// as it is, byte by byte. `pending` keeps an incomplete character at the
// end for the next call (nullptr: there is no next call).
std::string convert(iconv_t cd, const std::string& text, std::string* pending) {
  std::string in = (pending ? *pending : "") + text;
  if (pending) pending->clear();
  std::string out;
  char buffer[4096];
  char* from = in.data();
  std::size_t left = in.size();
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = ::iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && pending) {  // a character cut at the end
      pending->assign(from, left);
      break;
    }
    out += *from++;  // not convertible: kept
    --left;
  }
  return out;
}

// A stream that converts UTF-8 into the locale's character set and writes
// it to the file descriptor's original stream.
struct Converting {
  std::FILE* target;
  iconv_t cd;
  std::string pending;
};

ssize_t writeConverted(void* cookie, const char* data, std::size_t size) {
  auto* c = static_cast<Converting*>(cookie);
  const std::string out = convert(c->cd, std::string(data, size), &c->pending);
  if (!out.empty() && std::fwrite(out.data(), 1, out.size(), c->target) != out.size()) return -1;
  std::fflush(c->target);
  return static_cast<ssize_t>(size);
}

int closeConverted(void* cookie) {
  auto* c = static_cast<Converting*>(cookie);
  ::iconv_close(c->cd);
  delete c;
  return 0;
}

std::FILE* convertingStream(std::FILE* target) {
  const iconv_t cd = ::iconv_open(g_charset.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return target;
  cookie_io_functions_t io{};
  io.write = writeConverted;
  io.close = closeConverted;
  auto* cookie = new Converting{target, cd, {}};
  std::FILE* f = ::fopencookie(cookie, "w", io);
  if (!f) {
    closeConverted(cookie);
    return target;
  }
  std::setvbuf(f, nullptr, target == stderr ? _IONBF : _IOLBF, 0);
  return f;
}

// The character set a locale name names ("zh_CN.GBK" gives "GBK"), for a
// locale that is not installed here; "" for none.
std::string charsetOfName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const std::string locale = value;
    const std::size_t dot = locale.find('.');
    return dot == std::string::npos ? "" : locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  }
  return "";
}

}  // namespace

void useLocaleEncoding() {
  // Only the character set is read from the locale; everything else (the
  // byte classes the text rules use, numbers) stays as in the "C" locale.
  const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
  const std::string charset = installed ? ::nl_langinfo(CODESET) : charsetOfName();
  std::setlocale(LC_CTYPE, "C");
  if (isUtf8(charset.c_str()) || charset == "ANSI_X3.4-1968") return;
  g_charset = charset;
  // The converting streams live as long as the program: at its end they
  // write what they hold and the original streams come back.
  g_stdout = stdout;
  g_stderr = stderr;
  std::FILE* out = convertingStream(stdout);
  std::FILE* err = convertingStream(stderr);
  stdout = out;
  stderr = err;
  g_coutOriginal = std::cout.rdbuf(&g_coutBuffer);
  g_cerrOriginal = std::cerr.rdbuf(&g_cerrBuffer);
  std::atexit([] {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(g_coutOriginal);
    std::cerr.rdbuf(g_cerrOriginal);
    for (auto [stream, original] : {std::pair{&stdout, g_stdout}, std::pair{&stderr, g_stderr}}) {
      std::FILE* converting = *stream;
      if (converting == original) continue;
      *stream = original;
      std::fclose(converting);
    }
  });
}

std::string argumentText(const char* argument) {
  if (g_charset.empty()) return argument;
  const iconv_t cd = ::iconv_open("UTF-8", g_charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return argument;
  std::string text = convert(cd, argument, nullptr);
  ::iconv_close(cd);
  return text;
}

}  // namespace zumelo::cli
