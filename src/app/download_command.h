#pragma once
// Resolving a downloadable address, a file name and a size for the selected
// row, then opening the download window. Runs on the window thread; the
// requests run off it while the windows keep painting.
#include <string>

#include "app/app_context.h"

namespace zumelo {

void downloadCommand(AppContext& ctx);

}  // namespace zumelo
