#pragma once
// Runs a confirmed download the way the windows do: the worker on a thread
// of its own, the download window's measurement and the main window's
// finish tick on this thread, often and at the same time as the transfer,
// until the finish timer stops itself. And a check of what arrived.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/download_progress.h"
#include "fake_sites.h"
#include "recording_window.h"

namespace zumelo::test {

// True when the download ended (finished or failed) within the deadline.
inline bool runDownload(AppContext& ctx, RecordingWindow& window, const std::string& address,
                        std::chrono::seconds deadline = std::chrono::seconds(60)) {
  window.setTimerPeriod(Timer::downloadFinish, 500);
  std::atomic<int> closed{0};
  std::thread worker([&] { downloadWorker(ctx, address, [&] { ++closed; }); });
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (window.timerPeriod(Timer::downloadFinish) != 0 && std::chrono::steady_clock::now() < end) {
    downloadProgressTick(ctx);
    downloadFinishTick(ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  return closed == 1 && window.timerPeriod(Timer::downloadFinish) == 0;
}

// True when the file holds exactly the fake file host's first `size` bytes.
inline bool holdsFilePattern(const std::filesystem::path& path, std::int64_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (static_cast<std::int64_t>(bytes.size()) != size) return false;
  for (std::int64_t i = 0; i < size; ++i) {
    if (bytes[static_cast<std::size_t>(i)] != fake::FakeSites::fileByte(i)) return false;
  }
  return true;
}

}  // namespace zumelo::test
