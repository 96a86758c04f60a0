// The two sites the program searches, as registry entries.
#include <algorithm>
#include <limits>

#include "app/search_worker.h"
#include "app/site.h"
#include "app/texts.h"
#include "net/address.h"
#include "sites/flvcd.h"
#include "sites/hosts.h"
#include "sites/iqiyi.h"
#include "sites/site_texts.h"
#include "sites/yinyuetai.h"

namespace zumelo {
namespace {

// Only a web address is played or downloaded; anything else counts as a
// failed resolution.
std::string webAddressOrNothing(const std::string& address) {
  return isWebAddress(address) ? escapeSpaces(address) : std::string();
}

// A page address's hit: the address itself, the site and the source; its
// title, the name the file is given, is the page's last part (the video's
// id) without its extension.
ResultRow pageHit(const std::string& site, const std::string& address, const std::string& source) {
  ResultRow hit;
  hit.site = site;
  hit.pageAddress = address;
  hit.source = source;
  const std::string last = lastPathPart(address);
  hit.title = last.substr(0, last.rfind('.'));
  return hit;
}

bool hostIs(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with("." + domain));
}

class Yinyuetai : public Site {
 public:
  std::string id() const override { return "yinyuetai"; }
  std::string name() const override { return siteTexts().sourceYinyuetai; }
  std::string detailTitle() const override { return texts().columnSinger; }
  std::string detailKind() const override { return "singer"; }

  void search(SearchAttempt& attempt) const override {
    const std::string& keyword = attempt.keyword();
    std::string page;
    if (!attempt.firstPage(yinyuetaiFirstPageAddress(keyword), page)) return;
    const YinyuetaiFirstPage first = readYinyuetaiFirstPage(page);
    if (first.noResult) {
      attempt.end(SearchEnding::noResult);
      return;
    }
    attempt.expect(first.hitCount);
    if (first.pageCount.empty()) {
      attempt.addRows(yinyuetaiRows(page));
    } else {
      // Page 1 is read again with the others; every announced page is
      // read, up to the cap, also past one that adds no hit.
      const long long pages = yinyuetaiPagesToRead(first);
      for (long long n = 1; n <= pages && attempt.current(); ++n) {
        attempt.addRows(yinyuetaiRows(attempt.page(yinyuetaiResultPageAddress(keyword, n))));
      }
    }
    attempt.end(SearchEnding::done);
  }

  // The parsing service gives the video's address.
  PlayTarget playTarget(const ResultRow& hit, const StopCheck& stop) const override {
    return {webAddressOrNothing(flvcdFirstAddress(flvcdParsePage(hit.pageAddress, stop))), {}};
  }
  DownloadTarget downloadTarget(const ResultRow& hit, const StopCheck& stop) const override {
    return {webAddressOrNothing(resolveByParsePage(hit.pageAddress, stop)), hit.title + ".mp4"};
  }
  // http://v.yinyuetai.com/video/ID
  std::optional<ResultRow> hitOfPage(const std::string& address) const override {
    const AddressParts parts = addressParts(address);
    if (parts.host != hosts::yinyuetaiVideo || parts.path.rfind("/video/", 0) != 0 || parts.path.size() <= 7) {
      return std::nullopt;
    }
    return pageHit(id(), address, siteTexts().sourceYinyuetai);
  }
};

class Iqiyi : public Site {
 public:
  std::string id() const override { return "iqiyi"; }
  std::string name() const override { return siteTexts().sourceIqiyi; }
  std::string detailTitle() const override { return texts().columnDuration; }
  std::string detailKind() const override { return "duration"; }

  void search(SearchAttempt& attempt) const override {
    std::string page;
    if (!attempt.firstPage(iqiyiResultPageAddress(attempt.keyword()), page)) return;
    if (iqiyiNoResult(page)) {
      attempt.end(SearchEnding::noResult);
      return;
    }
    std::vector<ResultRow> rows = iqiyiRows(page);
    attempt.expect(
        static_cast<std::int32_t>(std::min<std::size_t>(rows.size(), std::numeric_limits<std::int32_t>::max())));
    attempt.addRows(std::move(rows));
    attempt.end(SearchEnding::done);
  }

  // The hit's page itself is opened (the site plays it), and the notice
  // stays a second so that the browser has time to come up.
  PlayTarget playTarget(const ResultRow& hit, const StopCheck&) const override {
    return {webAddressOrNothing(hit.pageAddress), std::chrono::milliseconds(1000)};
  }
  // A PPS hit is resolved by one parse request, an 爱奇艺 hit by the chain.
  DownloadTarget downloadTarget(const ResultRow& hit, const StopCheck& stop) const override {
    const bool pps = hit.source == siteTexts().sourcePps;
    const std::string address =
        pps ? resolveByParsePage(hit.pageAddress, stop) : resolveIqiyiChain(hit.pageAddress, stop);
    return {webAddressOrNothing(address), hit.title + ".flv"};
  }
  // http://www.iqiyi.com/v_ID.html, and PPS's pages (www.pps.tv/w_ID.html).
  std::optional<ResultRow> hitOfPage(const std::string& address) const override {
    const AddressParts parts = addressParts(address);
    if (hostIs(parts.host, "iqiyi.com") && parts.path.rfind("/v_", 0) == 0) {
      return pageHit(id(), address, siteTexts().sourceIqiyi);
    }
    if (hostIs(parts.host, "pps.tv") && parts.path.size() > 1) return pageHit(id(), address, siteTexts().sourcePps);
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<const Site> SiteRegistry::find(const std::string& id) const {
  for (const auto& site : sites_) {
    if (site->id() == id) return site;
  }
  return nullptr;
}

std::optional<ResultRow> SiteRegistry::hitOfPage(const std::string& address) const {
  for (const auto& site : sites_) {
    if (auto hit = site->hitOfPage(address)) return hit;
  }
  return std::nullopt;
}

std::vector<std::string> SiteRegistry::ids() const {
  std::vector<std::string> out;
  for (const auto& site : sites_) out.push_back(site->id());
  return out;
}

SiteRegistry builtInSites() {
  SiteRegistry registry;
  registry.add(std::make_shared<Yinyuetai>());
  registry.add(std::make_shared<Iqiyi>());
  return registry;
}

}  // namespace zumelo
