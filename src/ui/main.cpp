// Zumelo: find, play and download music videos.
#include <unistd.h>
#include <QApplication>
#include <string>
#include <utility>

#include "app/temp_file.h"
#include "app/session.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"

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
  const std::string programDir = zumelo::specialFolders().program;
  [[maybe_unused]] const int entered = ::chdir(programDir.c_str());
  // One window per user: a start while the window runs brings that one to
  // the front, and ends.
  zumelo::SessionOptions options = zumelo::userSessionOptions();
  if (zumelo::Session::raiseOwnerWindow(options.listChannel)) return 0;
  zumelo::prepareCore();
  zumelo::removeAbandonedTempFiles();

  // Closing the window ends its session (every job stopped and joined,
  // downloads keeping their bytes and records) and then the event loop;
  // the program ends normally with nothing left running.
  zumelo::MainWindow* window = zumelo::createMainWindow(std::move(options));
  window->show();
  const int code = app.exec();
  delete window;
  return code;
}
