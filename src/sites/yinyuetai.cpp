/*
 * Builds the site's search addresses and reads its result pages as plain text.
 * readYinyuetaiFirstPage reads the first page's no-result marker, announced hit count and page
 * count. yinyuetaiPagesToRead turns that page count into a capped number of pages to fetch.
 * yinyuetaiRows cuts each result page into items, and each item into one row. The non-ASCII
 * markers all come from siteTexts().
 */
#include "sites/yinyuetai.h"

#include <algorithm>
#include <limits>

#include "net/address.h"
#include "sites/hosts.h"
#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {
namespace {

// Narrows by saturating rather than wrapping: an announced 5000000000 hits becomes 2147483647, and
// a value below the range becomes the 32-bit minimum.
std::int32_t toInt32(long long v) {
  return static_cast<std::int32_t>(
      std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The caller's storage goes to extractAllViews with the views, and yinyuetaiRows keeps it alive in
// the same scope while it reads them.
std::vector<std::string_view> items(const std::string& page, std::vector<std::string>& storage) {
  std::vector<std::string_view> out;
  extractAllViews(page, "<li id=", siteTexts().yinyuetaiItemRight, out, storage);
  return out;
}

}  // namespace

std::string yinyuetaiFirstPageAddress(const std::string& keyword) {
  return std::string("http://") + hosts::yinyuetaiSearch + "/mv?keyword=" + urlEncode(keyword);
}

std::string yinyuetaiResultPageAddress(const std::string& keyword, long long page) {
  return std::string("http://") + hosts::yinyuetaiSearch + "/mv?page=" + std::to_string(page) +
         "&keyword=" + urlEncode(keyword);
}

YinyuetaiFirstPage readYinyuetaiFirstPage(const std::string& page) {
  const SiteTexts& t = siteTexts();
  YinyuetaiFirstPage first;
  // The marker counts as found only when findText's result is positive.
  first.noResult = findText(page, t.yinyuetaiNoResult, 1, true) > 0;
  first.hitCount = toInt32(readInteger(textBetween(page, t.yinyuetaiHitCountLeft, "</em>")));
  first.pageCount = textBetween(page, t.yinyuetaiPageCountLeft, t.yinyuetaiPageCountRight);
  return first;
}

std::vector<ResultRow> yinyuetaiRows(const std::string& page) {
  std::vector<std::string> storage;
  std::vector<ResultRow> rows;
  for (const std::string_view item : items(page, storage)) {
    ResultRow row;
    row.title = cleanTitle(textBetween(item, "title mv_title\" title=\"", "\">"));
    row.detail = textBetween(item, "class=\"c3\" title=\"", "\"");
    // The video address ends with whatever the item holds between parent_per_ and the next quote.
    row.pageAddress =
        std::string("http://") + hosts::yinyuetaiVideo + "/video/" + textBetween(item, "parent_per_", "\"");
    row.source = siteTexts().sourceYinyuetai;
    rows.push_back(std::move(row));
  }
  return rows;
}

long long yinyuetaiPagesToRead(const YinyuetaiFirstPage& first) {
  // Whatever readInteger makes of the page's text is capped, so a page claiming 250 pages reads
  // 100.
  return std::min(readInteger(first.pageCount), kMaxResultPages);
}

}  // namespace zumelo
