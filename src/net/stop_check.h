#pragma once
// How a running request is told to stop, and what else a job's requests
// carry with them.
#include <functional>
#include <string>
#include <utility>

#include "net/site_access.h"

namespace zumelo {

// Asked now and then while a request runs (on the requesting thread); true
// abandons the request, which then fails like any other.
using StopCheck = std::function<bool()>;

// What a job's request carries besides its address: when to give up, and
// the proxy of the user's settings it goes through ("http://host:port",
// "socks5://...", "host:port"); "" leaves it to the environment
// (http_proxy, https_proxy, all_proxy and no_proxy, as curl's own tools
// read them). A value, taken when the job starts: no request reads a
// setting of the process. `access`: what the site asks of its requests
// (its header lines) and the user's cookies; every request of the scope
// carries them.
struct RequestScope {
  RequestScope(StopCheck stopCheck = {}, std::string proxyAddress = {}, SiteAccess siteAccess = {})
      : stop(std::move(stopCheck)), proxy(std::move(proxyAddress)), access(std::move(siteAccess)) {}
  StopCheck stop;
  std::string proxy;
  SiteAccess access;
};

// The settings' proxy and the user's cookies as they are now, read when a
// job starts (the job adds its own stop, and its site its header lines).
using ScopeNow = std::function<RequestScope()>;

}  // namespace zumelo
