#pragma once
// What a search tells whoever follows it: hits in batches, a retry after a
// time-out, and how it ended; and the window's way of showing that.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/window_ops.h"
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

// The window's way of showing the search it follows: rows appended to the
// result list, the status bar's texts and its bar, and the progress timer.
// It keeps the bar position it set and the rows it showed, so nothing is
// read back from the window. Window thread only; the window hands it the
// events of its current search alone.
class SearchDisplay {
 public:
  explicit SearchDisplay(MainWindowOps& window) : window_(window) {}
  // What the search command shows before the search starts.
  void started();
  // One tick of the search progress timer, with the hits the site
  // announced (`searching` false: no search runs, as after a search
  // command with no engine chosen).
  void tick(bool searching, std::int32_t expected);

  void hitsAdded(std::size_t at, std::span<const ResultRow> rows);
  void retrying();
  void ended(const SearchEnd& end);
  // A download's status now stands in the status bar: the timer of a
  // search that has listed its hits stops, so that no later tick writes
  // the search's progress over it.
  void statusTaken();

 private:
  // Sets the bar and remembers the position the bar keeps (0..32767).
  void setBar(int position);

  MainWindowOps& window_;
  int position_ = 0;
  std::int32_t shown_ = 0;
  bool listed_ = false;  // the search ended with its hits listed; its timer may still run
  std::string troubles_;  // the sites of a search of every site that failed, as said after its text
};

}  // namespace zumelo
