#include "net/address.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "text/codepage.h"
#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {

std::string urlHost(std::string_view url, bool keepPort) {
  std::string u = lowerAscii(url);
  if (u.empty() || u.back() != '/') u += '/';
  std::string host;
  if (u.rfind("https://", 0) == 0) {
    host = textBetween(u, "https://", "/");
  } else {
    if (u.find("http://") == std::string::npos) u = "http://" + u;
    host = textBetween(u, "http://", "/");
  }
  if (!keepPort) {
    // The port's colon is the first one, or the first after an IPv6
    // literal's closing bracket.
    const std::size_t close = host.rfind(']');
    const std::size_t colon = host.find(':', !host.empty() && host[0] == '[' && close != std::string::npos ? close : 0);
    if (colon != std::string::npos) host.resize(colon);
  }
  return host;
}

int urlPort(std::string_view url) {
  const std::string hostPort = urlHost(url, true);
  const int schemePort = lowerAscii(url).rfind("https", 0) == 0 ? 443 : 80;
  // The port follows the last ":"; an IPv6 literal's own colons do not count.
  const std::size_t close = !hostPort.empty() && hostPort[0] == '[' ? hostPort.find(']') : 0;
  const std::size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos || close == std::string::npos || colon < close) return schemePort;
  const long long port = readInteger(std::string_view(hostPort).substr(colon + 1));
  // No digits, or 0, means the scheme's own port.
  if (port == 0) return schemePort;
  return port < 0 || port > 65535 ? 0 : static_cast<int>(port);
}

