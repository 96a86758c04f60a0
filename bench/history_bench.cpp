// The main window with the user's download history (HOME as the caller
// sets it): the time from the start until the window and its 下载列表 are up
// and the list is scrolled to its last row, and the process's peak resident
// memory then. One line: "MS PEAK_MB".
//   QT_QPA_PLATFORM=offscreen HOME=… build-bench/bench/zumelo_history_bench
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <cstdio>

#include "ui/app_setup.h"
#include "ui/download_list_window.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  using namespace zumelo;
  QElapsedTimer started;
  started.start();
  QApplication app(argc, argv);
  WindowProgram window = startWindowProgram(userSessionOptions());
  window->show();
  window->showDownloadList(true);
  QApplication::processEvents();
  QTableView* table = window->downloadList()->table();
  table->scrollToBottom();
  QApplication::processEvents();
  const double ms = static_cast<double>(started.nsecsElapsed()) / 1e6;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.1f %.1f %d\n", ms, static_cast<double>(usage.ru_maxrss) / 1024.0, table->model()->rowCount());
  window.reset();
  return 0;
}
