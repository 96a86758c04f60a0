#pragma once
// Where the program's small windows open.
#include <QWidget>

namespace zumelo {

// Moves `window` over the middle of `main`, kept inside the screen's
// available area (the screen less its panels).
void placeOver(QWidget& window, const QWidget& main);

}  // namespace zumelo
