#pragma once
// The video-address parsing service: what play and download ask it, and
// what they read from its answers. Requests block the calling thread (never
// the window thread); any thread.
#include <string>

#include "net/stop_check.h"

namespace zumelo {

// The parsing service's answer for a page address ("" when the request fails).
// The page address goes into the query byte for byte, not encoded.
// The scope's stop answering true abandons the requests (their answers are then "").
std::string flvcdParsePage(const std::string& pageAddress, const RequestScope& scope = {});
std::string flvcdParseAddress(const std::string& pageAddress);

// The first video address of a parse page: between `inf" value="` and "|".
std::string flvcdFirstAddress(const std::string& page);

// A downloadable address for a hit: one parse request (音悅台 and PPS
// hits), or the chain of five requests for 爱奇艺 hits. "" on failure.
std::string resolveByParsePage(const std::string& pageAddress, const RequestScope& scope = {});
std::string resolveIqiyiChain(const std::string& pageAddress, const RequestScope& scope = {});

}  // namespace zumelo
