#pragma once
// What the main window shows of the download list: the status bar, its
// progress bar and tooltip follow the most recently started download, with
// the texts and arithmetic of a single download (preparing, percentages or
// megabytes, the move, opening, done, failed, cancelled); every failure is
// said in a message box; every download that ends is told to the desktop
// (a notification); where the file had to go elsewhere or under another
// name, a box says where.
//
// One thread: the front end hands it the session's download events on its
// own thread (the window thread), in the order the queue made them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "core/history/download_record.h"
#include "core/window/window_ops.h"

namespace zumelo {

class DownloadDisplay {
 public:
  using Clock = std::chrono::steady_clock;
  // `searchRunning` says whether a search owns the status bar now; `now`
  // is the clock the status bar's one-second period is measured by.
  // `tookStatus` is told before the display writes the status bar.
  DownloadDisplay(MainWindowOps& window, std::function<bool()> searchRunning,
                  std::function<Clock::time_point()> now = Clock::now, std::function<void()> tookStatus = {});

  // What the queue had when this run began: listed, shown nowhere.
  void known(const DownloadRecord& record);
  // A report of the queue.
  void changed(const DownloadRecord& record);
  void removed(std::int64_t id);

  // The download the status bar follows (0 none), and whether it runs:
  // the status bar's 取消下载 stops it.
  std::int64_t followed() const { return followed_; }
  bool followedRunning() const;

 private:
  void show(const DownloadRecord& r);
  void ended(const DownloadRecord& r);

  MainWindowOps& window_;
  std::function<bool()> searchRunning_;
  std::map<std::int64_t, JobPhase> phases_;  // the last phase seen of each
  std::int64_t followed_ = 0;
  std::function<Clock::time_point()> now_;
  std::function<void()> tookStatus_;
  // When the status pane last showed the followed download's progress:
  // it shows it again a second later at the earliest, as the window's
  // one-second measurement did.
  std::int64_t progressShownOf_ = 0;
  Clock::time_point progressShownAt_{};
};

}  // namespace zumelo
