#pragma once
// Runs confirmed downloads the way the window does: the program's download
// queue, its reports handed to the main window's download display on this
// thread (the window thread's part), until the download has ended. And a
// check of what arrived.
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/window/download_display.h"
#include "core/downloads/download_queue.h"
#include "core/downloads/temp_file.h"
#include "fake_sites.h"
#include "recording_window.h"

namespace zumelo::test {

class QueueRun : public DownloadListener {
 public:
  // A queue made as the session makes it, from `options` (the temporary
  // files in the cache folder where none is named).
  QueueRun(DownloadQueueOptions options, RecordingWindow& window) : display_(window, [] { return false; }) {
    if (options.tempFolder.empty()) options.tempFolder = tempFolder();
    queue_ = std::make_unique<DownloadQueue>(options, this);
    for (const DownloadRecord& r : queue_->snapshot()) display_.known(r);
  }
  ~QueueRun() override { queue_.reset(); }

  DownloadQueue& queue() { return *queue_; }

  // Hands the reports to the display until download `id` has ended
  // (finished, failed or cancelled); its last record, or nothing when the
  // deadline passed first.
  std::optional<DownloadRecord> waitEnd(std::int64_t id, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto it = ended_.find(id);
      if (it != ended_.end()) {
        const DownloadRecord r = it->second;
        ended_.erase(it);
        return r;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::deque<DownloadRecord> batch;
      {
        std::lock_guard lock(mutex_);
        batch.swap(reports_);
      }
      for (const DownloadRecord& r : batch) {
        display_.changed(r);
        if (r.phase == JobPhase::finished || r.phase == JobPhase::failed || r.phase == JobPhase::cancelled) {
          ended_[r.id] = r;
        } else {
          ended_.erase(r.id);  // going again (继续, 重新下载)
        }
      }
      if (batch.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void downloadChanged(const DownloadRecord& record) override {
    std::lock_guard lock(mutex_);
    reports_.push_back(record);
  }
  void downloadRemoved(std::int64_t) override {}

 private:
  DownloadDisplay display_;
  std::mutex mutex_;
  std::deque<DownloadRecord> reports_;
  std::map<std::int64_t, DownloadRecord> ended_;  // reported ended, not yet waited for
  std::unique_ptr<DownloadQueue> queue_;
};

// One download into `folder` under `fileName`, as the download window adds
// it; true when it ended (finished, failed or cancelled) within the deadline.
inline bool runDownload(const DownloadQueueOptions& options, RecordingWindow& window, const std::string& folder,
                        const std::string& fileName, const std::string& address, bool openAfter = false,
                        bool replace = false, std::chrono::seconds deadline = std::chrono::seconds(60)) {
  QueueRun run(options, window);
  const std::int64_t id = run.queue().add(address, folder, fileName, replace, openAfter);
  return run.waitEnd(id, deadline).has_value();
}

// The whole file ("" when it cannot be read).
inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when the file holds exactly the fake file host's first `size` bytes.
inline bool holdsFilePattern(const std::filesystem::path& path, std::int64_t size) {
  if (!std::filesystem::is_regular_file(path)) return false;
  const std::string bytes = readAll(path);
  if (static_cast<std::int64_t>(bytes.size()) != size) return false;
  for (std::int64_t i = 0; i < size; ++i) {
    if (bytes[static_cast<std::size_t>(i)] != fake::FakeSites::fileByte(i)) return false;
  }
  return true;
}

}  // namespace zumelo::test
