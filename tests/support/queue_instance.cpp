// A program's download queue, as a process of its own, for the tests that
// kill it at random moments:
//   zumelo_queue_instance CONNECT_TO DATABASE CACHE_DIR [ADDRESS SAVE_DIR NAME]...
// Opens the queue on DATABASE (temporary files in CACHE_DIR), adds each
// download named that its history does not have, and runs until every
// download has finished. Exits 0 then, 1 when one failed.
// ZUMELO_TEST_AUDIO=1 adds them as 下载音频; ZUMELO_TEST_KILL_AT=STEP ends
// the process with SIGKILL at that step of a placement (see
// DownloadQueueOptions::placementStep).
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/downloads/download_queue.h"
#include "core/history/download_store.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "text/codepage.h"

int main(int argc, char* argv[]) {
  using namespace zumelo;
  if (argc < 4 || (argc - 4) % 3 != 0) {
    std::fprintf(stderr, "usage: %s CONNECT_TO DATABASE CACHE_DIR [ADDRESS SAVE_DIR NAME]...\n", argv[0]);
    return 2;
  }
  setConnectTo(argv[1]);
  setSpecialFolders({"", "", "", "", "", std::string(argv[3]) + "/"});
  DownloadQueueOptions options;
  options.databasePath = argv[2];
  options.tempFolder = std::string(argv[3]) + "/";
  options.retryPause = std::chrono::milliseconds(50);
  options.checkpointEvery = std::chrono::milliseconds(50);
  // Files of 2 MB and more go over several connections.
  options.minSegment = 1024 * 1024;
  const char* killAt = std::getenv("ZUMELO_TEST_KILL_AT");
  if (killAt && *killAt) {
    options.placementStep = [step = std::string(killAt)](std::int64_t, const std::string& now) {
      if (now == step) ::raise(SIGKILL);
    };
  }
  const bool audio = std::getenv("ZUMELO_TEST_AUDIO") != nullptr;
  DownloadQueue queue(options, nullptr);
  if (!queue.ok()) return 1;
  // Each named download once: a run killed between two adds left the
  // first in the history, and adds the rest now.
  // (The queue holds what is not settled; the history has them all.)
  const std::vector<DownloadRecord> history =
      DownloadStore(options.databasePath, true).all().value_or(std::vector<DownloadRecord>{});
  bool added = false;
  for (int i = 4; i + 2 < argc; i += 3) {
    const bool there = std::any_of(history.begin(), history.end(),
                                   [&](const DownloadRecord& r) { return r.address == argv[i]; });
    if (!there) {
      DownloadRecord fresh;
      fresh.address = argv[i];
      fresh.folder = std::string(argv[i + 1]) + "/";
      fresh.fileName = argv[i + 2];
      fresh.audio = audio;
      queue.add(std::move(fresh));
      added = true;
    }
  }
  // Every one finished in an earlier run.
  if (!added && queue.snapshot().empty()) return 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto list = queue.snapshot();
    if (list.empty()) continue;
    bool over = true;
    for (const DownloadRecord& r : list) {
      if (r.phase == JobPhase::failed || r.phase == JobPhase::cancelled) return 1;
      over = over && r.phase == JobPhase::finished;
    }
    if (over) return 0;
  }
}