std::string asciiHost(std::string_view host) {
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
  char* ascii = nullptr;
  if (idn2_to_ascii_8z(std::string(host).c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) return "";
  std::string out(ascii);
  idn2_free(ascii);
  return out;
}

std::string curlUrl(const std::string& given) {
  const std::string host = urlHost(given, false);
  std::string address = given;
  const long long at = findText(address, host, 1, false);
  if (!host.empty() && at > 0) address.replace(static_cast<std::size_t>(at - 1), host.size(), asciiHost(host));
  return escapeSpaces(address);
}

std::string urlPath(std::string_view url) {
  const long long hostPos = findText(url, urlHost(url, false), 1, false);
  const std::size_t slash = url.find('/', hostPos < 1 ? 0 : static_cast<std::size_t>(hostPos - 1));
  return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

std::string headerValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string() : trimText(line.substr(colon + 1));
}

bool isHeaderLine(std::string_view line, std::string_view name) {
  return line.size() > name.size() && lowerAscii(line.substr(0, name.size())) == name;
}

std::string urlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  auto escape = [&](unsigned char b) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      // A character's UTF-8 bytes (or bytes that are not UTF-8, as they are).
      escape(b);
    } else if ((b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
               (b >= 0x7B && b <= 0x7E) || b < 0x20 || b == 0x7F) {
      // (Every control byte, not only tab, CR and LF: none may reach the
      // request line raw.)
      escape(b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

bool isWebAddress(const std::string& address) {
  const std::string lower = lowerAscii(address);
  std::size_t hostStart = 0;
  if (lower.rfind("http://", 0) == 0) {
    hostStart = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    hostStart = 8;
  } else {
    return false;
  }
  if (hostStart >= address.size() || address[hostStart] == '/' || address[hostStart] == ' ') return false;
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool wellFormedWebAddress(const std::string& address) {
  if (!isWebAddress(address)) return false;
  CURLU* url = curl_url();
  if (!url) return false;
  // The same parser the requests use: what it refuses cannot be fetched.
  bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
  char* port = nullptr;
  if (ok && curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK) {
    ok = std::atol(port) > 0;
    curl_free(port);
  }
  curl_url_cleanup(url);
  return ok;
}

std::string shownAddress(const std::string& address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string::npos) return address;
  const std::size_t start = scheme + 3;
  const std::size_t authorityEnd = std::min(address.find_first_of("/?#", start), address.size());
  // The user information ends at the authority's last '@'; its password
  // after the first ':' in it.
  const std::size_t at = address.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < start) return address;
  const std::size_t colon = address.find(':', start);
  if (colon == std::string::npos || colon > at) return address;
  return address.substr(0, colon + 1) + "***" + address.substr(at);
}

std::string escapeSpaces(const std::string& address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

AddressParts addressParts(const std::string& address) {
  if (!isWebAddress(address)) return {};
  const std::size_t start = address.find("://") + 3;
  const std::size_t end = address.find_first_of("?#", start);
  const std::string rest = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const std::size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (const std::size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return {host, slash == std::string::npos ? "/" : rest.substr(slash)};
}

std::string lastPathPart(const std::string& address) {
  const std::string path = addressParts(address).path;
  return path.empty() ? "" : path.substr(path.rfind('/') + 1);
}

namespace {

// %XX sequences as their bytes; nothing when one is cut or not hex.
std::optional<std::string> percentDecoded(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A header's parameters ("; name=value", the value a token or a quoted
// string), by lower-case name.
std::vector<std::pair<std::string, std::string>> headerParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find_first_of("=;", i);
    if (eq == std::string_view::npos || value[eq] == ';') {
      i = eq;
      continue;
    }
    std::string name = lowerAscii(trimText(value.substr(i, eq - i)));
    std::size_t j = eq + 1;
    while (j < value.size() && value[j] == ' ') ++j;
    std::string v;
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        v += value[j];
      }
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      v = trimText(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
      i = end;
    }
    out.emplace_back(std::move(name), std::move(v));
  }
  return out;
}

// The last part of a name a server gave: never a folder of its.
std::string baseName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// RFC 5987's charset'language'percent-encoded value, as UTF-8.
std::string extendedValue(const std::string& value) {
  const std::size_t first = value.find('\'');
  const std::size_t second = first == std::string::npos ? first : value.find('\'', first + 1);
  if (second == std::string::npos) return "";
  const std::string charset = lowerAscii(value.substr(0, first));
  const std::optional<std::string> bytes = percentDecoded(value.substr(second + 1));
  if (!bytes) return "";
  if (charset == "utf-8") return validUtf8(*bytes) ? *bytes : "";
  if (charset == "iso-8859-1") {
    std::string out;
    for (const char c : *bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
      } else {
        out += static_cast<char>(0xC0 | b >> 6);
        out += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    return out;
  }
  return "";
}

// The extension a file of this media type is known by.
std::string extensionOfType(const std::string& contentType) {
  const std::string type = lowerAscii(trimText(contentType.substr(0, contentType.find(';'))));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"video/mp4", ".mp4"},        {"video/x-flv", ".flv"},    {"video/webm", ".webm"},
      {"video/x-matroska", ".mkv"}, {"video/quicktime", ".mov"}, {"video/mp2t", ".ts"},
      {"video/x-msvideo", ".avi"},  {"video/x-ms-wmv", ".wmv"},  {"video/3gpp", ".3gp"},
      {"audio/mpeg", ".mp3"},       {"audio/mp4", ".m4a"},       {"audio/aac", ".aac"},
      {"audio/ogg", ".ogg"},        {"audio/flac", ".flac"},     {"audio/x-flac", ".flac"},
      {"audio/wav", ".wav"},        {"audio/x-wav", ".wav"},     {"audio/webm", ".weba"},
  };
  for (const auto& [name, extension] : kTypes) {
    if (type == name) return extension;
  }
  return "";
}

}  // namespace

std::string fileNameOfAnswer(const std::string& address, const std::string& contentDisposition,
                             const std::string& contentType) {
  std::string name;
  std::string plain;
  for (const auto& [key, value] : headerParameters(contentDisposition)) {
    if (key == "filename*" && name.empty()) name = baseName(extendedValue(value));
    if (key == "filename" && plain.empty()) plain = baseName(value);
  }
  if (name.empty() && validUtf8(plain)) name = plain;
  if (name.empty()) {
    const std::string last = lastPathPart(address);
    const std::optional<std::string> decoded = percentDecoded(last);
    name = decoded && validUtf8(*decoded) ? baseName(*decoded) : last;
  }
  if (name.empty() || name == "." || name == "..") return "";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) name += extensionOfType(contentType);
  return name;
}

std::string resolveAddress(const std::string& base, const std::string& reference) {
  CURLU* url = curl_url();
  if (!url) return "";
  // The base first, then the reference over it: libcurl resolves a
  // relative one (RFC 3986, section 5.2) and takes an absolute one as it is.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  bool ok = curl_url_set(url, CURLUPART_URL, escapeSpaces(base).c_str(), flags) == CURLUE_OK &&
            curl_url_set(url, CURLUPART_URL, escapeSpaces(reference).c_str(), flags) == CURLUE_OK;
  char* full = nullptr;
  ok = ok && curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK && full;
  std::string result = ok ? full : "";
  curl_free(full);
  curl_url_cleanup(url);
  return result;
}

}  // namespace zumelo
