#include "recording_window.h"

#include <algorithm>

#include "app/texts.h"

namespace zumelo::test {

void RecordingWindow::record(const std::string& what, const std::string& value) {
  std::lock_guard l(mutex_);
  log_.push_back(what + ":" + value);
}

void RecordingWindow::set(bool& field, bool value) {
  std::lock_guard l(mutex_);
  field = value;
}

void RecordingWindow::setStatusText(const std::string& t) {
  std::lock_guard l(mutex_);
  log_.push_back("status:" + t);
  statuses_.push_back(t);
  status_ = t;
}

void RecordingWindow::setProgress(int position) {
  std::lock_guard l(mutex_);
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

int RecordingWindow::selectedRow() {
  std::lock_guard l(mutex_);
  return selected;
}

std::string RecordingWindow::cellText(int row, int column) {
  std::lock_guard l(mutex_);
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= 5) return "";
  return rows_[row][column];
}

ResultRow RecordingWindow::hitAt(int row) {
  const auto cell = [&](Column column) { return cellText(row, static_cast<int>(column)); };
  return {cell(Column::rowNumber), cell(Column::title), cell(Column::detail), cell(Column::pageAddress),
          cell(Column::source)};
}

int RecordingWindow::rowCount() {
  std::lock_guard l(mutex_);
  return static_cast<int>(rows_.size());
}

void RecordingWindow::clearRows() {
  std::lock_guard l(mutex_);
  log_.push_back("clearRows:");
  rows_.clear();
}

int RecordingWindow::appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) {
  std::lock_guard l(mutex_);
  if (!stillCurrent()) return 0;
  for (const ResultRow& r : rows) {
    rows_.push_back({std::to_string(rows_.size() + 1), r.title, r.detail, r.pageAddress, r.source});
  }
  return static_cast<int>(rows.size());
}

int RecordingWindow::insertRow() {
  std::lock_guard l(mutex_);
  rows_.emplace_back(5);
  return static_cast<int>(rows_.size()) - 1;
}

void RecordingWindow::setCellText(int row, int column, const std::string& text) {
  std::lock_guard l(mutex_);
  if (row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 && column < 5) rows_[row][column] = text;
}

void RecordingWindow::setColumnTitle(int column, const std::string& title) {
  std::lock_guard l(mutex_);
  columnTitles_[column] = title;
}

BoxAnswer RecordingWindow::messageBox(const std::string& text, const std::string& title, BoxIcon icon,
                                      BoxButtons buttons) {
  std::lock_guard l(mutex_);
  log_.push_back("box:" + text);
  boxes_.push_back(Box{text, title, icon, buttons});
  return answer;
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
int RecordingWindow::timerPeriod(Timer t) const {
  auto l = lock();
  auto it = timers_.find(t);
  return it == timers_.end() ? 0 : it->second;
}
bool RecordingWindow::searchButtonEnabled() const {
  auto l = lock();
  return searchButton_;
}
bool RecordingWindow::keywordBoxEnabled() const {
  auto l = lock();
  return keywordBox_;
}
bool RecordingWindow::resultListEnabled() const {
  auto l = lock();
  return resultList_;
}
bool RecordingWindow::searchEnded() const {
  auto l = lock();
  const Texts& t = texts();
  return searchButton_ &&
         (status_.rfind(t.statusDonePrefix, 0) == 0 || status_ == t.statusNoResult || status_ == t.statusFailed);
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
