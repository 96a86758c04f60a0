#pragma once
// The two site search workers and what they share: the first-page wait, the
// time-out handling with retries, and the endings.
//
// A worker runs on a thread of its own and ends by returning. It talks to the
// window only through MainWindowOps and to the window thread only through
// AppState. A worker whose search has been overtaken by a newer search
// command stops at its next step without touching the list or the status.
#include <cstdint>
#include <string>

#include "app/app_context.h"

namespace zumelo {

enum class Engine { yinyuetai, iqiyi };

// Starts a worker of the engine on a new thread for search `generation`.
void startSearchWorker(const AppContextPtr& ctx, Engine engine, std::uint64_t generation);

// The worker bodies, run on the calling thread (tests call them directly).
void yinyuetaiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation);
void iqiyiSearchWorker(const AppContextPtr& ctx, std::uint64_t generation);

}  // namespace zumelo
