// Zumelo: find, play and download music videos.
#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/temp_file.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"
#include "ui/qt_window_ops.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zumelo"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zumelo"));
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
  // End of program: the main window has stopped and joined the downloads
  // (their bytes and records kept); release the state's texts once, then
  // end the process at once. Search and resolution workers are not waited
  // for; nothing they hold is torn down under them.
  const auto endProgram = [ctx = windows.ctx](int code) {
    zumelo::QtWindowOps::programEnding();
    ctx->state.releaseAppState();
    std::fflush(nullptr);
    std::_Exit(code);
  };
  windows.mainWindow->setProgramEnd([endProgram] { endProgram(0); });
  windows.mainWindow->show();
  endProgram(app.exec());
}
