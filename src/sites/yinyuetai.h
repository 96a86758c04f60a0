#pragma once
// The 音悅台 search: its addresses, and its result pages read into hits.
// Pure functions of the page text (UTF-8); any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "sites/result_row.h"

namespace zumelo {

std::string yinyuetaiFirstPageAddress(const std::string& keyword);
std::string yinyuetaiResultPageAddress(const std::string& keyword, long long page);

// What the first result page says of the whole search.
struct YinyuetaiFirstPage {
  bool noResult = false;      // the site's "nothing found" page
  std::int32_t hitCount = 0;  // hits it announces (0 when it names none)
  std::string pageCount;      // result pages as the page writes it; "" when none
};
YinyuetaiFirstPage readYinyuetaiFirstPage(const std::string& page);

// The hits of one result page, in page order. A missing marker leaves its
// cell empty; the row is there all the same.
std::vector<ResultRow> yinyuetaiRows(const std::string& page);

// How many result pages a search reads: what the first page claims, never
// more than kMaxResultPages (a page may claim anything).
inline constexpr long long kMaxResultPages = 100;
long long yinyuetaiPagesToRead(const YinyuetaiFirstPage& first);

}  // namespace zumelo
