#pragma once
// One hit as the result list shows it. Texts are UTF-8.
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
  std::string source;       // the label of the hit's kind, as its site's definition names it
  std::string site;         // the id of the site the hit came from
  std::string kind;         // the id of its kind in the site's definition: how it is played and downloaded
  // What else the hit says, where its site gives it ("" otherwise): its
  // picture's address, its length, the album and the year.
  std::string thumbnail;
  std::string duration;
  std::string album;
  std::string year;
};

}  // namespace zumelo
