/*
 * Reads a cookie file in the Netscape format into a jar, picks the cookies that belong to a
 * request, and lays a site's own header lines and those cookies over a request's default headers.
 * read bounds and reads the file and hands its text to parse. withSiteAccess then asks the jar's
 * headerFor for the address at the current wall-clock second from epochSeconds. A jar is only read
 * once parse has built it, so one shared jar serves every request.
 */
#include "net/site_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "net/address.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

// Checked against both the size fstat reports and the bytes actually read, since the file may grow
// in between.
constexpr std::size_t kMaxCookieFile = 4 * 1024 * 1024;

// Splits at every tab and keeps empty fields: "a\t\tb" gives "a", "", "b", so a line with a tab
// too many or too few fails the count of seven.
std::vector<std::string_view> tabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// A cookie's name or value goes into a header line: no control character,
// and no ";" that would make two cookies of one.
bool headerSafe(std::string_view text, bool value) {
  return std::none_of(text.begin(), text.end(), [value](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Names also refuse "=" and a space, which would move where the value seems to start; values
    // may hold them.
    return b < 0x20 || b == 0x7F || c == ';' || (!value && (c == '=' || c == ' '));
  });
}

bool domainMatches(const StoredCookie& c, const std::string& host) {
  if (host == c.domain) return true;
  // An address's numeric host matches only itself.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos || host.front() == '[';
  // With subdomains, "example.com" matches "a.example.com" (a "." right before the suffix) but not
  // "badexample.com".
  return c.subdomains && !numeric && host.size() > c.domain.size() && host.ends_with(c.domain) &&
         host[host.size() - c.domain.size() - 1] == '.';
}

bool pathMatches(const std::string& cookiePath, std::string_view path) {
  if (path == cookiePath) return true;
  if (!path.starts_with(cookiePath)) return false;
  // "/docs" matches "/docs/a" but not "/docsx"; "/docs/" matches "/docs/x" by its own trailing
  // "/". The index is inside path, since path starts with cookiePath and is longer.
  return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

}  // namespace

CookieJar CookieJar::parse(std::string_view text, std::size_t* skipped) {
  CookieJar jar;
  std::size_t bad = 0;
  for (std::size_t at = 0; at < text.size();) {
    // A last line without "\n" ends at the text's end; `at` then passes the size and the loop
    // stops.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    static constexpr std::string_view kHttpOnly = "#HttpOnly_";
    if (line.starts_with(kHttpOnly)) {
      line.remove_prefix(kHttpOnly.size());
    } else if (line.empty() || line.front() == '#' || line.find_first_not_of(" \t") == std::string_view::npos) {
      continue;
    }
    const std::vector<std::string_view> f = tabFields(line);
    // A line fails for a field count other than seven, an empty domain, a value over 4096 bytes,
    // an empty or unsafe name, an unsafe value, or flags that are not exactly "TRUE" or "FALSE".
    if (f.size() != 7 || f[0].empty() || f[6].size() > 4096 || !headerSafe(f[5], false) || f[5].empty() ||
        !headerSafe(f[6], true) || (f[1] != "TRUE" && f[1] != "FALSE") || (f[3] != "TRUE" && f[3] != "FALSE")) {
      ++bad;
      continue;
    }
    StoredCookie c;
    std::string_view domain = f[0];
    c.subdomains = f[1] == "TRUE";
    // A leading "." turns subdomains on whatever the flag says.
    if (domain.front() == '.') {
      domain.remove_prefix(1);
      c.subdomains = true;
    }
    c.domain = lowerAscii(domain);
    c.path = f[2].empty() || f[2].front() != '/' ? "/" : std::string(f[2]);
    c.secure = f[3] == "TRUE";
    char* stop = nullptr;
    const std::string expires(f[4]);
    // The whole field must parse as a number (the stop is at its end) and not be negative; 0 stays
    // a session cookie.
    c.expires = std::strtoll(expires.c_str(), &stop, 10);
    if (c.domain.empty() || expires.empty() || *stop != '\0' || c.expires < 0) {
      ++bad;
      continue;
    }
    c.name = f[5];
    c.value = f[6];
    jar.cookies_.push_back(std::move(c));
  }
  if (skipped) *skipped = bad;
  return jar;
}

std::shared_ptr<const CookieJar> CookieJar::read(const std::string& path) {
  // O_NONBLOCK keeps a FIFO at the path from blocking the open; S_ISREG then turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxCookieFile;
  char buffer[16384];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is simply retried; any other error fails the whole read, and 0 ends it.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxCookieFile) ok = false;
  }
  ::close(fd);
  if (!ok) return nullptr;
  return std::make_shared<const CookieJar>(parse(text));
}

std::string CookieJar::headerFor(const std::string& address, std::int64_t now) const {
  const AddressParts parts = addressParts(address);
  if (parts.host.empty()) return "";
  const bool https = lowerAscii(address.substr(0, 8)) == "https://";
  // The query is left out before the path is matched.
  const std::string path = parts.path.substr(0, parts.path.find('?'));
  std::vector<const StoredCookie*> sent;
  for (const StoredCookie& c : cookies_) {
    // An expiry of 0 never lapses; any other expiry at or before `now` drops the cookie.
    if ((c.expires != 0 && c.expires <= now) || (c.secure && !https)) continue;
    if (domainMatches(c, parts.host) && pathMatches(c.path, path)) sent.push_back(&c);
  }
  // Stable, so cookies with paths of equal length keep the file's order.
  std::stable_sort(sent.begin(), sent.end(),
                   [](const StoredCookie* a, const StoredCookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const StoredCookie* c : sent) header += (header.empty() ? "" : "; ") + c->name + "=" + c->value;
  return header;
}

std::string_view headerName(std::string_view line) {
  const std::size_t colon = line.find(':');
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

std::vector<std::string> withSiteAccess(std::vector<std::string> own, const std::string& address,
                                        const SiteAccess& access) {
  const auto sameName = [](std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); };
  for (const std::string& line : access.headers) {
    const std::string_view name = headerName(line);
    // Only the first of the program's lines with that name is replaced.
    const auto it = std::find_if(own.begin(), own.end(), [&](const std::string& o) { return sameName(headerName(o), name); });
    if (it != own.end()) {
      *it = line;
    } else {
      own.push_back(line);
    }
  }
  if (access.cookies) {
    const std::string cookies = access.cookies->headerFor(address, epochSeconds());
    if (!cookies.empty()) {
      const auto it =
          std::find_if(own.begin(), own.end(), [&](const std::string& o) { return sameName(headerName(o), "Cookie"); });
      // No Cookie line yet gives a new one; a blank one is replaced; otherwise the jar's cookies
      // follow the existing ones after "; ".
      if (it == own.end()) {
        own.push_back("Cookie: " + cookies);
      } else if (trimText(headerValue(*it)).empty()) {
        *it = "Cookie: " + cookies;
      } else {
        *it += "; " + cookies;
      }
    }
  }
  return own;
}

std::int64_t epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace zumelo
