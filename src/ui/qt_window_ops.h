#pragma once
// The core's MainWindowOps on the Qt main window.
//
// Any thread may call. On the window thread a call goes straight to the
// window. From another thread it is posted to the window thread, in call
// order; a call with a result waits for the window thread's answer (the
// window thread never waits on a worker, so this cannot deadlock). Once the
// window is gone, or the program is ending, calls do nothing and results are
// empty, so a worker still running at exit cannot touch a dead widget.
#include <QObject>
#include <QPointer>
#include <atomic>

#include "app/window_ops.h"
#include "ui/main_window.h"

namespace zumelo {

class QtWindowOps : public QObject, public MainWindowOps {
 public:
  QtWindowOps();
  void attach(MainWindow* window) { m_window = window; }
  // From now on nothing waits for the window thread any more.
  static void programEnding() { s_ending = true; }

  std::string keywordText() override;
  bool yinyuetaiSelected() override;
  bool iqiyiSelected() override;
  void setSearchButtonEnabled(bool enabled) override;
  void setKeywordBoxEnabled(bool enabled) override;
  void setResultListEnabled(bool enabled) override;
  void setStatusText(const std::string& text) override;
  void setProgress(int position) override;
  void setTimerPeriod(Timer timer, int milliseconds) override;
  int selectedRow() override;
  std::vector<int> selectedRows() override;
  ResultRow hitAt(int row) override;
  int rowCount() override;
  void clearRows() override;
  int appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) override;
  void setColumnTitle(int column, const std::string& title) override;
  void setProgressToolTip(const std::string& text) override;
  void showLoading() override;
  void closeLoading() override;
  void setLoadingNote(const std::string& note) override;
  void openDownloadWindow() override;
  BoxAnswer messageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) override;
  void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                     const std::string& why) override;

 private:
  template <class F>
  void post(F f);
  template <class R, class F>
  R ask(F f, R fallback);

  QPointer<MainWindow> m_window;
  static inline std::atomic<bool> s_ending{false};
};

}  // namespace zumelo
