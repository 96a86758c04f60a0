#include "ui/app_setup.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "platform/opener.h"
#include "ui/main_window.h"
#include "ui/qt_event_pump.h"
#include "ui/qt_text.h"
#include "ui/qt_window_ops.h"

namespace zumelo {

AppWindows createAppWindows() {
  auto ops = std::make_shared<QtWindowOps>();
  auto ctx = std::make_shared<AppContext>();
  ctx->window = ops;
  ctx->pump = std::make_shared<QtEventPump>();
  auto* window = new MainWindow(ctx);
  ops->attach(window);
  // Addresses go to the desktop's handler for their scheme, files to the
  // handler for their type.
  setOpener([](const std::string& target) {
    const QString text = toQt(target);
    if (QFileInfo::exists(text)) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(text));
    } else {
      QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode));
    }
  });
  return {ctx, window};
}

}  // namespace zumelo
