#pragma once
// The download itself and its progress: the worker that fetches the file into
// the temporary file, the download window's measurement tick, the main
// window's progress tick, and the finish that moves the file into place.
#include <cstdint>
#include <functional>
#include <string>

#include "app/app_context.h"

namespace zumelo {

// The worker, on its own thread: marks the download running, fetches into
// the temporary file (going on from the bytes a failed download of the same
// address left, and through broken connections) and stores the verdict:
// succeeded with the bytes that arrived; failed, which it also reports in a
// message box, keeping the bytes for a later try; or cancelled, deleting
// them. `closeWindow` asks the window thread to close the download window.
// True on success.
bool downloadWorker(AppContext& ctx, const std::string& address, const std::function<void()>& closeWindow);

// The user's 取消下载: the running download stops at once. Any thread.
void cancelDownload(AppContext& ctx);

// Size of the temporary file; 0 when it is not there.
std::int64_t tempFileSize();

// Download window timer tick (every 1000 ms): the file's growing size.
void downloadProgressTick(AppContext& ctx);

// Main window timer tick (every 500 ms): progress display (with its speed
// tooltip) while the transfer runs, and once the worker has its verdict,
// exactly once, the failure or cancel ending or the finish.
void downloadFinishTick(AppContext& ctx);

// Moves the temporary file to the chosen folder and name (or a fallback
// name, or the user's download folder) and opens it on request. Runs on the
// window thread with two pauses; ends the download command.
void finishDownload(AppContext& ctx);

// n bytes / 1048576 to two decimal places, as the status texts write it.
std::string megabytesText(std::int64_t bytes);

}  // namespace zumelo
