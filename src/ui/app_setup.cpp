#include "ui/app_setup.h"

#include "platform/opener.h"
#include "ui/main_window.h"
#include "ui/qt_event_pump.h"
#include "ui/qt_window_ops.h"

namespace zumelo {

AppWindows createAppWindows() {
  auto ops = std::make_shared<QtWindowOps>();
  auto ctx = std::make_shared<AppContext>();
  ctx->window = ops;
  ctx->pump = std::make_shared<QtEventPump>();
  auto* window = new MainWindow(ctx);
  ops->attach(window);
  // Addresses and files go to the desktop's opener as they are (see
  // opener.h); no URL class rewrites them on the way.
  setOpener(nullptr);
  return {ctx, window};
}

}  // namespace zumelo
