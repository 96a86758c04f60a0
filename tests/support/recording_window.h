#pragma once
// A main window without a window: records every display operation in order
// and keeps the state a real window would (rows, texts, bar, timers), so the
// core's displays can be checked directly. Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/window/window_ops.h"

namespace zumelo::test {

class RecordingWindow : public MainWindowOps {
 public:
  void setSearchButtonEnabled(bool e) override;
  void setStatusText(const std::string& t) override;
  void setProgress(int position) override;
  int progress();  // the position the bar keeps
  void setTimerPeriod(Timer timer, int ms) override;
  void clearRows() override;
  void insertRows(std::size_t at, std::span<const ResultRow> rows) override;
  void setProgressToolTip(const std::string& text) override;
  void showMessage(const std::string& text, const std::string& title, BoxIcon icon) override;
  // Logged as "ended:finished:PATH" or "ended:failed:NAME".
  void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                     const std::string& why) override;

  // Observations.
  std::vector<std::string> log() const;          // "what:value" in call order
  std::vector<std::string> statusTexts() const;  // every status text set
  std::string status() const;
  std::string toolTip() const;
  int timerPeriod(Timer t) const;
  bool searchButtonEnabled() const;
  std::vector<std::vector<std::string>> rows() const;
  struct Box {
    std::string text, title;
    BoxIcon icon;
  };
  std::vector<Box> boxes() const;

 private:
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  void record(const std::string& what, const std::string& value);

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> statuses_;
  std::string status_;
  int progress_ = 0;
  std::map<Timer, int> timers_;
  bool searchButton_ = true;
  std::vector<std::vector<std::string>> rows_;
  std::vector<Box> boxes_;
  std::string toolTip_;
};

}  // namespace zumelo::test
