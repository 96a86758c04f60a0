#pragma once
// How a request finds its proxy, and the byte budget the downloads draw
// from. Both are given to the requests as values (the proxy in a
// RequestScope, the budget in the transfer's options). Any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/stop_check.h"
#include "platform/clock.h"

namespace zumelo {

// Whether a plain-http request to `host` goes through a proxy, as libcurl
// decides it: the settings' `proxy`, else http_proxy or all_proxy (either
// case) from the environment; none where no_proxy (either case) names the
// host, a domain of it, or "*". Such a request names its target in
// absolute form ("http://host/path"), as a proxy needs it.
bool plainHttpProxied(const std::string& host, const std::string& proxy);

// The proxy a request to `url` goes through, as libcurl picks it: the
// settings' `proxy`, else the environment's for the address's scheme
// (http_proxy; https_proxy or HTTPS_PROXY), else all_proxy; "" for none, or
// where no_proxy names the host.
std::string proxyFor(const std::string& url, const std::string& proxy);

// True for a proxy as --proxy and the settings take it: "host:port" or
// "SCHEME://host[:port]" with a scheme libcurl speaks to proxies (http,
// https, socks4, socks4a, socks5, socks5h) and a host.
bool isProxyAddress(const std::string& proxy);

// A byte budget that every connection of every download draws from
// before it writes what it received, so the downloads together keep to the
// limit whatever the number of connections. A connection that has to wait
// does not read from its socket meanwhile, so the server is slowed down by
// TCP itself.
class Bandwidth {
 public:
  // The budget fills and its waits run on `clock` (tests move it).
  explicit Bandwidth(std::shared_ptr<Clock> clock = steadyClock()) : clock_(std::move(clock)) {}
  // Bytes per second for all downloads together; 0 for no limit. Applies
  // at once, also to connections waiting now.
  void setLimit(std::int64_t bytesPerSecond);
  std::int64_t limit() const;
  // Takes `n` bytes from the budget, waiting while it is spent. False when
  // `stop` answered true first (asked at least every 100 ms).
  bool take(std::size_t n, const StopCheck& stop);

 private:
  void refill(Clock::TimePoint now);

  const std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Also read without the lock: with no limit (the usual case) a write of
  // a transfer takes no lock at all.
  std::atomic<std::int64_t> limit_{0};
  double tokens_ = 0;  // may go below zero: bytes taken ahead, paid by waiting
  Clock::TimePoint last_{};
};

}  // namespace zumelo
