#pragma once
// How a running request is told to stop, and what else a job's requests
// carry with them.
#include <functional>
#include <string>
#include <utility>

namespace zumelo {

// Asked now and then while a request runs (on the requesting thread); true
// abandons the request, which then fails like any other.
using StopCheck = std::function<bool()>;

// What a job's request carries besides its address: when to give up, and
// the proxy of the user's settings it goes through ("http://host:port",
// "socks5://...", "host:port"); "" leaves it to the environment
// (http_proxy, https_proxy, all_proxy and no_proxy, as curl's own tools
// read them). A value, taken when the job starts: no request reads a
// setting of the process.
struct RequestScope {
  RequestScope(StopCheck stopCheck = {}, std::string proxyAddress = {})
      : stop(std::move(stopCheck)), proxy(std::move(proxyAddress)) {}
  StopCheck stop;
  std::string proxy;
};

// The settings' proxy as it is now: read when a job starts.
using ProxyNow = std::function<std::string()>;

}  // namespace zumelo
