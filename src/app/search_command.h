#pragma once
// The search command and the search progress display. Both run on the window
// thread: the command from the search button or Enter, the display from each
// tick of the search progress timer.
#include "app/app_context.h"

namespace zumelo {

// Resets the search display and starts the worker of the chosen engine.
// Returns at once; the search runs on the worker thread.
void searchCommand(const AppContextPtr& ctx);

// One tick of the search progress timer (every 100 ms while a search runs).
void searchProgressTick(AppContext& ctx);

}  // namespace zumelo
