#pragma once
// Playing a hit: YinYueTai rows through the video-address parsing service,
// iQiyi and PPS rows by their page address. Runs on the window thread.
#include <string>

#include "app/app_context.h"

namespace zumelo {

void playSelectedRow(AppContext& ctx);

}  // namespace zumelo
