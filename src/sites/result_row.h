#pragma once
// One hit as the result list shows it, and the title clean-up both sites
// share. Texts are UTF-8.
#include <string>

namespace zumelo {

// The columns of the result list.
enum class Column { rowNumber = 0, title = 1, detail = 2, pageAddress = 3, source = 4 };
inline constexpr int kColumnCount = 5;

struct ResultRow {
  std::string rowNumber;    // set by the list when the row goes in: its 1-based place
  std::string title;        // after the title clean-up; the base of a download's file name
  std::string detail;       // the singer (音悅台) or the duration (爱奇艺)
  std::string pageAddress;  // the hit's page on its site
  std::string source;       // one of the three source labels (site_texts.h)
  std::string site;         // the id of the site the hit came from (its resolution)
};

// "&lt;" and "&gt;" to book-title marks, "\" and "/" to ".".
std::string cleanTitle(const std::string& title);

}  // namespace zumelo
