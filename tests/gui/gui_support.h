#pragma once
// Helpers for tests that drive the real widgets (offscreen platform).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ui/app_setup.h"

namespace zumelo::test {

// Runs the event loop until the condition holds or the deadline passes.
inline bool pumpUntil(const std::function<bool()>& condition, int deadlineMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Answers the next message box with `button` and records its texts.
struct MessageBoxAnswer {
  QString text;
  QString title;
  QStringList buttons;  // the buttons' texts, without their "&" marks
  bool seen = false;
};

inline void answerNextMessageBox(MessageBoxAnswer* answer, QMessageBox::StandardButton button = QMessageBox::Ok) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    answer->text = box->text();
    answer->title = box->windowTitle();
    for (QAbstractButton* b : box->buttons()) answer->buttons << b->text().remove('&');
    answer->buttons.sort();
    answer->seen = true;
    timer->stop();
    timer->deleteLater();
    if (QAbstractButton* b = box->button(button)) {
      b->click();
    } else {
      box->close();
    }
  });
  timer->start();
}

// Waits until the box answerNextMessageBox looks for has been answered:
// the program's boxes are shown without waiting for their answer.
inline bool answered(const MessageBoxAnswer& answer) {
  return pumpUntil([&] { return answer.seen; });
}

// The user's session as the window makes it (folders from the scratch home),
// with default settings that are kept nowhere.
inline SessionOptions testSessionOptions() {
  SessionOptions options = userSessionOptions();
  options.settingsPath.clear();
  options.settings = Settings{};
  return options;
}

}  // namespace zumelo::test
