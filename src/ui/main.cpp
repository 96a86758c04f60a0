// Zumelo: find, play and download music videos.
#include <unistd.h>
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/temp_file.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "text/codepage.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/qt_window_ops.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zumelo"));
  // No display name: the platform would append it to every caption, and
  // the captions are the program's own texts ("新建下载窗口", "信息：").
  QApplication::setApplicationVersion(QStringLiteral(ZUMELO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("zumelo"));
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's close ends the program
  zumelo::installChineseTranslations(app);

  // Relative paths (only the folder file's fallback is one) resolve in the
  // program's directory; where it cannot be entered, in the starting one.
  const std::string programDir = zumelo::gbkToUtf8(zumelo::specialFolders().program);
  [[maybe_unused]] const int entered = ::chdir(programDir.c_str());
  zumelo::ensureCurlReady();
  zumelo::removeAbandonedTempFiles();

  zumelo::AppWindows windows = zumelo::createAppWindows();
  // End of program, once the main window has stopped and joined the
  // downloads (their bytes and records kept). A search still under way is
  // told to stop and given a second; then the program ends normally. Only
  // where a worker would still outlive the window (a request that does not
  // give up, or a resolution the window is waiting in) does the process end
  // at once, without tearing down what that worker holds.
  const auto endProgram = [ctx = windows.ctx] {
    zumelo::QtWindowOps::programEnding();
    if (ctx->search) ctx->search->replace();
    for (int i = 0; i < 100 && zumelo::detachedRunning() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctx->state.releaseAppState();
    if (zumelo::detachedRunning() > 0 || QThread::currentThread()->loopLevel() > 1) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  };
  windows.mainWindow->setProgramEnd(endProgram);
  windows.mainWindow->show();
  const int code = app.exec();
  delete windows.mainWindow;
  return code;
}
