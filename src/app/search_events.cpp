/*
 * Shows one search in the main window. started() prepares the status bar, the bar and the 100 ms
 * progress timer and empties the list. Each timer tick() moves the bar: it creeps by one while no
 * row is counted, and otherwise shows the share of announced rows already listed. hitsArrived()
 * hands batches to the window's list, and retrying() and ended() reset or finish the bar and set
 * the closing text. The bar position is kept in position_, so each tick builds on the value set
 * last instead of reading the window.
 */
#include "app/search_events.h"

#include <algorithm>
#include <cmath>

#include "app/search_job.h"
#include "app/texts.h"

namespace zumelo {

// The remembered position stays within 0..kMaxBarPosition, because tick() reads it back as the
// base of its next step.
void WindowSearchEvents::setBar(int position) {
  position_ = std::clamp(position, 0, kMaxBarPosition);
  window_->setProgress(position);
}

// The search button stays disabled until ended() enables it again for an ending other than
// replaced.
void WindowSearchEvents::started() {
  window_->setSearchButtonEnabled(false);
  window_->setStatusText(texts().statusSearching);
  setBar(0);
  window_->setTimerPeriod(Timer::searchProgress, 100);
  window_->clearRows();
}

void WindowSearchEvents::tick(const SearchJob* job) {
  MainWindowOps& window = *window_;
  // With no job, as after a command with no engine chosen, the tick counts as no rows yet.
  const std::int32_t added = job ? job->rowsAdded.load() : 0;
  // Until a row is counted, the bar creeps one step per tick. At 90 the timer stops, so a search
  // that lists nothing leaves the bar at 90 after about nine seconds of 100 ms ticks.
  if (added == 0) {
    setBar(position_ + 1);
    if (position_ == 90) window.setTimerPeriod(Timer::searchProgress, 0);
    return;
  }
  const std::int32_t expected = job->rowsExpected.load();
  // The quotient first, then x100, truncated: 29 of 100 shows 28.
  double share = expected == 0 ? 0.0 : static_cast<double>(added) / expected * 100;
  // The share is clamped to the int range before the cast, so a large count over a small expected
  // total cannot overflow it.
  share = std::clamp(share, -2147483648.0, 2147483647.0);
  setBar(static_cast<int>(std::trunc(share)));
  // The status text shows the position after setBar's clamp; for example, 30 of 120 rows gives
  // 25%.
  const int p = position_;
  window.setStatusText(texts().statusSearchingProgress + std::to_string(added) + "/" + std::to_string(expected) +
                       texts().fullWidthOpen + std::to_string(p) + "%" + texts().fullWidthClose);
  // Below 100% the search is still listing, and the timer keeps running.
  if (p < 100) return;
  // Every row the search listed is in the list, which the search emptied.
  window.setStatusText(searchDoneText(added));
  window.setTimerPeriod(Timer::searchProgress, 0);
}

// admit is passed through unchanged, so the window decides on its own thread whether the batch
// still counts; the window's appendRows result is returned.
int WindowSearchEvents::hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) {
  return window_->appendRows(rows, admit);
}

void WindowSearchEvents::retrying() {
  setBar(0);
  window_->setTimerPeriod(Timer::searchProgress, 100);
  window_->setStatusText(texts().statusRetrying);
}

void WindowSearchEvents::ended(const SearchEnd& end) {
  // The newer search that replaced this one owns the display.
  if (end.how == SearchEnding::replaced) return;
  window_->setSearchButtonEnabled(true);
  // Every ending but replaced fills the bar. Only noResult and failed stop the timer here; after
  // done it is left running.
  setBar(100);
  switch (end.how) {
    case SearchEnding::done:
      window_->setStatusText(searchDoneText(end.hits));
      return;
    case SearchEnding::noResult:
      window_->setTimerPeriod(Timer::searchProgress, 0);
      window_->setStatusText(texts().statusNoResult);
      return;
    case SearchEnding::failed:
      window_->setTimerPeriod(Timer::searchProgress, 0);
      window_->setStatusText(texts().statusFailed);
      return;
    case SearchEnding::replaced:
      return;
  }
}

}  // namespace zumelo
