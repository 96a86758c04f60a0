#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <vector>

#include "net/address.h"
#include "net/cookies.h"
#include "net/curl_handle.h"
#include "net/net_settings.h"
#include "platform/guarded.h"
#include "text/codepage.h"
#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

// A header block that does not fit into this many bytes is not read: the
// routine reports a block of this many spaces instead, in which the header
// scan finds no location and no cookie.
constexpr std::size_t kHeaderBufferSize = 5000;
// A page larger than this is cut off: nothing the program fetches as a page
// comes near it, and it keeps a hostile server from exhausting memory.
constexpr std::size_t kMaxBodyBytes = std::size_t{512} << 20;

Guarded<HttpTimeouts>& timeoutSetting() {
  static Guarded<HttpTimeouts> setting;
  return setting;
}

struct Transfer {
  std::string body;
  std::string headers;  // the raw header block of the response
  std::size_t cap = kMaxBodyBytes;
  bool capped = false;  // the body reached the cap and was cut there
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->capped = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

// A host name (ASCII letters, digits, ".-_"; an international name is in its
// ASCII form by now), or a bracketed IPv6 literal.
bool validHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    return host.size() > 2 && host.back() == ']' && std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
           });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
  });
}

// The request target as sent: control characters make the address unusable
// (they could end the request line); spaces are escaped.
bool cleanTarget(const std::string& path, std::string& target) {
  const bool clean = std::none_of(path.begin(), path.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  target = clean ? escapeSpaces(path) : std::string();
  return clean;
}

struct Endpoint {
  bool secure = false;
  std::string host;
  int port = 0;
  std::string target;
  std::string origin() const {
    const bool defaultPort = port == (secure ? 443 : 80);
    return std::string(secure ? "https://" : "http://") + host + (defaultPort ? "" : ":" + std::to_string(port));
  }
};

bool endpointOf(const std::string& url, Endpoint& e) {
  e.secure = lowerAscii(url).rfind("https", 0) == 0;
  e.host = asciiHost(urlHost(url, false));
  e.port = urlPort(url);
  return validHost(e.host) && e.port > 0 && e.port <= 65535 && cleanTarget(urlPath(url), e.target);
}

// The lines of a header block, split at every CR LF (views into `block`).
std::vector<std::string_view> headerLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    lines.push_back(block.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string locationOf(const std::string& headers) {
  for (const std::string_view line : headerLines(headers)) {
    if (isHeaderLine(line, "location:")) return headerValue(line);
  }
  return "";
}

// Where a redirect leads, as an absolute http or https address; "" when it
// leads anywhere else (another scheme is never followed).
std::string resolveRedirect(const Endpoint& from, const std::string& location) {
  const std::string lower = lowerAscii(location);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return location;
  if (lower.rfind("//", 0) == 0) return std::string(from.secure ? "https:" : "http:") + location;
  if (!location.empty() && location[0] == '/') return from.origin() + location;
  const std::size_t colon = lower.find(':');
  const std::size_t slash = lower.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return "";  // other scheme
  std::string dir = from.target.substr(0, from.target.find('?'));
  dir.resize(dir.rfind('/') + 1);
  return from.origin() + dir + location;
}

// The header lines to send: the block's lines, and none that libcurl would
// add on its own (the block decides what is sent).
std::vector<std::string> requestHeaderLines(const std::string& block) {
  std::vector<std::string> lines;
  for (const std::string_view line : headerLines(block)) {
    if (!line.empty()) lines.emplace_back(line);
  }
  lines.emplace_back("Expect:");
  return lines;
}

std::string userAgentOf(const std::string& extraHeaders) {
  if (findText(extraHeaders, "User-Agent:", 1, false) < 0) return kPageUserAgent;
  std::string agent = trimText(textBetween(extraHeaders, "User-Agent:", "\r\n"));
  if (agent.empty()) agent = headerValue(extraHeaders);
  return agent;
}

std::string buildHeaderBlock(const std::string& url, std::string block, const std::string& cookies) {
  if (block.find("Referer:") == std::string::npos) {
    block = block.empty() ? "Referer: " + url : block + "\r\nReferer: " + url;
  }
  if (block.find("Accept:") == std::string::npos) block += "\r\nAccept: */*";
  if (block.find("Accept-Language:") == std::string::npos) block += "\r\nAccept-Language: zh-cn";
  if (block.find("Content-Type:") == std::string::npos) block += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (!cookies.empty()) block += "\r\nCookie: " + cookies;
  return block;
}

// One request and its response, nothing followed. Returns false when libcurl
// could not even start (no response at all). `code` is libcurl's verdict on
// the transfer; `timeLeft` bounds it as a whole.
bool performOnce(const Endpoint& e, const std::string& verb, bool withBody, const std::string& body,
                 const std::string& agent, const std::vector<std::string>& headers,
                 const std::optional<std::string>& proxy, std::chrono::milliseconds timeLeft,
                 const RequestScope& scope, Transfer& out, long& status, CURLcode& code) {
  CurlHandle curl(scope.proxy);
  if (!curl) return false;
  const HttpTimeouts limits = httpTimeouts();
  const std::string base = e.origin() + "/";
  curl.set(CURLOPT_URL, base.c_str());
  const std::string proxyUrl = proxy && !proxy->empty() && !e.secure ? "http://" + *proxy : std::string();
  // Through a proxy a plain-http request names its whole address; an https
  // one goes through a tunnel and names its path as always.
  const bool proxied = !e.secure && (!proxyUrl.empty() || plainHttpProxied(e.host, scope.proxy));
  const std::string target = proxied ? e.origin() + e.target : e.target;
  curl.set(CURLOPT_REQUEST_TARGET, target.c_str());
  curl.set(CURLOPT_USERAGENT, agent.c_str());
  curl.setHeaders(headers);
  curl.set(CURLOPT_FOLLOWLOCATION, 0L);
  curl.setTimeLimits(limits.connect, limits.silence, timeLeft);
  curl.stopWhen(scope.stop);
  curl.set(CURLOPT_WRITEFUNCTION, onBody);
  curl.set(CURLOPT_WRITEDATA, &out);
  // A request that names its own proxy goes through it; the others keep
  // the handle's.
  if (!proxyUrl.empty()) curl.set(CURLOPT_PROXY, proxyUrl.c_str());
  if (withBody) {
    curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.set(CURLOPT_POSTFIELDS, body.data());
  }
  if (verb != "POST" && withBody) curl.set(CURLOPT_CUSTOMREQUEST, "GET");
  code = curl.perform();
  status = curl.status();
  out.headers = curl.headerBlock();
  return true;
}

// What one exchange (its redirects followed) came to, beside the body.
struct Exchanged {
  std::size_t cap = kMaxBodyBytes;  // the largest body taken
  long status = 0;                  // the last answer's status
  bool capped = false;              // the body was larger than the cap
  bool whole = false;               // the body arrived whole
};

std::string exchange(const std::string& url, int method, const std::string& bodyText, std::string* cookies,
                     std::string* responseCookies, std::string* extraHeaders, std::string* redirectLocation,
                     int noRedirect, std::string* bodyBytes, const std::optional<std::string>& proxy,
                     std::string* responseHeaders, const RequestScope& scope, std::string* answeredAddress,
                     Exchanged& outcome);

}  // namespace

void setHttpTimeouts(const HttpTimeouts& timeouts) { timeoutSetting().set(timeouts); }

HttpTimeouts httpTimeouts() { return timeoutSetting().get(); }

std::string httpRequest(const std::string& url, int method, const std::string& bodyText, std::string* cookies,
                        std::string* responseCookies, std::string* extraHeaders, std::string* redirectLocation,
                        int noRedirect, std::string* bodyBytes, const std::optional<std::string>& proxy,
                        std::string* responseHeaders, const RequestScope& scope, std::string* answeredAddress) {
  Exchanged outcome;
  return exchange(url, method, bodyText, cookies, responseCookies, extraHeaders, redirectLocation, noRedirect,
                  bodyBytes, proxy, responseHeaders, scope, answeredAddress, outcome);
}

FetchedBytes fetchBytes(const std::string& url, const RequestScope& scope, std::size_t cap) {
  Exchanged outcome;
  outcome.cap = cap;
  FetchedBytes fetched;
  fetched.body = exchange(url, 0, {}, nullptr, nullptr, nullptr, nullptr, 0, nullptr, std::string(), nullptr, scope,
                          nullptr, outcome);
  fetched.status = outcome.status;
  fetched.tooLarge = outcome.capped;
  fetched.whole = outcome.whole && !outcome.capped;
  if (!fetched.whole || fetched.status < 200 || fetched.status > 299) fetched.body.clear();
  return fetched;
}

namespace {

std::string exchange(const std::string& url, int method, const std::string& bodyText, std::string* cookies,
                     std::string* responseCookies, std::string* extraHeaders, std::string* redirectLocation,
                     int noRedirect, std::string* bodyBytes, const std::optional<std::string>& proxy,
                     std::string* responseHeaders, const RequestScope& scope, std::string* answeredAddress,
                     Exchanged& outcome) {
  ensureCurlReady();
  std::string verb = method == 1 ? "POST" : "GET";
  bool withBody = method != 0;
  const std::string extra = extraHeaders ? *extraHeaders : std::string();
  const std::string agent = userAgentOf(extra);

  Endpoint endpoint;
  if (!endpointOf(url, endpoint)) return "";  // no connection can be made: nothing changes

  const std::string block = buildHeaderBlock(url, extra, cookies ? *cookies : std::string());
  if (extraHeaders) *extraHeaders = block;
  std::string localBody;
  std::string& body = bodyBytes ? *bodyBytes : localBody;
  if (withBody && body.empty()) body = bodyText;

  const std::vector<std::string> headers = requestHeaderLines(block);
  Transfer transfer;
  bool answered = false;
  bool whole = false;
  const auto deadline = std::chrono::steady_clock::now() + httpTimeouts().total;
  for (int hop = 0;; ++hop) {
    transfer = Transfer{};
    transfer.cap = outcome.cap;
    long status = 0;
    CURLcode code = CURLE_OK;
    const auto timeLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (timeLeft.count() <= 0) break;
    // The site's lines and the cookies of this hop's address.
    const std::vector<std::string> sent =
        scope.access.empty() ? headers : withSiteAccess(headers, endpoint.origin() + endpoint.target, scope.access);
    if (!performOnce(endpoint, verb, withBody, body, agent, sent, proxy, timeLeft, scope, transfer, status, code)) {
      break;
    }
    answered = !transfer.headers.empty();
    // A body cut at the page cap is kept (cut off on purpose); a body the
    // transfer did not finish is not a body.
    whole = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.capped);
    outcome.status = status;
    outcome.capped = transfer.capped;
    if (noRedirect || hop >= kMaxRedirects || status < 300 || status > 399 || status == 304) break;
    const std::string next = resolveRedirect(endpoint, locationOf(transfer.headers));
    Endpoint nextEndpoint;
    if (next.empty() || !endpointOf(next, nextEndpoint)) break;
    if (status == 301 || status == 302 || status == 303) {
      verb = "GET";
      withBody = false;
    }
    endpoint = nextEndpoint;
  }

  if (answeredAddress) *answeredAddress = endpoint.origin() + endpoint.target;
  std::string rawHeaders = transfer.headers;
  if (!answered || rawHeaders.size() >= kHeaderBufferSize) rawHeaders.assign(kHeaderBufferSize, ' ');
  if (responseHeaders) *responseHeaders = rawHeaders;

  std::string location = redirectLocation ? *redirectLocation : std::string();
  std::string setCookies;
  scanHeaderBlock(rawHeaders, location, setCookies);
  if (redirectLocation) *redirectLocation = location;
  std::string localCookies = cookies ? *cookies : std::string();
  mergeCookies(localCookies, setCookies);
  if (cookies) *cookies = localCookies;
  if (responseCookies) *responseCookies = setCookies;
  outcome.whole = whole;
  if (!whole) return "";
  return transfer.body;
}

}  // namespace

