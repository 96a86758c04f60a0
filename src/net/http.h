#pragma once
// The one request routine behind every page fetch, and its text wrappers.
//
// Synchronous; callable from any thread at once (each call has its own
// libcurl handle and shares nothing). Bodies and header texts are byte
// strings; nothing here shows anything to the user.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/stop_check.h"

namespace zumelo {

// Makes one HTTP/1.1 request (sending kPageUserAgent when the extra headers
// name no user agent) and returns the response body ("" when the
// request could not be made at all; then the in/out texts keep their values).
//
// method 0: GET; 1: POST with a body; any other value: GET with a body.
// The header block is built on `extraHeaders` (Referer, Accept,
// Accept-Language, Content-Type and Cookie lines added where missing) and
// written back. Redirects are followed (http and https only, at most
// kMaxRedirects) unless `noRedirect`. The raw header block of the last
// response lands in `responseHeaders`; its Location and Set-Cookie lines are
// scanned into `redirectLocation` and `responseCookies`, then merged into
// `cookies`. Only http and https are ever spoken: an address is always taken
// as one of the two. `proxy` ("host:port") carries plain-http requests
// alone; otherwise the scope's proxy (from the settings) carries them all.
//
// A body that does not arrive whole (cut before its announced length, the
// connection dropped mid-body, the overall time limit reached, or the
// scope's stop answering true) is no body: the result is then "" and the header block is
// whatever arrived.
std::string httpRequest(const std::string& url, int method = 0, const std::string& bodyText = {},
                        std::string* cookies = nullptr, std::string* responseCookies = nullptr,
                        std::string* extraHeaders = nullptr, std::string* redirectLocation = nullptr,
                        int noRedirect = 0, std::string* bodyBytes = nullptr,
                        const std::optional<std::string>& proxy = std::nullopt, std::string* responseHeaders = nullptr,
                        const RequestScope& scope = {}, std::string* answeredAddress = nullptr);

inline constexpr int kMaxRedirects = 20;

// The scan of a raw response header block: the value of the last line that
// holds "Location:" (the whole block when there is none and `location` was
// empty), and the name=value of each "Set-Cookie" line, joined by "; ".
void scanHeaderBlock(const std::string& rawHeaders, std::string& location, std::string& setCookies);

// The whole body of a page in GBK (read as GB18030), as UTF-8 text; a zero
// byte inside it reads as U+FFFD.
std::string fetchText(const std::string& url, const RequestScope& scope = {});
// The whole body of a page in UTF-8 (bytes that are not UTF-8, and zero
// bytes, read as U+FFFD).
std::string fetchUtf8Text(const std::string& url, const RequestScope& scope = {});

// A page as a site's search or resolution asks for it: a GET, or a POST
// with a body; read as GBK or as UTF-8 (see fetchText); the site's own
// header lines laid over the program's (and over the scope's).
struct PageRequest {
  std::string address;
  bool gbk = false;
  bool post = false;
  std::string body;
  std::vector<std::string> headers;
};
// The page's text ("" when there is none), and the address that answered
// it (after redirects) into `answeredAddress`.
std::string fetchPage(const PageRequest& request, const RequestScope& scope = {},
                      std::string* answeredAddress = nullptr);

// A picture or another small file, fetched whole with the scope's proxy,
// stop and site access: its body only where the answer was 2xx and the
// body whole and no larger than `cap`.
struct FetchedBytes {
  std::string body;
  long status = 0;        // the last answer's status (0: none came)
  bool tooLarge = false;  // the body went past the cap (and was given up)
  bool whole = false;
};
FetchedBytes fetchBytes(const std::string& url, const RequestScope& scope, std::size_t cap);

// Time limits of every request: time to connect, how long a transfer may
// stay silent before it is given up, and how long the whole request may take
// with its redirects (a server that drips a few bytes a second is never
// silent, and a page or a parse answer that takes longer is of no use).
// Tests shorten them.
struct HttpTimeouts {
  std::chrono::milliseconds connect{60000};
  std::chrono::milliseconds silence{30000};
  std::chrono::milliseconds total{60000};
};
void setHttpTimeouts(const HttpTimeouts& timeouts);
HttpTimeouts httpTimeouts();

}  // namespace zumelo
