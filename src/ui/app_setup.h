#pragma once
// Builds the program's context and its main window on the window thread.
// Shared by the program and the window tests.
#include <QCoreApplication>
#include <memory>

#include "app/app_context.h"

namespace zumelo {

class MainWindow;

struct AppWindows {
  AppContextPtr ctx;
  MainWindow* mainWindow = nullptr;  // owned by the caller
};

// Creates the context (state, window operations, event pump) and the main
// window, and installs the desktop's opener and the program's icon. Call
// after QApplication exists.
AppWindows createAppWindows();

// Qt's own texts (message-box buttons, the folder chooser) in Chinese, as
// every text of the program is, whatever the system's language. Where
// Debian's translations are not installed they stay English. True when
// they were loaded.
bool installChineseTranslations(QCoreApplication& app);

}  // namespace zumelo
