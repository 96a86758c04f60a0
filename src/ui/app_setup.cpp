#include "ui/app_setup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/opener.h"
#include "ui/main_window.h"
#include "ui/window_events.h"

// The built-in resources of the ui library (a static library's resources
// are registered by hand, outside any namespace).
static void initUiResources() { Q_INIT_RESOURCE(ui); }

namespace zumelo {

bool installChineseTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

SessionOptions userSessionOptions() {
  SessionOptions options;
  options.downloads = userQueueOptions();
  options.downloads.finishPause = std::chrono::milliseconds(1000);
  options.downloads.progressEvery = std::chrono::milliseconds(500);
  options.settingsPath = settingsPath();
  // One list for every front end: the window serves it, or drives the
  // list of the command line that holds it.
  options.listChannel = listChannelPath(options.downloads.databasePath);
  return options;
}

WindowProgram::WindowProgram() = default;
WindowProgram::WindowProgram(WindowProgram&&) noexcept = default;
WindowProgram::~WindowProgram() { reset(); }

WindowProgram& WindowProgram::operator=(WindowProgram&& other) noexcept {
  reset();
  m_events = std::move(other.m_events);
  m_session = std::move(other.m_session);
  m_window = std::move(other.m_window);
  return *this;
}

void WindowProgram::reset() {
  m_window.reset();
  m_session.reset();
  m_events.reset();
}

WindowProgram startWindowProgram(SessionOptions options) {
  // The icon is built in (the installed theme's, where there is one, wins),
  // so that the windows have it when run from the build tree too.
  initUiResources();
  QIcon bundled;
  for (const int size : {48, 128, 256}) bundled.addFile(QStringLiteral(":/icons/zumelo-%1.png").arg(size));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zumelo"), bundled));
  // Addresses and files go to the desktop's opener as they are (see
  // opener.h); no URL class rewrites them on the way.
  setOpener(nullptr);
  WindowProgram program;
  program.m_events = std::make_unique<WindowEvents>();
  program.m_session =
      std::make_unique<Session>(std::move(options), std::vector<SessionListener*>{program.m_events.get()});
  program.m_window = std::make_unique<MainWindow>(*program.m_session, *program.m_events);
  return program;
}

}  // namespace zumelo
