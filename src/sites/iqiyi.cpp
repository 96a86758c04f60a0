/*
 * Builds the search address for a keyword and reads one result page into hits. Each cut between
 * the `viedo_rb` paragraph and the next "target" becomes a row, and the row takes its title,
 * detail and page address from within that cut.
 */
#include "sites/iqiyi.h"

#include "net/address.h"
#include "sites/hosts.h"
#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {

std::string iqiyiResultPageAddress(const std::string& keyword) {
  return std::string("http://") + hosts::iqiyiSearch + "/so/q_" + urlEncode(keyword) +
         "_ctg_%E9%9F%B3%E4%B9%90_t_0_page_1_p_1_qc_0_rd_";
}

bool iqiyiNoResult(const std::string& page) { return findText(page, siteTexts().iqiyiNoResult, 1, true) > 0; }

std::vector<ResultRow> iqiyiRows(const std::string& page) {
  std::vector<std::string_view> items;
  std::vector<std::string> storage;
  extractAllViews(page, "<p class=\"viedo_rb\">", "target", items, storage);
  std::vector<ResultRow> rows;
  rows.reserve(items.size());
  // A cut missing a marker still gives a row, with that field empty.
  for (const std::string_view item : items) {
    ResultRow row;
    row.title = cleanTitle(textBetween(item, "title=\"", "\""));
    row.detail = textBetween(item, "<span class=\"v_name\">", "</span>");
    row.pageAddress = textBetween(item, "href=\"", "\"");
    // The source depends only on the link: a page address holding "from_iqiyi" is marked PPS, and
    // any other is marked 爱奇艺.
    row.source = findText(row.pageAddress, "from_iqiyi", 1, true) > 0 ? siteTexts().sourcePps : siteTexts().sourceIqiyi;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zumelo
