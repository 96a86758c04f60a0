#pragma once
// Where the program's small windows open.
#include <QWidget>
#include <functional>

namespace zumelo {

// `placed` moved (not resized) to lie inside `area` as far as it fits:
// its top-left corner wins where it is larger.
QRect keptInside(QRect placed, const QRect& area);

// What the window manager adds around `window` (title bar, borders): its
// own once it is shown, else as much as around `main`, which is.
QSize frameExtra(const QWidget& window, const QWidget* main);

// Moves `window` over the middle of `main`, kept inside the screen's
// available area (the screen less its panels).
void placeOver(QWidget& window, const QWidget& main);

// Calls `then` once, when `window` (about to be shown) is first exposed:
// by then the window manager has put its frame around it, and
// frameGeometry() is the frame the screen shows.
void whenFramed(QWidget& window, std::function<void()> then);

}  // namespace zumelo
