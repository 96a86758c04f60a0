// The download list in the real main window (offscreen), with the
// program's own queue settings:
// - a history of 10 000 finished downloads: how long the main window takes
//   to come up with it, and how long the 下载列表 window takes to open;
// - three large files at once against the same three one after another:
//   the transfers' time (at once: until the last ends; one after another:
//   their sum), the wall time until all are in place (each finish includes
//   the program's two 1 s pauses), the longest the window thread spent on
//   one event (its own CPU time, and wall time), and how late a 10 ms timer
//   on the window thread runs (which also counts waiting for a core);
// - the process's peak resident memory at the end (all of it: window,
//   history and transfers).
// Rounds alternate: at once, one after another, at once, one after another.
//   build-bench/bench/zumelo_downloads_bench URL1 URL2 URL3
// The files go to a folder in /dev/shm (a tmpfs), so that the disk does not
// set the pace.
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/session/session.h"
#include "core/history/download_store.h"
#include "core/downloads/temp_file.h"
#include "platform/folders.h"
#include "ui/app_setup.h"
#include "ui/download_list_model.h"
#include "ui/main_window.h"

namespace {
using namespace zumelo;
namespace fs = std::filesystem;

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The application, timing each event the window thread handles (outermost
// delivery only): the longest the thread was busy at a stretch, as CPU time
// of the thread and as wall time.
class TimedApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    if (m_depth++ > 0) {
      const bool handled = QApplication::notify(receiver, e);
      --m_depth;
      return handled;
    }
    const double cpu = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    const int type = e->type();
    const char* what = receiver->metaObject()->className();
    const bool handled = QApplication::notify(receiver, e);
    --m_depth;
    const double cpuMs = threadCpuMs() - cpu;
    const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    if (cpuMs > worstCpuMs) worstCpuMs = cpuMs;
    if (wallMs > worstWallMs) worstWallMs = wallMs;
    if (wallMs > 20 && std::getenv("ZUMELO_BENCH_TRACE")) {
      std::fprintf(stderr, "event %d to %s: %.1f ms wall, %.1f ms cpu\n", type, what, wallMs, cpuMs);
    }
    return handled;
  }
  double worstCpuMs = 0, worstWallMs = 0;

 private:
  int m_depth = 0;
};

// Runs the event loop until `done` holds, probing the window thread with a
// 10 ms timer; the worst lateness seen.
double runUntil(const std::function<bool()>& done) {
  double worstLateMs = 0;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double late = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10;
    worstLateMs = std::max(worstLateMs, late);
    if (late > 20 && std::getenv("ZUMELO_BENCH_TRACE")) std::fprintf(stderr, "late %.1f ms\n", late);
    sinceTick.restart();
  });
  sinceTick.start();
  probe.start(10);
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  return worstLateMs;
}

// Whether every download of `ids` is transferred (or in place), as the
// list window's model has it (a look that copies nothing).
bool allIn(const DownloadListModel& model, const std::vector<std::int64_t>& ids, bool placed) {
  for (const std::int64_t id : ids) {
    const DownloadRecord* r = model.at(model.rowOf(id));
    if (!r) return false;
    if (r->phase == JobPhase::failed || r->phase == JobPhase::cancelled) {
      std::fprintf(stderr, "download %lld failed\n", static_cast<long long>(id));
      std::exit(1);
    }
    if (placed ? r->phase != JobPhase::finished : (r->phase != JobPhase::placing && r->phase != JobPhase::finished)) {
      return false;
    }
  }
  return true;
}

struct Round {
  double transferredMs = 0, placedMs = 0, worstLateMs = 0, worstCpuMs = 0, worstWallMs = 0;
};

Round downloadAll(TimedApp& app, Session& queue, const DownloadListModel& model, const std::vector<std::string>& urls, const std::string& folder,
                  bool atOnce, int round) {
  Round r;
  app.worstCpuMs = app.worstWallMs = 0;
  QElapsedTimer clock;
  clock.start();
  std::vector<std::int64_t> ids;
  // At once: until the last transfer ends; one after another: the sum of
  // the three transfers.
  double transferred = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i) + ".bin";
    QElapsedTimer one;
    one.start();
    ids.push_back(queue.addDownload({.address = urls[i], .folder = folder, .fileName = name}));
    if (atOnce && i + 1 < urls.size()) continue;
    bool seen = false;
    r.worstLateMs = std::max(r.worstLateMs, runUntil([&] {
      if (!seen && allIn(model, ids, false)) {
        seen = true;
        transferred += static_cast<double>((atOnce ? clock : one).nsecsElapsed()) / 1e6;
      }
      return allIn(model, ids, true);
    }));
  }
  r.transferredMs = transferred;
  r.placedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  r.worstCpuMs = app.worstCpuMs;
  r.worstWallMs = app.worstWallMs;
  return r;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApp app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL1 URL2 URL3\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> urls = {argv[1], argv[2], argv[3]};
  const fs::path home = "/dev/shm/zumelo-downloads-bench";
  fs::remove_all(home);
  fs::create_directories(home / "save");
  const std::string h = home.string() + "/";
  setSpecialFolders({h, h, h, h + "data/", h, h + "cache/"});

  // A history of 10 000 finished downloads (ZUMELO_BENCH_HISTORY=N for another size).
  const int historySize = std::getenv("ZUMELO_BENCH_HISTORY") ? std::atoi(std::getenv("ZUMELO_BENCH_HISTORY")) : 10000;
  {
    DownloadStore store(historyDatabasePath());
    DownloadRecord r;
    r.folder = h + "save/";
    r.phase = JobPhase::finished;
    r.total = r.bytes = 217149;
    std::vector<DownloadStore::Change> rows;
    for (int i = 1; i <= historySize; ++i) {
      r.id = i;
      r.fileName = "history " + std::to_string(i) + ".mp4";
      r.address = "http://example.test/" + std::to_string(i) + ".mp4";
      r.savedPath = r.folder + r.fileName;
      rows.push_back({i, r});
    }
    if (!store.write(rows)) return 1;
  }
  QElapsedTimer clock;
  clock.start();
  WindowProgram window = startWindowProgram();
  window->show();
  QApplication::processEvents();
  const double mainMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  clock.restart();
  window->showDownloadList(true);
  QApplication::processEvents();
  const double listMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const int rows = window->downloadList()->table()->model()->rowCount();
  std::printf("| history | main window up with it | 下载列表 opens |\n|---|---|---|\n");
  std::printf("| %d downloads | %.0f ms | %.0f ms |\n\n", rows, mainMs, listMs);

  Session& queue = window->session();
  std::printf("| round | how | transfers | all in place | window thread's longest event: CPU / wall | worst lateness of a 10 ms timer |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (int round = 0; round < 4; ++round) {
    const bool atOnce = round % 2 == 0;
    const Round r = downloadAll(app, queue, *window->downloadModel(), urls, h + "save/", atOnce, round);
    std::printf("| %d | %s | %.0f ms | %.0f ms | %.1f / %.1f ms | %.1f ms |\n", round + 1,
                atOnce ? "three at once" : "one after another", r.transferredMs, r.placedMs, r.worstCpuMs, r.worstWallMs,
                r.worstLateMs);
    std::fflush(stdout);
    for (int i = 0; i < 3; ++i) fs::remove(home / "save" / ("r" + std::to_string(round) + "-" + std::to_string(i) + ".bin"));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory of the whole process: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  window.reset();
  fs::remove_all(home);
  return 0;
}
