/*
 * Carries the core's window calls onto the Qt main window from any thread. `post` handles calls
 * without a result and `ask` those with one. On this object's own thread both run the call at
 * once. From any other thread they queue it to that thread through this QtWindowOps object,
 * holding the window only by a QPointer, so a window destroyed in the meantime turns the call into
 * nothing or into the fallback.
 */
#include "ui/qt_window_ops.h"

#include <QThread>

namespace zumelo {

QtWindowOps::QtWindowOps() = default;

template <class F>
void QtWindowOps::post(F f) {
  // On this object's own thread the call runs now, on the caller's stack, with nothing queued.
  if (QThread::currentThread() == thread()) {
    if (m_window) f(*m_window);
    return;
  }
  // The QPointer is copied here so the queued lambda can check, when it finally runs, whether the
  // window still exists; `f` is moved in because the caller does not wait and its locals may be
  // gone by then.
  QPointer<MainWindow> window = m_window;
  QMetaObject::invokeMethod(
      this,
      [window, f = std::move(f)] {
        if (window) f(*window);
      },
      Qt::QueuedConnection);
}

template <class R, class F>
R QtWindowOps::ask(F f, R fallback) {
  // A blocking queued call made from the object's own thread would wait on its own event loop
  // forever, so the call runs directly.
  if (QThread::currentThread() == thread()) return m_window ? f(*m_window) : fallback;
  // After programEnding() the window thread may no longer run its loop, and a blocking call could
  // then hang; the fallback is returned at once.
  if (s_ending) return fallback;
  R result = fallback;
  QPointer<MainWindow> window = m_window;
  // BlockingQueuedConnection keeps the caller parked until the lambda has run, which is why
  // `result` and `f` can be captured by reference. If the window is gone by then, `result` keeps
  // the fallback: rowCount() from a worker after the window closes returns 0.
  QMetaObject::invokeMethod(
      this,
      [&result, window, &f] {
        if (window) result = f(*window);
      },
      Qt::BlockingQueuedConnection);
  return result;
}

std::string QtWindowOps::keywordText() {
  return ask([](MainWindow& w) { return w.keywordText(); }, std::string());
}
bool QtWindowOps::yinyuetaiSelected() {
  return ask([](MainWindow& w) { return w.yinyuetaiSelected(); }, false);
}
bool QtWindowOps::iqiyiSelected() {
  return ask([](MainWindow& w) { return w.iqiyiSelected(); }, false);
}
void QtWindowOps::setSearchButtonEnabled(bool enabled) {
  post([enabled](MainWindow& w) { w.setSearchButtonEnabled(enabled); });
}
void QtWindowOps::setKeywordBoxEnabled(bool enabled) {
  post([enabled](MainWindow& w) { w.setKeywordBoxEnabled(enabled); });
}
void QtWindowOps::setResultListEnabled(bool enabled) {
  post([enabled](MainWindow& w) { w.setResultListEnabled(enabled); });
}
// `text` is captured by value because post() does not wait for the window thread.
void QtWindowOps::setStatusText(const std::string& text) {
  post([text](MainWindow& w) { w.setStatusText(text); });
}
void QtWindowOps::setProgress(int position) {
  post([position](MainWindow& w) { w.setProgress(position); });
}
void QtWindowOps::setTimerPeriod(Timer timer, int milliseconds) {
  post([timer, milliseconds](MainWindow& w) { w.setTimerPeriod(timer, milliseconds); });
}
int QtWindowOps::selectedRow() {
  return ask([](MainWindow& w) { return w.selectedRow(); }, -1);
}
std::vector<int> QtWindowOps::selectedRows() {
  return ask([](MainWindow& w) { return w.selectedRows(); }, std::vector<int>{});
}
ResultRow QtWindowOps::hitAt(int row) {
  return ask([row](MainWindow& w) { return w.hitAt(row); }, ResultRow());
}
int QtWindowOps::rowCount() {
  return ask([](MainWindow& w) { return w.rowCount(); }, 0);
}
void QtWindowOps::clearRows() {
  post([](MainWindow& w) { w.clearRows(); });
}
// stillCurrent() is evaluated on the window thread just before appending; when it is false there,
// nothing is appended and 0 comes back, the same as when the window is gone.
int QtWindowOps::appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) {
  // The caller waits, so the rows and the check are borrowed, not copied.
  return ask([rows, &stillCurrent](MainWindow& w) { return stillCurrent() ? w.appendRows(rows) : 0; }, 0);
}
void QtWindowOps::setColumnTitle(int column, const std::string& title) {
  post([column, title](MainWindow& w) { w.setColumnTitle(column, title); });
}
void QtWindowOps::setProgressToolTip(const std::string& text) {
  post([text](MainWindow& w) { w.setProgressToolTip(text); });
}
void QtWindowOps::showLoading() {
  post([](MainWindow& w) { w.showLoading(); });
}
void QtWindowOps::closeLoading() {
  post([](MainWindow& w) { w.closeLoading(); });
}
void QtWindowOps::setLoadingNote(const std::string& note) {
  post([note](MainWindow& w) { w.setLoadingNote(note); });
}
void QtWindowOps::openDownloadWindow() {
  post([](MainWindow& w) { w.openDownloadWindow(); });
}
// When no window can answer (it is gone, or the program is ending), the caller gets BoxAnswer::ok
// and goes on as if the box had been acknowledged.
BoxAnswer QtWindowOps::messageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons) {
  return ask([text, title, icon, buttons](MainWindow& w) { return w.messageBox(text, title, icon, buttons); },
             BoxAnswer::ok);
}

void QtWindowOps::downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                                const std::string& why) {
  post([fileName, path, finished, why](MainWindow& w) { w.downloadEnded(fileName, path, finished, why); });
}

}  // namespace zumelo
