/*
 * Builds the HTML pages that the fake search sites serve: result and no-result pages for
 * YinYueTai, iQiyi and MV盒, and a YinYueTai video page, each assembled from a list of hits. Every
 * title, detail and keyword passes through htmlEscape before it enters text or an attribute, while
 * ids and links are inserted as given. MV盒's pages are built as UTF-8 and converted whole to
 * GB18030 at the end through iconv.
 */
#include "pages.h"

#include <iconv.h>

namespace zumelo::fake {

// Works byte by byte and replaces only these four characters, so a single quote stays as is and
// the output suits double-quoted attributes and text; UTF-8 multibyte sequences pass unchanged
// because none of their bytes is ASCII. Example: `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// `total` is announced independently of hits.size(), so a page may list 20 hits while announcing
// 45.
std::string yinyuetaiResultPage(const std::vector<Hit>& hits, int total, int pages) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>MV搜索</title></head><body>\n"
      "<div class=\"search_result\"><p>共找到<em class=\"c_3\">" +
      std::to_string(total) + "</em>个相关MV</p></div>\n<ul class=\"mv_list\">\n";
  for (const Hit& h : hits) {
    // The id goes unescaped into the item's id, the thumbnail address, the /video/ link and the
    // actions id; title and detail each appear both as an attribute and as text.
    page += "<li id=\"mv_" + h.id + "\">\n  <div class=\"thumb\"><img src=\"http://img.example/" + h.id +
            ".jpg\" alt=\"\"></div>\n  <a href=\"/video/" + h.id + "\" class=\"title mv_title\" title=\"" +
            htmlEscape(h.title) + "\">" + htmlEscape(h.title) + "</a>\n  <a class=\"c3\" title=\"" +
            htmlEscape(h.detail) + "\" href=\"/fanclub\">" + htmlEscape(h.detail) +
            "</a>\n  <div class=\"actions\" id=\"parent_per_" + h.id +
            "\"><span class=\"play\">播放</span></div>\n  <p class=\"time\">上传时间：2013-05-20</p>\n</li>\n";
  }
  page += "</ul>\n";
  // A `pages` of zero or less leaves out the page-count line.
  if (pages > 0) {
    page += "<div class=\"page-nav\"><span class=\"separator\">共" + std::to_string(pages) + "页</span></div>\n";
  }
  page += "</body></html>\n";
  return page;
}

std::string yinyuetaiNoResultPage(const std::string& keyword) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<div class=\"no_result\">非常抱歉，"
         "没有找到与“" +
         htmlEscape(keyword) + "”相关的MV</div>\n</body></html>\n";
}

std::string yinyuetaiVideoPage(const Hit& hit) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(hit.title) + "-" +
         htmlEscape(hit.detail) + "-音悦台</title></head><body>\n<div class=\"player\" id=\"mv_" + hit.id +
         "\"></div>\n</body></html>\n";
}

std::string iqiyiResultPage(const std::vector<Hit>& hits) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>搜索结果</title></head><body>\n<div "
      "class=\"list\">\n";
  for (const Hit& h : hits) {
    // The hit's id is the item's link and goes verbatim into href.
    page += "<div class=\"item\">\n  <p class=\"viedo_rb\"><span class=\"v_name\">" + htmlEscape(h.detail) +
            "</span>\n  <a href=\"" + h.id + "\" title=\"" + htmlEscape(h.title) + "\" target=\"_blank\">" +
            htmlEscape(h.title) + "</a></p>\n</div>\n";
  }
  page += "</div>\n</body></html>\n";
  return page;
}

std::string iqiyiNoResultPage(const std::string& keyword) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<p class=\"nores\">抱歉，没有找到“" +
         htmlEscape(keyword) + "”的相关结果</p>\n</body></html>\n";
}

namespace {

// The output buffer allows four bytes per input byte plus 16; when the converter cannot be opened,
// the text comes back unchanged.
std::string convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // outLeft is what iconv left unused, so this keeps exactly the bytes it wrote.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string toGbk(const std::string& utf8) { return convert(utf8, "GB18030", "UTF-8"); }
std::string fromGbk(const std::string& gbk) { return convert(gbk, "UTF-8", "GB18030"); }

std::string mvboxResultPage(const std::vector<Hit>& hits) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>MV盒 搜索结果</title></head><body>\n"
      "<ul class=\"results\">\n";
  for (const Hit& h : hits) {
    page += "<li class=\"hit\"><a class=\"t\" href=\"" + h.id + "\">" + htmlEscape(h.title) +
            "</a> <span class=\"by\">" + htmlEscape(h.detail) + "</span></li>\n";
  }
  page += "</ul>\n</body></html>\n";
  // The escaped UTF-8 page is converted in one piece, so markup and text share one encoding.
  return toGbk(page);
}

std::string mvboxNoResultPage() {
  return toGbk("<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"></head><body><p>没有找到相关的MV</p></body></html>\n");
}

}  // namespace zumelo::fake
