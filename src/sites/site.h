#pragma once
// A video site as the program knows it: how it is named, how it is
// searched, and how one of its hits is played and downloaded. Every front
// end finds the sites in the registry, by id. The registry is filled from
// definition files (site_definition.h): the shipped ones, then the user's
// own, which add sites or replace a shipped one of the same id.
//
// A site object is shared and immutable: its methods run on the session's
// job threads, any number at once.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/stop_check.h"
#include "sites/result_row.h"
#include "sites/site_definition.h"

namespace zumelo {

class SearchAttempt;

// What play opens for a hit (a web address; "" when there is none) and how
// long the notice stays up after opening it.
struct PlayTarget {
  std::string address;
  std::chrono::milliseconds notice{0};
};

// What a download of a hit fetches and the file name it proposes; an
// empty address when there is none (the name is proposed all the same).
struct DownloadTarget {
  std::string address;
  std::string fileName;
};

class Site {
 public:
  virtual ~Site() = default;
  // The id the command line and the settings use ("yinyuetai").
  virtual std::string id() const = 0;
  // The site's name as the engine choice shows it.
  virtual std::string name() const = 0;
  // The title of the result list's detail column for this site's hits.
  virtual std::string detailTitle() const = 0;
  // What the detail column holds, as a word for scripts ("singer",
  // "duration"): the command line's JSON names the field by it.
  virtual std::string detailKind() const { return "detail"; }
  // Runs one attempt of a search on the calling thread: its first page
  // through the attempt's wait, then its hits through addHits and its
  // ending through end (search_attempt.h).
  virtual void search(SearchAttempt& attempt) const = 0;
  // Requests may take long: the scope's stop answering true abandons them;
  // they go through its proxy.
  virtual PlayTarget playTarget(const ResultRow& hit, const RequestScope& scope) const = 0;
  virtual DownloadTarget downloadTarget(const ResultRow& hit, const RequestScope& scope) const = 0;
  // The title the video's own page at `pageAddress` gives, "" where the
  // site says none or the page gives none (a request of its own).
  virtual std::string titleOfPage(const std::string& /*pageAddress*/, const RequestScope& /*scope*/) const {
    return "";
  }
  // The hit a page address of this site stands for (a video's page, as a
  // user copies it from the browser), to be resolved as a hit found by a
  // search is; nothing for an address that is not one of its video pages.
  virtual std::optional<ResultRow> hitOfPage(const std::string& address) const {
    (void)address;
    return std::nullopt;
  }
  // The file the site was defined in ("" for one made in code).
  virtual std::string origin() const { return ""; }
  // The header lines every request of the site carries ("Referer: ..."),
  // the size probe, the download and a stream's fragments among them.
  virtual std::vector<std::string> headers() const { return {}; }
};

// The search of every site at once: its id wherever a site's id goes.
inline constexpr const char* kAllSites = "all";

// A site run by its definition.
std::shared_ptr<const Site> definedSite(SiteDefinition definition);

// The sites, in the order the window offers them. Filled before the
// session starts; read-only afterwards (any thread).
class SiteRegistry {
 public:
  void add(std::shared_ptr<const Site> site) { sites_.push_back(std::move(site)); }
  // The site of `id`; null for an unknown id.
  std::shared_ptr<const Site> find(const std::string& id) const;
  const std::vector<std::shared_ptr<const Site>>& all() const { return sites_; }
  std::vector<std::string> ids() const;
  // The hit of a video page address of any of the sites; nothing when no
  // site knows it.
  std::optional<ResultRow> hitOfPage(const std::string& address) const;
  // The definitions that were refused while the registry was filled.
  const std::vector<DefinitionProblem>& problems() const { return problems_; }
  void addProblem(DefinitionProblem problem) { problems_.push_back(std::move(problem)); }

 private:
  std::vector<std::shared_ptr<const Site>> sites_;
  std::vector<DefinitionProblem> problems_;
};

// Where definitions are read from: the shipped folder (the source tree's
// data/sites/ for a program run from its build tree, share/zumelo/sites
// beside an installed one), the folders of ZUMELO_SITES_PATH (":"
// between them; the demo's sites), then the user's own
// ($XDG_DATA_HOME/zumelo/sites).
std::vector<std::string> siteFolders();

// The sites of the definitions (*.yml) in `folders`, read in that order; a
// later definition of an id replaces an earlier one. Listed by their order,
// then id. A definition that cannot be used is left out and kept as a
// problem; the others load all the same.
SiteRegistry loadSites(const std::vector<std::string>& folders);

// The sites of siteFolders().
SiteRegistry installedSites();

// One definition file tried on a page, for a person writing or mending it:
// the page is a saved one (`savedPage`, a file) or the live first result
// page for `keyword`.
struct SiteCheck {
  std::optional<DefinitionProblem> problem;  // the file cannot be used
  std::string id, name;                      // the site's
  std::string address;                       // the page fetched ("" for a saved page)
  bool pageRead = false;                     // false: the page could not be read or fetched
  std::string detailTitle;
  PageReport report;
};
SiteCheck checkSite(const std::string& file, const std::string& savedPage, const std::string& keyword);

}  // namespace zumelo
