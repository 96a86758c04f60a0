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
// A YinYueTai video's own page: its title names the song and the singer.
std::string yinyuetaiVideoPage(const Hit& hit);

std::string iqiyiResultPage(const std::vector<Hit>& hits);
std::string iqiyiNoResultPage(const std::string& keyword);

// The third site, MV盒 (search.mvbox.example), whose pages are in GBK:
// one result page of `hits` (id: the video file's address), and its
// no-result page. Both returned as GBK bytes.
std::string mvboxResultPage(const std::vector<Hit>& hits);
std::string mvboxNoResultPage();
// UTF-8 to GBK and back (glibc's iconv), for that site's pages and keywords.
std::string toGbk(const std::string& utf8);
std::string fromGbk(const std::string& gbk);

// Escapes &, <, > and " for an attribute value.
std::string htmlEscape(const std::string& text);

}  // namespace zumelo::fake
