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

}  // namespace zumelo::test
