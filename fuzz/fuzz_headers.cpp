// The response header scan and the cookie merge on arbitrary header blocks.
#include "fuzz_support.h"
#include "net/cookies.h"
#include "net/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumelo;
  const auto p = fuzz::parts(data, size, 3);
  std::string location = p[1];
  std::string setCookies;
  scanHeaderBlock(p[0], location, setCookies);
  fuzz::check(!location.empty() || p[0].empty());
  std::string cookies = p[2];
  const std::string merged = mergeCookies(cookies, setCookies);
  fuzz::check(merged == cookies);
  // No entry that deletes a cookie survives the merge.
  std::size_t start = 0;
  while (start <= merged.size() && !merged.empty()) {
    std::size_t end = merged.find("; ", start);
    if (end == std::string::npos) end = merged.size();
    const std::string entry = merged.substr(start, end - start);
    fuzz::check(entry.size() < 8 || entry.compare(entry.size() - 8, 8, "=deleted") != 0);
    start = end + 2;
  }
  return 0;
}
