#pragma once
// What a search tells whoever shows it: hits in batches, a retry after a
// time-out, and how it ended. The window shows them in its list and status
// bar (WindowSearchEvents); the command line prints them.
//
// Called from the search's worker threads, in order; a search replaced by a
// newer one says so once (from the thread that replaced it) and nothing more.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "app/window_ops.h"
#include "sites/result_row.h"

namespace zumelo {

class SearchJob;

enum class SearchEnding { done, noResult, failed, replaced };
// Why a search failed: its first page never came in time, or none of its
// requests for it got an answer at all (no network, no such host, refused).
enum class SearchFailure { none, noAnswerInTime, siteUnreachable };

struct SearchEnd {
  SearchEnding how = SearchEnding::done;
  std::int32_t hits = 0;  // the rows the search listed
  SearchFailure cause = SearchFailure::none;
};

class SearchEvents {
 public:
  virtual ~SearchEvents() = default;
  // A batch of hits. `admit` decides, where the hits are shown and in one
  // step with counting them, whether the search is still the current one;
  // returns how many were taken: all of them or none.
  virtual int hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) = 0;
  // The first page did not come in time; the search tries again.
  virtual void retrying() = 0;
  virtual void ended(const SearchEnd& end) = 0;
};

// The window's way of showing a search: rows appended to the result list,
// the status bar's texts and its bar, and the progress timer. It keeps the
// bar position it set itself (as the bar stores it), so nothing is read back
// from the window.
class WindowSearchEvents : public SearchEvents {
 public:
  explicit WindowSearchEvents(std::shared_ptr<MainWindowOps> window) : window_(std::move(window)) {}
  // What the search command shows before its worker starts.
  void started();
  // One tick of the search progress timer, with the counters of `job`
  // (none: no search runs, as after a search command with no engine chosen).
  void tick(const SearchJob* job);

  int hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) override;
  void retrying() override;
  void ended(const SearchEnd& end) override;

 private:
  // Sets the bar and remembers the position the bar keeps (0..32767).
  void setBar(int position);

  std::shared_ptr<MainWindowOps> window_;
  std::atomic<int> position_{0};
};

}  // namespace zumelo
