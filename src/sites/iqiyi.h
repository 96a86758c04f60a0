#pragma once
// The 爱奇艺 search: its address, and its one result page read into hits.
// Pure functions of the page text (UTF-8); any thread.
#include <string>
#include <vector>

#include "sites/result_row.h"

namespace zumelo {

std::string iqiyiResultPageAddress(const std::string& keyword);

// The site's "nothing found" page.
bool iqiyiNoResult(const std::string& page);

// The hits of the page, in page order; a link holding "from_iqiyi" (exactly
// so) is a PPS video. A missing marker leaves its cell empty.
std::vector<ResultRow> iqiyiRows(const std::string& page);

}  // namespace zumelo
