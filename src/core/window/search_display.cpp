#include "core/window/search_display.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/words/texts.h"

namespace zumelo {

void SearchDisplay::setBar(int position) {
  position_ = std::clamp(position, 0, kMaxBarPosition);
  window_.setProgress(position);
}

void SearchDisplay::started() {
  window_.setSearchButtonEnabled(false);
  window_.setStatusText(texts().statusSearching);
  setBar(0);
  window_.setTimerPeriod(Timer::searchProgress, 100);
  window_.clearRows();
  shown_ = 0;
  listed_ = false;
  troubles_.clear();
}

void SearchDisplay::tick(bool searching, std::int32_t expected) {
  const std::int32_t added = searching ? shown_ : 0;
  if (added == 0) {
    setBar(position_ + 1);
    if (position_ == 90) window_.setTimerPeriod(Timer::searchProgress, 0);
    return;
  }
  // The quotient first, then x100, truncated: 29 of 100 shows 28.
  double share = expected == 0 ? 0.0 : static_cast<double>(added) / expected * 100;
  share = std::clamp(share, -2147483648.0, 2147483647.0);
  setBar(static_cast<int>(std::trunc(share)));
  const int p = position_;
  window_.setStatusText(texts().statusSearchingProgress + std::to_string(added) + "/" + std::to_string(expected) +
                        texts().fullWidthOpen + std::to_string(p) + "%" + texts().fullWidthClose);
  if (p < 100) return;
  // Every row the search listed is in the list, which the search emptied.
  window_.setStatusText(searchDoneText(added) + troubles_);
  window_.setTimerPeriod(Timer::searchProgress, 0);
}

void SearchDisplay::hitsAdded(std::size_t at, std::span<const ResultRow> rows) {
  window_.insertRows(at, rows);
  shown_ += static_cast<std::int32_t>(rows.size());
}

void SearchDisplay::statusTaken() {
  if (listed_) window_.setTimerPeriod(Timer::searchProgress, 0);
}

void SearchDisplay::retrying() {
  setBar(0);
  window_.setTimerPeriod(Timer::searchProgress, 100);
  window_.setStatusText(texts().statusRetrying);
}

void SearchDisplay::ended(const SearchEnd& end) {
  // The newer search that replaced this one owns the display.
  if (end.how == SearchEnding::replaced) return;
  window_.setSearchButtonEnabled(true);
  setBar(100);
  // A search of every site names the sites that failed after its own text.
  for (const SiteTrouble& t : end.troubles) troubles_ += texts().siteFailedOpen + t.site + texts().siteFailedClose;
  switch (end.how) {
    case SearchEnding::done:
      // The timer is left running and stops itself once the rows reach
      // what the site announced; with fewer, its ticks show the progress
      // again, until a download takes the status bar (statusTaken).
      listed_ = true;
      window_.setStatusText(searchDoneText(shown_) + troubles_);
      return;
    case SearchEnding::noResult:
      window_.setTimerPeriod(Timer::searchProgress, 0);
      window_.setStatusText(texts().statusNoResult + troubles_);
      return;
    case SearchEnding::failed:
      window_.setTimerPeriod(Timer::searchProgress, 0);
      window_.setStatusText(texts().statusFailed);
      return;
    case SearchEnding::replaced:
      return;
  }
}

}  // namespace zumelo
