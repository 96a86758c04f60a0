#pragma once
// What a search tells whoever shows it: hits in batches, a retry after a
// time-out, and how it ended. The window shows them in its list and status
// bar (WindowSearchEvents); the command line prints them.
//
// Called from the search's worker threads, in order; an overtaken search
// (a newer one started) says nothing more.
#include <cstdint>
#include <functional>
#include <span>

#include "app/window_ops.h"
#include "sites/result_row.h"

namespace zumelo {

enum class SearchEnding { done, noResult, failed };

class SearchEvents {
 public:
  virtual ~SearchEvents() = default;
  // A batch of hits. `admit` decides, where the hits are shown and in one
  // step with counting them, whether the search is still the current one;
  // returns how many were taken: all of them or none.
  virtual int hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) = 0;
  // The first page did not come in time; the search tries again.
  virtual void retrying() = 0;
  virtual void ended(SearchEnding ending) = 0;
};

// The window's way of showing a search: rows appended to the result list,
// and the status bar's texts and bar of the search's endings.
class WindowSearchEvents : public SearchEvents {
 public:
  explicit WindowSearchEvents(MainWindowOps& window) : window_(window) {}
  int hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) override;
  void retrying() override;
  void ended(SearchEnding ending) override;

 private:
  MainWindowOps& window_;
};

}  // namespace zumelo
