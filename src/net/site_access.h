#pragma once
// What a site asks of every request made to it beyond the program's own
// defaults: header lines of its own (a Referer, a User-Agent, an "X-..."),
// and the user's cookies. Cookies come from a cookie file in the Netscape
// format (the one curl and browser export tools write); each request
// carries only those of the file that belong to its address.
//
// A jar is immutable once read and shared by every request of a job (any
// thread). Nothing here logs or shows a cookie.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zumelo {

struct StoredCookie {
  std::string domain;       // lower case, without a leading "."
  bool subdomains = false;  // also every host under the domain
  std::string path;         // "/" at least
  bool secure = false;      // https only
  std::int64_t expires = 0;  // seconds since the epoch; 0 a session cookie (kept while the file names it)
  std::string name;
  std::string value;
};

class CookieJar {
 public:
  // The cookies of a Netscape cookie file's text: one cookie a line of
  // seven fields separated by tabs (domain, subdomains TRUE/FALSE, path,
  // secure TRUE/FALSE, expiry, name, value); "#" lines and blank ones are
  // comments, except "#HttpOnly_" before a domain. A line that is no
  // cookie is counted in `skipped` and left out.
  static CookieJar parse(std::string_view text, std::size_t* skipped = nullptr);
  // The file's cookies; null where it cannot be read (no such file, not a
  // regular file, larger than 4 MiB).
  static std::shared_ptr<const CookieJar> read(const std::string& path);

  // The Cookie header's value for a request of `address` at `now` (seconds
  // since the epoch): every unexpired cookie whose domain and path match
  // (RFC 6265 5.1.3 and 5.1.4; a secure one only over https), longer paths
  // first; "" where none belongs.
  std::string headerFor(const std::string& address, std::int64_t now) const;
  std::size_t size() const { return cookies_.size(); }

 private:
  std::vector<StoredCookie> cookies_;
};

// The site's header lines ("Name: value") and the user's cookie jar (null:
// none) for the requests of one job.
struct SiteAccess {
  std::vector<std::string> headers;
  std::shared_ptr<const CookieJar> cookies;
  bool empty() const { return headers.empty() && !cookies; }
};

// The header name of a line ("Referer" of "Referer: x"), as written.
std::string_view headerName(std::string_view line);

// `own` with `access` laid over it for a request of `address`: each of the
// site's lines in place of the program's line of the same name (ASCII case
// aside), or after them; then the jar's cookies for the address joined to
// a Cookie line already there, or in one of their own.
std::vector<std::string> withSiteAccess(std::vector<std::string> own, const std::string& address,
                                        const SiteAccess& access);

// Seconds since the epoch now (cookie expiry is wall-clock time).
std::int64_t epochSeconds();

}  // namespace zumelo
