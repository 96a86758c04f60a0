#pragma once
// Builds the program's context and its main window on the window thread.
// Shared by the program and the window tests.
#include <memory>

#include "app/app_context.h"

namespace zumelo {

class MainWindow;

struct AppWindows {
  AppContextPtr ctx;
  MainWindow* mainWindow = nullptr;  // owned by the caller
};

// Creates the context (state, window operations, event pump) and the main
// window, and installs the desktop's opener. Call after QApplication exists.
AppWindows createAppWindows();

}  // namespace zumelo
