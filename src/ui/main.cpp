// Zumelo: find, play and download music videos.
#include <unistd.h>
#include <QApplication>
#include <cstdio>
#include <string>
#include <utility>

#include "core/downloads/temp_file.h"
#include "core/session/session.h"
#include "core/words/wording.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"

namespace {

// --help and --version, answered before any window (no display needed).
// -1: neither was asked.
int answerOptions(int argc, char* argv[]) {
  if (argc < 2) return -1;
  const std::string option = argv[1];
  if (option == "-V" || option == "--version") {
    std::printf("zumelo %s\n", ZUMELO_VERSION);
    return 0;
  }
  if (option != "-h" && option != "--help") return -1;
  if (zumelo::languageOfEnvironment() == zumelo::Language::english) {
    std::printf(
        "Usage: zumelo [OPTION]\n"
        "Find, play and download music videos: type a song or a singer, pick a video site,\n"
        "then play a hit with the desktop's player or download it.\n\n"
        "  -h, --help     print this help and exit\n"
        "  -V, --version  print the version and exit\n\n"
        "A second start brings the running window to the front. The download list\n"
        "($XDG_DATA_HOME/zumelo/downloads.db) is shared with zumelo-cli(1), which\n"
        "searches and downloads from a terminal; the settings are kept in\n"
        "$XDG_CONFIG_HOME/zumelo/settings.ini, site definitions are read from\n"
        "$XDG_DATA_HOME/zumelo/sites/.\n");
  } else {
    std::printf(
        "用法: zumelo [选项]\n"
        "搜索、播放和下载音乐视频：输入歌名或歌手，选择视频网站，\n"
        "用桌面的播放器播放结果，或者下载它。\n\n"
        "  -h, --help     显示帮助并退出\n"
        "  -V, --version  显示版本并退出\n\n"
        "再次启动会把正在运行的窗口带到前面。下载列表（$XDG_DATA_HOME/zumelo/downloads.db）\n"
        "与命令行 zumelo-cli(1) 共用；设置保存在 $XDG_CONFIG_HOME/zumelo/settings.ini，\n"
        "网站定义从 $XDG_DATA_HOME/zumelo/sites/ 读取。\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const int answered = answerOptions(argc, argv); answered >= 0) return answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zumelo"));
  // No display name: the platform would append it to every caption, and
  // the captions are the program's own texts ("新建下载窗口", "信息：").
  QApplication::setApplicationVersion(QStringLiteral(ZUMELO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("zumelo"));
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's close ends the program
  zumelo::installChineseTranslations(app);

  // Relative paths (only the folder file's fallback is one) resolve in the
  // program's directory; where it cannot be entered, in the starting one.
  const std::string programDir = zumelo::specialFolders().program;
  [[maybe_unused]] const int entered = ::chdir(programDir.c_str());
  // One window per user: a start while the window runs brings that one to
  // the front, and ends.
  zumelo::SessionOptions options = zumelo::userSessionOptions();
  if (zumelo::Session::raiseOwnerWindow(options.listChannel)) return 0;
  zumelo::prepareCore();
  zumelo::removeAbandonedTempFiles();

  // Closing the window ends its session (every job stopped and joined,
  // downloads keeping their bytes and records) and then the event loop;
  // the program ends normally with nothing left running.
  zumelo::WindowProgram program = zumelo::startWindowProgram(std::move(options));
  program->show();
  const int code = app.exec();
  program.reset();
  return code;
}
