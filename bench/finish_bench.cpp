// The finish of a large download in the real main window (offscreen): the
// finished temporary file is moved to a folder on another file system
// (/dev/shm, a tmpfs), which is a copy. How long the finish takes, how long
// the copy alone takes, and how late a 10 ms timer on the window thread runs
// meanwhile (the longest the window was blocked).
//   build-bench/bench/zumelo_finish_bench [MEGABYTES]   (default 1536)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/download_progress.h"
#include "app/temp_file.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
  using namespace zumelo;
  namespace fs = std::filesystem;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 1536;
  const fs::path home = fs::temp_directory_path() / "zumelo-finish-bench";
  const fs::path save = "/dev/shm/zumelo-finish-bench";
  fs::remove_all(home);
  fs::remove_all(save);
  fs::create_directories(home);
  fs::create_directories(save);
  setSpecialFolders({home.string() + "/", home.string() + "/", home.string() + "/", home.string() + "/",
                     home.string() + "/", (home / "cache").string() + "/"});

  {
    std::ofstream out(toNativePath(tempDownloadFilePath()), std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    for (long i = 0; i < megabytes; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  AppWindows windows = createAppWindows();
  windows.mainWindow->show();
  AppContext& ctx = *windows.ctx;
  ctx.state.setText(Text::saveFolder, save.string() + "/");
  ctx.state.setText(Text::downloadFileName, "big.mp4");

  // The first paint of the window (fonts, layout) is not the finish's.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);

  double worstLateMs = 0;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double late = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10;
    if (late > worstLateMs) worstLateMs = late;
    if (late > 20 && std::getenv("ZUMELO_BENCH_TRACE")) std::fprintf(stderr, "late %.1f ms\n", late);
    sinceTick.restart();
  });
  sinceTick.start();
  probe.start(10);
  QElapsedTimer finish;
  finish.start();
  finishDownload(ctx);  // as the main window's tick runs it
  const double finishMs = static_cast<double>(finish.nsecsElapsed()) / 1e6;
  probe.stop();

  const bool whole = fs::file_size(save / "big.mp4") == static_cast<std::uintmax_t>(megabytes) << 20;
  std::printf("| file | finish (two 1 s pauses included) | copy alone | worst lateness of a 10 ms timer | whole |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| %ld MB | %.0f ms | %.0f ms | %.1f ms | %s |\n", megabytes, finishMs, finishMs - 2000, worstLateMs,
              whole ? "yes" : "NO");
  delete windows.mainWindow;
  fs::remove_all(home);
  fs::remove_all(save);
  return whole ? 0 : 1;
}
