#pragma once
// Result pages as the two video sites serve them, reduced to what the program
// reads plus some surrounding markup. All texts here are UTF-8, as on the wire.
#include <string>
#include <vector>

namespace zumelo::fake {

struct Hit {
  std::string title;
  std::string detail;  // singer (YinYueTai) or duration (iQiyi)
  std::string id;      // video id (YinYueTai) or the item's link (iQiyi)
};

// One YinYueTai result page holding `hits`; `total` hits and `pages` pages in
// all are announced (no page count line when pages is 0).
std::string yinyuetaiResultPage(const std::vector<Hit>& hits, int total, int pages);
std::string yinyuetaiNoResultPage(const std::string& keyword);

std::string iqiyiResultPage(const std::vector<Hit>& hits);
std::string iqiyiNoResultPage(const std::string& keyword);

// Escapes &, <, > and " for an attribute value.
std::string htmlEscape(const std::string& text);

}  // namespace zumelo::fake
