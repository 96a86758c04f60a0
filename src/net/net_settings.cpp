/*
 * Works out which proxy a request uses, the way libcurl would from the settings and the
 * environment, checks proxy addresses, and runs a shared byte budget for downloads. proxyFor and
 * plainHttpProxied both consult no_proxy through excluded, and it outranks even a proxy from the
 * settings. Bandwidth is a token bucket guarded by one mutex: refill adds budget for the time
 * since the last refill, and take goes into debt first, then waits it off in slices of at most 100
 * ms so that a new limit or the stop check is seen in time.
 */
#include "net/net_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <curl/curl.h>

#include "net/address.h"

namespace zumelo {
namespace {

// How much unused budget may pile up while nothing downloads: a quarter of
// a second's worth, so a download that starts does not burst far past the
// limit.
constexpr double kBurstSeconds = 0.25;

}  // namespace

namespace {

// The lowercase name wins; the uppercase one is read only when it is unset or empty. With upper
// null, as for http_proxy, only the lowercase name counts.
std::string environment(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (!v || !*v) v = upper ? std::getenv(upper) : nullptr;
  return v ? v : "";
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// no_proxy as libcurl reads it: names separated by commas (or spaces), a
// leading dot optional, each matching the host itself and its subdomains.
bool excluded(const std::string& host, const std::string& noProxy) {
  const std::string h = lowered(host);
  std::size_t at = 0;
  // Using <= lets the last name, which has no separator after it, be read. An empty list yields
  // one empty name and then false.
  while (at <= noProxy.size()) {
    std::size_t end = noProxy.find_first_of(", ", at);
    if (end == std::string::npos) end = noProxy.size();
    // Example: ".example.org" becomes "example.org" and matches "example.org" and "a.example.org"
    // but not "xexample.org", because the suffix must include the dot.
    std::string name = lowered(noProxy.substr(at, end - at));
    at = end + 1;
    if (name.empty()) continue;
    if (name == "*") return true;
    if (name.front() == '.') name.erase(0, 1);
    if (h == name || (h.size() > name.size() && h.ends_with("." + name))) return true;
  }
  return false;
}

}  // namespace

std::string proxyFor(const std::string& url, const std::string& set) {
  const std::string host = addressParts(url).host;
  if (!host.empty() && excluded(host, environment("no_proxy", "NO_PROXY"))) return "";
  if (!set.empty()) return set;
  const bool https = lowered(url.substr(0, 8)) == "https://";
  std::string proxy = https ? environment("https_proxy", "HTTPS_PROXY") : environment("http_proxy", nullptr);
  return proxy.empty() ? environment("all_proxy", "ALL_PROXY") : proxy;
}

bool isProxyAddress(const std::string& proxy) {
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  // The default scheme lets a bare "host:port" parse, and the non-supported-scheme flag lets any
  // scheme parse so that the list below decides.
  bool ok = curl_url_set(parsed, CURLUPART_URL, proxy.c_str(), CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  ok = ok && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
       curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
  if (ok) {
    const std::string s = lowered(scheme);
    ok = s == "http" || s == "https" || s == "socks4" || s == "socks4a" || s == "socks5" || s == "socks5h";
  }
  // Freed on every path, including when a get failed and left its pointer null.
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return ok;
}

bool plainHttpProxied(const std::string& host, const std::string& proxy) {
  const bool configured = !proxy.empty() || !environment("http_proxy", nullptr).empty() ||
                          !environment("all_proxy", "ALL_PROXY").empty();
  return configured && !excluded(host, environment("no_proxy", "NO_PROXY"));
}

void Bandwidth::setLimit(std::int64_t bytesPerSecond) {
  {
    std::lock_guard lock(mutex_);
    // A negative limit counts as no limit. The budget restarts empty, so neither saved budget nor
    // debt carries over into the new rate.
    limit_ = std::max<std::int64_t>(0, bytesPerSecond);
    tokens_ = 0;
    last_ = clock_->now();
  }
  // Waiters compare the limit with the one they started with, so this ends their wait at once.
  changed_.notify_all();
}

std::int64_t Bandwidth::limit() const { return limit_.load(); }

void Bandwidth::refill(Clock::TimePoint now) {
  const double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  const auto limit = static_cast<double>(limit_.load());
  // Example: at 1000 bytes a second after 2 idle seconds, the budget holds 250, not 2000.
  tokens_ = std::min(tokens_ + seconds * limit, kBurstSeconds * limit);
}

bool Bandwidth::take(std::size_t n, const StopCheck& stop) {
  if (limit_.load(std::memory_order_relaxed) == 0) return true;
  std::unique_lock lock(mutex_);
  refill(clock_->now());
  // The bytes are taken before any wait, so later takers find the debt and queue behind it.
  tokens_ -= static_cast<double>(n);
  // If the limit drops to 0 during a wait, the loop ends and the take succeeds.
  while (limit_ > 0) {
    const Clock::TimePoint now = clock_->now();
    refill(now);
    if (tokens_ >= 0) return true;
    // Until the debt is paid, or at most 100 ms (a changed limit wakes it).
    const double wait = std::min(-tokens_ / static_cast<double>(limit_.load()), 0.1);
    const auto deadline = now + std::chrono::duration_cast<Clock::TimePoint::duration>(
                                    std::chrono::duration<double>(wait)) + std::chrono::microseconds(1);
    const std::int64_t limitThen = limit_.load();
    clock_->waitUntil(lock, changed_, deadline, [&] { return limit_.load() != limitThen; });
    if (stop) {
      // The stop check runs without the lock, so a slow check does not hold up other connections.
      lock.unlock();
      const bool stopped = stop();
      lock.lock();
      if (stopped) return false;
    }
  }
  return true;
}

}  // namespace zumelo
