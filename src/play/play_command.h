#pragma once
// Playing a hit: YinYueTai rows through the video-address parsing service,
// iQiyi and PPS rows by their page address. Runs on the window thread.
#include <string>

#include "app/app_context.h"

namespace zumelo {

// The parsing service's answer for a page address ("" when the request fails).
// The page address goes into the query byte for byte, not encoded.
std::string flvcdParsePage(const std::string& pageAddress);
std::string flvcdParseAddress(const std::string& pageAddress);

// The first video address of a parse page: between `inf" value="` and "|".
std::string flvcdFirstAddress(const std::string& page);

void playSelectedRow(AppContext& ctx);

}  // namespace zumelo
