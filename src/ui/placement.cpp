#include "ui/placement.h"

#include <algorithm>

#include <QScreen>

namespace zumelo {

QRect keptInside(QRect placed, const QRect& area) {
  placed.moveRight(std::min(placed.right(), area.right()));
  placed.moveBottom(std::min(placed.bottom(), area.bottom()));
  placed.moveLeft(std::max(placed.left(), area.left()));
  placed.moveTop(std::max(placed.top(), area.top()));
  return placed;
}

QSize frameExtra(const QWidget& window, const QWidget* main) {
  const QSize own = window.frameGeometry().size() - window.size();
  if (window.isVisible() || !main || !own.isEmpty()) return own;
  return main->frameGeometry().size() - main->size();
}

void placeOver(QWidget& window, const QWidget& main) {
  window.adjustSize();
  QRect placed(window.pos(), window.size() + frameExtra(window, &main));
  placed.moveCenter(main.frameGeometry().center());
  if (const QScreen* screen = main.screen()) placed = keptInside(placed, screen->availableGeometry());
  window.move(placed.topLeft());
}

}  // namespace zumelo
