#include "ui/app_setup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/opener.h"
#include "ui/main_window.h"
#include "ui/qt_event_pump.h"
#include "ui/qt_window_ops.h"

// The built-in resources of the ui library (a static library's resources
// are registered by hand, outside any namespace).
static void initUiResources() { Q_INIT_RESOURCE(ui); }

namespace zumelo {

bool installChineseTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

AppWindows createAppWindows() {
  // The icon is built in (the installed theme's, where there is one, wins),
  // so that the windows have it when run from the build tree too.
  initUiResources();
  QIcon bundled;
  for (const int size : {48, 128, 256}) bundled.addFile(QStringLiteral(":/icons/zumelo-%1.png").arg(size));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zumelo"), bundled));
  auto ops = std::make_shared<QtWindowOps>();
  auto ctx = std::make_shared<AppContext>();
  ctx->window = ops;
  ctx->downloadOptions = userQueueOptions();
  // The finish's texts stay a second each; progress as often as the
  // status bar showed it.
  ctx->downloadOptions.finishPause = std::chrono::milliseconds(1000);
  ctx->downloadOptions.progressEvery = std::chrono::milliseconds(500);
  ctx->pump = std::make_shared<QtEventPump>();
  auto* window = new MainWindow(ctx);
  ops->attach(window);
  // Addresses and files go to the desktop's opener as they are (see
  // opener.h); no URL class rewrites them on the way.
  setOpener(nullptr);
  return {ctx, window};
}

}  // namespace zumelo