void scanHeaderBlock(const std::string& rawHeaders, std::string& location, std::string& setCookies) {
  setCookies.clear();
  for (const std::string_view line : headerLines(rawHeaders)) {
    if (line.find("Location:") != std::string_view::npos) location = headerValue(line);
    if (line.find("Set-Cookie") != std::string_view::npos) {
      setCookies += trimText(textBetween(line, "Set-Cookie:", ";"));
      setCookies += "; ";
    }
  }
  setCookies.resize(setCookies.size() >= 2 ? setCookies.size() - 2 : 0);
  if (location.empty()) location = rawHeaders;
}

namespace {

// A page is read whole: a zero byte inside it is a character like any
// other there (shown as U+FFFD), never its end, so the hits after it are
// kept. No text of ours then holds a zero byte.
std::string zerosReplaced(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string fetchPage(const PageRequest& request, const RequestScope& scope, std::string* answeredAddress) {
  RequestScope withSite = scope;
  withSite.access.headers.insert(withSite.access.headers.end(), request.headers.begin(), request.headers.end());
  const std::string bytes = httpRequest(request.address, request.post ? 1 : 0, request.body, nullptr, nullptr, nullptr,
                                        nullptr, 0, nullptr, std::string(), nullptr, withSite, answeredAddress);
  return zerosReplaced(request.gbk ? codePageToUtf8(bytes) : wellFormedUtf8(bytes));
}

std::string fetchText(const std::string& url, const RequestScope& scope) {
  return zerosReplaced(codePageToUtf8(
      httpRequest(url, 0, {}, nullptr, nullptr, nullptr, nullptr, 0, nullptr, std::string(), nullptr, scope)));
}

std::string fetchUtf8Text(const std::string& url, const RequestScope& scope) {
  return zerosReplaced(wellFormedUtf8(
      httpRequest(url, 0, {}, nullptr, nullptr, nullptr, nullptr, 0, nullptr, std::string(), nullptr, scope)));
}

}  // namespace zumelo
