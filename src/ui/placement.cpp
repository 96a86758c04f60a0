/*
 * Helpers for placing top-level windows. keptInside moves a rectangle into an area, frameExtra
 * gives the size of a window's frame, and placeOver uses both to centre a window over the main
 * window on the main window's screen. whenFramed runs a callback once, on the first expose of the
 * window's native window.
 */
#include "ui/placement.h"

#include <algorithm>

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace zumelo {

// The rectangle is moved, never resized. Right and bottom are clamped first, so one wider than the
// area ends at its left edge: area 0–99 with width 150 gives left 0 and right 149.
QRect keptInside(QRect placed, const QRect& area) {
  placed.moveRight(std::min(placed.right(), area.right()));
  placed.moveBottom(std::min(placed.bottom(), area.bottom()));
  placed.moveLeft(std::max(placed.left(), area.left()));
  placed.moveTop(std::max(placed.top(), area.top()));
  return placed;
}

QSize frameExtra(const QWidget& window, const QWidget* main) {
  const QSize own = window.frameGeometry().size() - window.size();
  // A window that has not been shown may report no frame (an empty size), so the main window's
  // frame margins are used instead.
  if (window.isVisible() || !main || !own.isEmpty()) return own;
  return main->frameGeometry().size() - main->size();
}

void placeOver(QWidget& window, const QWidget& main) {
  // adjustSize runs first, so the size being centred is the laid-out one.
  window.adjustSize();
  QRect placed(window.pos(), window.size() + frameExtra(window, &main));
  placed.moveCenter(main.frameGeometry().center());
  if (const QScreen* screen = main.screen()) placed = keptInside(placed, screen->availableGeometry());
  window.move(placed.topLeft());
}

namespace {

class FramedWatch : public QObject {
 public:
  FramedWatch(QWidget& window, std::function<void()> then)
      : QObject(&window), window_(&window), then_(std::move(then)) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    // The window_ check covers a window destroyed before its expose, and only an expose that
    // leaves it exposed counts.
    if (e->type() == QEvent::Expose && window_ && window_->windowHandle() == watched &&
        window_->windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      // The watch removes itself before calling then_, so the callback runs at most once.
      deleteLater();
      then_();
    }
    // The event always passes on.
    return false;
  }

 private:
  QPointer<QWidget> window_;
  std::function<void()> then_;
};

}  // namespace

void whenFramed(QWidget& window, std::function<void()> then) {
  // winId creates the native window, so windowHandle is not null.
  window.winId();  // its native window, to be watched from before the show
  QWindow* handle = window.windowHandle();
  // Without a handle, then is never called.
  if (!handle) return;
  handle->installEventFilter(new FramedWatch(window, std::move(then)));
}

}  // namespace zumelo
