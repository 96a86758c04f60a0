#include "app/search_command.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/search_worker.h"
#include "app/texts.h"

namespace zumelo {

void searchCommand(const AppContextPtr& ctx) {
  AppState& state = ctx->state;
  MainWindowOps& window = *ctx->window;
  // A new generation first, with the counters at 0: a worker of an earlier
  // search stops writing and counting, and its requests are abandoned.
  const std::uint64_t generation = state.newSearch();
  state.setText(Text::searchKeyword, window.keywordText());
  window.setSearchButtonEnabled(false);
  window.setStatusText(texts().statusSearching);
  window.setProgress(0);
  window.setTimerPeriod(Timer::searchProgress, 100);
  window.clearRows();
  if (window.yinyuetaiSelected()) {
    startSearchWorker(ctx, Engine::yinyuetai, generation);
  } else if (window.iqiyiSelected()) {
    startSearchWorker(ctx, Engine::iqiyi, generation);
  } else {
    window.messageBox(texts().chooseEngine, texts().titleHint, BoxIcon::information);
  }
}

void searchProgressTick(AppContext& ctx) {
  MainWindowOps& window = *ctx.window;
  const std::int32_t added = ctx.state.rowsAdded.load();
  if (added == 0) {
    window.setProgress(window.progress() + 1);
    if (window.progress() == 90) window.setTimerPeriod(Timer::searchProgress, 0);
    return;
  }
  const std::int32_t expected = ctx.state.rowsExpected.load();
  // The quotient first, then x100, truncated: 29 of 100 shows 28.
  double share = expected == 0 ? 0.0 : static_cast<double>(added) / expected * 100;
  share = std::clamp(share, -2147483648.0, 2147483647.0);
  window.setProgress(static_cast<int>(std::trunc(share)));
  const int p = window.progress();
  window.setStatusText(texts().statusSearchingProgress + std::to_string(added) + "/" + std::to_string(expected) +
                       texts().fullWidthOpen + std::to_string(p) + "%" + texts().fullWidthClose);
  if (p < 100) return;
  window.setStatusText(searchDoneText(window.rowCount()));
  window.setTimerPeriod(Timer::searchProgress, 0);
}

}  // namespace zumelo
