#pragma once
// The window's display of a search: its hits, its progress and its end.
#include <cstdint>
#include <span>
#include <string>

#include "core/search/search_events.h"
#include "core/window/window_ops.h"

namespace zumelo {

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
