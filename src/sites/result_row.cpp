/*
 * Cleans a hit's title so that it can serve as a download's file name.
 */
#include "sites/result_row.h"

#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {

std::string cleanTitle(const std::string& title) {
  return replacePairs(title,
                      {{"&lt;", siteTexts().bookOpen}, {"&gt;", siteTexts().bookClose}, {"\\", "."}, {"/", "."}});
}

}  // namespace zumelo
