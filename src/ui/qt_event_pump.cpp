#include "ui/qt_event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

namespace zumelo {

void QtEventPump::pumpFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // A timer may fire a little early; wait again for what is left.
  for (auto left = duration; left.count() > 0;) {
    QEventLoop loop;
    QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  }
}

void QtEventPump::pumpIfInputPending() { QCoreApplication::processEvents(); }

void QtEventPump::runWhilePumping(const std::function<void()>& work) {
  QEventLoop loop;
  std::atomic<bool> done{false};
  // The worker posts the quit; it is delivered inside exec(), even when the
  // work ends before exec() has started. A loop ended early (the application
  // quitting) is entered again: the work refers to the caller's frame, so the
  // caller may not go on before it has finished.
  std::thread worker([&work, &loop, &done] {
    work();
    done = true;
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  while (!done.load()) loop.exec();
  worker.join();
}

}  // namespace zumelo
