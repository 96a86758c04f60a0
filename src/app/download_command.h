#pragma once
// Resolving a downloadable address, a file name and a size for the selected
// row, then opening the download window; for several selected rows, each
// in turn, then one question and all of them into the download list. Runs
// on the window thread; the requests run off it while the windows keep
// painting.
#include <string>
#include <vector>

#include "app/app_context.h"

namespace zumelo {

void downloadCommand(AppContext& ctx);

// `name` (GBK), or "stem (2).ext", "stem (3).ext"... the first that is
// neither a file in `folder` nor among `taken`.
std::string numberedFileName(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& taken);

}  // namespace zumelo
