#pragma once
// A video site as the program knows it: how it is named, how it is
// searched, and how one of its hits is played and downloaded. Every front
// end finds the sites in the registry, by id; a new site is one more Site
// object here, and nothing else in the program changes.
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
  // ending through end (search_worker.h).
  virtual void search(SearchAttempt& attempt) const = 0;
  // Requests may take long: `stop` answering true abandons them.
  virtual PlayTarget playTarget(const ResultRow& hit, const StopCheck& stop) const = 0;
  virtual DownloadTarget downloadTarget(const ResultRow& hit, const StopCheck& stop) const = 0;
  // The hit a page address of this site stands for (a video's page, as a
  // user copies it from the browser), to be resolved as a hit found by a
  // search is; nothing for an address that is not one of its video pages.
  virtual std::optional<ResultRow> hitOfPage(const std::string& address) const {
    (void)address;
    return std::nullopt;
  }
};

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

 private:
  std::vector<std::shared_ptr<const Site>> sites_;
};

// The two sites the program searches: 音悅台 and 爱奇艺.
SiteRegistry builtInSites();

}  // namespace zumelo
