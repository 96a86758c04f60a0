#pragma once
// What every command, worker and timer handler of the core works on: the
// shared state and the main window's operations. Held by shared_ptr so that a
// worker still running when the window closes keeps both alive.
#include <chrono>
#include <memory>

#include "app/app_state.h"
#include "app/download_queue.h"
#include "app/search_events.h"
#include "app/search_job.h"
#include "app/window_ops.h"

namespace zumelo {

class EventPump;

struct AppContext {
  AppState state;
  std::shared_ptr<MainWindowOps> window;
  // The window thread's event loop, for waits that keep the windows alive.
  std::shared_ptr<EventPump> pump;
  // The pause between two looks for a search's first page.
  std::chrono::milliseconds lookInterval{1000};
  // The window's search: the latest search command's job (none before the
  // first, or when no engine was chosen) and how the window shows it.
  // Window thread.
  std::shared_ptr<SearchJob> search;
  std::shared_ptr<WindowSearchEvents> searchDisplay;
  // The download queue and how it is made (the main window makes it, and
  // ends it when the program ends; tests shorten its pauses).
  DownloadQueueOptions downloadOptions;
  std::shared_ptr<DownloadQueue> downloads;
};

using AppContextPtr = std::shared_ptr<AppContext>;

}  // namespace zumelo
