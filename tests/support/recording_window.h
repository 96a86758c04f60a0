#pragma once
// A main window without a window: records every operation in order and keeps
// the state a real window would (rows, texts, bar, timers), so commands,
// workers and ticks can be checked directly. Thread-safe like the real one.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/window_ops.h"

namespace zumelo::test {

class RecordingWindow : public MainWindowOps {
 public:
  // Settings the tests control.
  std::string keyword;
  bool yinyuetai = true;
  bool iqiyi = false;
  int selected = -1;
  std::vector<int> selectedMany;  // several selected rows (then `selected` is not asked)
  BoxAnswer answer = BoxAnswer::ok;  // what every message box answers

  std::string keywordText() override {
    auto l = lock();
    return keyword;
  }
  bool yinyuetaiSelected() override { return yinyuetai; }
  bool iqiyiSelected() override { return iqiyi; }

  void setSearchButtonEnabled(bool e) override {
    record("searchButton", e ? "on" : "off");
    set(searchButton_, e);
  }
  void setKeywordBoxEnabled(bool e) override {
    record("keywordBox", e ? "on" : "off");
    set(keywordBox_, e);
  }
  void setResultListEnabled(bool e) override {
    record("resultList", e ? "on" : "off");
    set(resultList_, e);
  }

  void setStatusText(const std::string& t) override;
  void setProgress(int position) override;
  int progress();  // the position the bar keeps
  void setTimerPeriod(Timer timer, int ms) override;

  int selectedRow() override;
  std::vector<int> selectedRows() override {
    auto l = lock();
    if (!selectedMany.empty()) return selectedMany;
    return selected < 0 ? std::vector<int>{} : std::vector<int>{selected};
  }
  ResultRow hitAt(int row) override;
  std::string cellText(int row, int column);  // "" for a missing row
  int rowCount() override;
  void clearRows() override;
  int appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) override;
  // For setting up a list by hand.
  int insertRow();
  void setCellText(int row, int column, const std::string& text);
  void setColumnTitle(int column, const std::string& title) override;

  void setProgressToolTip(const std::string& text) override {
    auto l = lock();
    toolTip_ = text;
  }
  std::string toolTip() const {
    auto l = lock();
    return toolTip_;
  }
  void showLoading() override { record("loading", "show"); }
  void closeLoading() override { record("loading", "close"); }
  void setLoadingNote(const std::string& note) override { record("loadingNote", note); }
  void openDownloadWindow() override { record("downloadWindow", "open"); }
  BoxAnswer messageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) override;
  // Logged as "ended:finished:PATH" or "ended:failed:NAME".
  void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                     const std::string& why) override {
    (void)why;
    record("ended", finished ? "finished:" + path : "failed:" + fileName);
  }

  // Observations.
  std::vector<std::string> log() const;          // "what:value" in call order
  std::vector<std::string> statusTexts() const;  // every status text set
  std::string status() const;
  int timerPeriod(Timer t) const;
  bool searchButtonEnabled() const;
  // A search has reached one of its endings: the button is back and the
  // ending's status text, which a worker sets last, is in place.
  bool searchEnded() const;
  bool keywordBoxEnabled() const;
  bool resultListEnabled() const;
  std::vector<std::vector<std::string>> rows() const;
  struct Box {
    std::string text, title;
    BoxIcon icon;
    BoxButtons buttons;
  };
  std::vector<Box> boxes() const;

 private:
  std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  void record(const std::string& what, const std::string& value);
  void set(bool& field, bool value);

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> statuses_;
  std::string status_;
  int progress_ = 0;
  std::map<Timer, int> timers_;
  bool searchButton_ = true, keywordBox_ = true, resultList_ = true;
  std::vector<std::vector<std::string>> rows_;
  std::map<int, std::string> columnTitles_;
  std::vector<Box> boxes_;
  std::string toolTip_;
};

}  // namespace zumelo::test
