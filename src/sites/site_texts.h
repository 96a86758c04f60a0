#pragma once
// The texts the sites' pages are read by that are not ASCII: the markers
// the scrapers look for, and the source labels a row carries (shown in the
// list, and compared byte for byte to decide how a row is played and
// downloaded). UTF-8, built once on first use; any thread.
#include <string>

namespace zumelo {

struct SiteTexts {
  std::string sourceYinyuetai;  // "音悅台", written with 悅 (U+60A6)
  std::string sourceIqiyi;      // "爱奇艺"
  std::string sourcePps;        // "PPS"
  std::string yinyuetaiNoResult;
  std::string yinyuetaiHitCountLeft;
  std::string yinyuetaiPageCountLeft;
  std::string yinyuetaiPageCountRight;
  std::string yinyuetaiItemRight;
  std::string iqiyiNoResult;
  std::string bookOpen;   // 《, for &lt; in titles
  std::string bookClose;  // 》, for &gt;
};

const SiteTexts& siteTexts();

}  // namespace zumelo
