#pragma once
// The resolvers a site definition names: how a hit's page address becomes
// the address that is played or downloaded. Kept in the program because
// they follow services, not pages. Requests block the calling thread
// (never the window thread); any thread.
#include <optional>
#include <string>
#include <string_view>

#include "net/stop_check.h"

namespace zumelo {

enum class Resolver {
  parseService,  // "parse-service": the first video address the parsing service gives for the page
  iqiyiChain,    // "iqiyi-chain": the parsing service's five-request chain for 爱奇艺 videos
  page,          // "page": the page itself (the site plays it)
  file,          // "file": the page address is the video file
  steps,         // "steps": the requests the hit's kind lists in its definition (site_definition.h)
};

std::optional<Resolver> resolverNamed(std::string_view name);
const char* resolverName(Resolver resolver);

// The address the resolver gives for a page address; "" when it gives
// none. The scope's stop answering true abandons its requests.
std::string resolveWith(Resolver resolver, const std::string& pageAddress, const RequestScope& scope);

}  // namespace zumelo
