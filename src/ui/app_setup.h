#pragma once
// Builds the program's main window (and with it the session) on the window
// thread. Shared by the program and the window tests.
#include <QCoreApplication>

#include "core/session/session.h"

namespace zumelo {

class MainWindow;

// The session as the program runs it for its user: the download list in
// the data folder, the part files in the cache folder, the settings in the
// config folder; the finish's texts stay a second each, and progress comes
// as often as the status bar shows it.
SessionOptions userSessionOptions();

// Creates the main window over a session made with `options`, and installs
// the desktop's opener and the program's icon. Call after QApplication
// exists. The caller owns the window.
MainWindow* createMainWindow(SessionOptions options = userSessionOptions());

// Qt's own texts (message-box buttons, the folder chooser) in Chinese, as
// every text of the program is, whatever the system's language. Where
// Debian's translations are not installed they stay English. True when
// they were loaded.
bool installChineseTranslations(QCoreApplication& app);

}  // namespace zumelo
