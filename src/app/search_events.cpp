#include "app/search_events.h"

#include "app/texts.h"

namespace zumelo {

int WindowSearchEvents::hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) {
  return window_.appendRows(rows, admit);
}

void WindowSearchEvents::retrying() {
  window_.setProgress(0);
  window_.setTimerPeriod(Timer::searchProgress, 100);
  window_.setStatusText(texts().statusRetrying);
}

void WindowSearchEvents::ended(SearchEnding ending) {
  window_.setSearchButtonEnabled(true);
  window_.setProgress(100);
  switch (ending) {
    case SearchEnding::done:
      window_.setStatusText(searchDoneText(window_.rowCount()));
      return;
    case SearchEnding::noResult:
      window_.setTimerPeriod(Timer::searchProgress, 0);
      window_.setStatusText(texts().statusNoResult);
      return;
    case SearchEnding::failed:
      window_.setTimerPeriod(Timer::searchProgress, 0);
      window_.setStatusText(texts().statusFailed);
      return;
  }
}

}  // namespace zumelo
