#include "net/cookies.h"

#include "net/address.h"
#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

std::string removeSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == ' ') continue;
    if (b >= 0x80 && i + 1 < text.size()) {
      if (!(b == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1)) {
        out += text[i];
        out += text[i + 1];
      }
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Splits at ";"; an empty piece after a final ";" is dropped.
std::vector<std::string> splitEntries(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t semi = text.find(';', start);
    if (semi == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
  return pieces;
}

}  // namespace

std::string cookieName(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  return trimText(eq == std::string_view::npos ? entry : entry.substr(0, eq));
}

bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& e : entries) {
    if (cookieName(e) == name) return true;
  }
  return false;
}

std::string mergeCookies(std::string& cookies, std::string& responseCookies) {
  cookies = removeSpaces(cookies);
  responseCookies = removeSpaces(responseCookies);
  std::vector<std::string> working = splitEntries(responseCookies);
  for (const std::string& piece : splitEntries(cookies)) {
    if (!hasCookieNamed(working, cookieName(piece))) working.push_back(piece);
  }
  std::string merged;
  for (const std::string& e : working) {
    if (e.size() >= 8 && e.compare(e.size() - 8, 8, "=deleted") == 0) continue;
    merged += e;
    merged += "; ";
  }
  if (merged.size() >= 2) merged.resize(merged.size() - 2);
  cookies = merged;
  return merged;
}

}  // namespace zumelo
