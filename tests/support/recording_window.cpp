/*
 * Each display operation locks the one mutex, appends a "what:value" entry to the call log and
 * updates the state a real window would keep. The getters lock the same mutex through lock() and
 * return copies, so tests can read while other threads still draw.
 */
#include "recording_window.h"

#include <algorithm>

namespace zumelo::test {

void RecordingWindow::record(const std::string& what, const std::string& value) {
  std::lock_guard l(mutex_);
  log_.push_back(what + ":" + value);
}

void RecordingWindow::setSearchButtonEnabled(bool e) {
  std::lock_guard l(mutex_);
  log_.push_back(std::string("searchButton:") + (e ? "on" : "off"));
  searchButton_ = e;
}

void RecordingWindow::setStatusText(const std::string& t) {
  std::lock_guard l(mutex_);
  log_.push_back("status:" + t);
  statuses_.push_back(t);
  status_ = t;
}

void RecordingWindow::setProgress(int position) {
  std::lock_guard l(mutex_);
  // The log holds the clamped value: a position of -5 is kept and logged as 0, and any position
  // above kMaxBarPosition as that maximum.
  progress_ = std::clamp(position, 0, kMaxBarPosition);
  log_.push_back("progress:" + std::to_string(progress_));
}

int RecordingWindow::progress() {
  std::lock_guard l(mutex_);
  return progress_;
}

void RecordingWindow::setTimerPeriod(Timer timer, int ms) {
  std::lock_guard l(mutex_);
  log_.push_back("timer" + std::to_string(static_cast<int>(timer)) + ":" + std::to_string(ms));
  timers_[timer] = ms;
}

void RecordingWindow::clearRows() {
  std::lock_guard l(mutex_);
  log_.push_back("clearRows:");
  rows_.clear();
}

void RecordingWindow::insertRows(std::size_t at, std::span<const ResultRow> rows) {
  std::lock_guard l(mutex_);
  // An insert past the end appends. The first column is then renumbered from 1 across all rows, so
  // one row inserted at 0 before two rows leaves them numbered 1, 2 and 3, with the new row first.
  at = std::min(at, rows_.size());
  for (const ResultRow& r : rows) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at++), {"", r.title, r.detail, r.pageAddress, r.source});
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i][0] = std::to_string(i + 1);
}

void RecordingWindow::setProgressToolTip(const std::string& text) {
  std::lock_guard l(mutex_);
  // Unlike the other operations, the tooltip is kept without a log entry.
  toolTip_ = text;
}

void RecordingWindow::showMessage(const std::string& text, const std::string& title, BoxIcon icon) {
  std::lock_guard l(mutex_);
  log_.push_back("box:" + text);
  boxes_.push_back(Box{text, title, icon});
}

void RecordingWindow::downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                                    const std::string&) {
  // record takes the lock itself, so this method must not hold it; the reason text is not kept.
  record("ended", finished ? "finished:" + path : "failed:" + fileName);
}

std::vector<std::string> RecordingWindow::log() const {
  auto l = lock();
  return log_;
}
std::vector<std::string> RecordingWindow::statusTexts() const {
  auto l = lock();
  return statuses_;
}
std::string RecordingWindow::status() const {
  auto l = lock();
  return status_;
}
std::string RecordingWindow::toolTip() const {
  auto l = lock();
  return toolTip_;
}
int RecordingWindow::timerPeriod(Timer t) const {
  auto l = lock();
  auto it = timers_.find(t);
  // A timer that was never set reads as period 0.
  return it == timers_.end() ? 0 : it->second;
}
bool RecordingWindow::searchButtonEnabled() const {
  auto l = lock();
  return searchButton_;
}
std::vector<std::vector<std::string>> RecordingWindow::rows() const {
  auto l = lock();
  return rows_;
}
std::vector<RecordingWindow::Box> RecordingWindow::boxes() const {
  auto l = lock();
  return boxes_;
}

}  // namespace zumelo::test
