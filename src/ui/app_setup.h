#pragma once
// Builds the program on the window thread: the session first, then the
// main window over it. Shared by the program and the window tests.
#include <QCoreApplication>
#include <memory>

#include "core/session/session.h"

namespace zumelo {

class MainWindow;
class WindowEvents;

// The session as the program runs it for its user: the download list in
// the data folder, the part files in the cache folder, the settings in the
// config folder; the finish's texts stay a second each, and progress comes
// as often as the status bar shows it.
SessionOptions userSessionOptions();

// The program's session and its main window, held as one: it is used as a
// pointer to the window. Letting it go (reset, or its end) closes the
// window, which ends the session, before the session and its events go.
class WindowProgram {
 public:
  WindowProgram();
  WindowProgram(WindowProgram&&) noexcept;
  WindowProgram& operator=(WindowProgram&&) noexcept;
  ~WindowProgram();

  MainWindow* get() const { return m_window.get(); }
  MainWindow* operator->() const { return m_window.get(); }
  MainWindow& operator*() const { return *m_window; }
  explicit operator bool() const { return m_window != nullptr; }
  Session& session() const { return *m_session; }
  void reset();

 private:
  friend WindowProgram startWindowProgram(SessionOptions options);
  // In the order they are made; they go in the reverse one.
  std::unique_ptr<WindowEvents> m_events;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<MainWindow> m_window;
};

// Builds the session with `options` (its events held for the window from
// its very start) and the main window over it, and installs the desktop's
// opener and the program's icon. Call after QApplication exists.
WindowProgram startWindowProgram(SessionOptions options = userSessionOptions());

// Qt's own texts (message-box buttons, the folder chooser) in Chinese, as
// every text of the program is, whatever the system's language. Where
// Debian's translations are not installed they stay English. True when
// they were loaded.
bool installChineseTranslations(QCoreApplication& app);

}  // namespace zumelo
