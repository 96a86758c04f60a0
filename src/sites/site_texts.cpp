/*
 * Builds the shared table of non-ASCII scraper markers and source labels once, in a function-local
 * static set up by an immediately invoked lambda, so every caller gets the same object.
 */
#include "sites/site_texts.h"

#include "text/codepage.h"

namespace zumelo {

const SiteTexts& siteTexts() {
  static const SiteTexts t = [] {
    auto g = [](const char* utf8) { return std::string(utf8); };
    SiteTexts x;
    x.sourceYinyuetai = g("音悅台");
    x.sourceIqiyi = g("爱奇艺");
    x.sourcePps = "PPS";
    x.yinyuetaiNoResult = g("非常抱歉");
    x.yinyuetaiHitCountLeft = g("找到<em class=\"c_3\">");
    x.yinyuetaiPageCountLeft = g("separator\">共");
    x.yinyuetaiPageCountRight = g("页");
    x.yinyuetaiItemRight = g("上传时间");
    x.iqiyiNoResult = g("抱歉，没有找到");
    x.bookOpen = g("《");
    x.bookClose = g("》");
    return x;
  }();
  return t;
}

}  // namespace zumelo
