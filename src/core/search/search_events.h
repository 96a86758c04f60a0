#pragma once
// What a search tells whoever follows it: hits in batches, a retry after a
// time-out, and how it ended.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/job_id.h"
#include "sites/result_row.h"
#include "sites/search_attempt.h"

namespace zumelo {

// Why a search failed: its first page never came in time, or none of its
// requests for it got an answer at all (no network, no such host, refused).
enum class SearchFailure { none, noAnswerInTime, siteUnreachable };

// A site of a search of every site that found nothing or failed while the
// others went on.
struct SiteTrouble {
  std::string site;  // its name
  SearchEnding how = SearchEnding::failed;
  SearchFailure cause = SearchFailure::none;
};

struct SearchEnd {
  SearchEnding how = SearchEnding::done;
  std::int32_t hits = 0;  // the hits the search kept
  SearchFailure cause = SearchFailure::none;
  // A search of every site: those that failed (and, when it ended without
  // hits, those that found nothing), in the registry's order.
  std::vector<SiteTrouble> troubles;
};

// Called from the search's threads, in order; a search replaced by a newer
// one says so once (from the thread that replaced it) and nothing more.
class SearchEvents {
 public:
  virtual ~SearchEvents() = default;
  // A batch of hits, kept by the search before it is told.
  virtual void hitsAdded(std::span<const ResultRow> rows) = 0;
  // The first page did not come in time; the search tries again.
  virtual void retrying() = 0;
  virtual void ended(const SearchEnd& end) = 0;
};

// What a session's searches tell (see SessionListener).
class SearchListener {
 public:
  virtual ~SearchListener() = default;
  // Hits of the search, to go in at `at` of its list (the hits before
  // them stay, those from `at` on move down): a search of one site always
  // adds at the end; one of every site keeps each site's hits together, in
  // the registry's order, as they arrive.
  virtual void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
    (void)search, (void)at, (void)hits;
  }
  // The search's first page did not come in time; it tries again.
  virtual void searchRetrying(JobId search) { (void)search; }
  virtual void searchEnded(JobId search, const SearchEnd& end) { (void)search, (void)end; }
};

using TellSearchListeners = std::function<void(const std::function<void(SearchListener&)>&)>;

}  // namespace zumelo
