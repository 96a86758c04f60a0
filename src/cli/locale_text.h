#pragma once
// The terminal's encoding: arguments arrive in it and output must be in it.
// The command line works in UTF-8 inside; where the locale's character set
// is another one (zh_CN.GBK, say), arguments are converted from it and
// standard output and error are converted to it as they are written.
#include <string>

namespace zumelo::cli {

// Reads the locale (setlocale from the environment) and, where its
// character set is not UTF-8, puts converting streams in place of stdout
// and stderr. Once, at start.
void useLocaleEncoding();
// An argument in UTF-8 (as it is where the locale is UTF-8). Bytes that do
// not convert are kept as they are.
std::string argumentText(const char* argument);

}  // namespace zumelo::cli
