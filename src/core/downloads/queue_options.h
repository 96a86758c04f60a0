#pragma once
// How a download queue is made: where it keeps its history and temporary
// files, its connections, pauses and clock, and what it calls on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "core/history/download_record.h"
#include "core/history/history_problem.h"
#include "net/transfer.h"
#include "platform/clock.h"

namespace zumelo {

struct DownloadQueueOptions {
  std::string databasePath;  // native path of the history database; "" for none (kept in memory)
  // Why there is no database path where one was wanted (the data folder
  // cannot be had); said as the history's problem.
  HistoryProblem noDatabase;
  std::string tempFolder;    // ends with "/": where the temporary files go
  int maxRunning = 3;
  // Connections per download where the server allows several (1 to 16),
  // and the smallest piece worth one of them.
  int connections = 4;
  std::int64_t minSegment = 4 * 1024 * 1024;
  std::chrono::milliseconds retryPause{1000};       // first pause before a broken transfer goes on
  std::chrono::milliseconds checkpointEvery{1000};  // how often the bytes on disk are recorded
  std::chrono::milliseconds progressEvery{250};     // how often progress is reported
  // The pause before a whole file is put in place and the one after (after
  // opening it, for 下载并打开), so that the status bar's texts of the
  // finish can be read. A program that is ending skips them.
  std::chrono::milliseconds finishPause{0};
  // The clock the retries' and the finish's pauses are waited on.
  std::shared_ptr<Clock> clock = steadyClock();
  // Resolves the hit a download came from anew (its record's site, page and
  // source) when the server refuses its address, which may have expired:
  // the new address, or "" where the site no longer gives the video. Called
  // on the download's transfer thread, at most once each time it runs;
  // `stop` cuts it short. None: a refused address fails the download.
  std::function<std::string(const DownloadRecord&, std::stop_token)> resolveAgain;
  // The history's lock, already taken by the caller (its descriptor, which
  // the queue then owns); -1: the queue takes it itself.
  int heldLock = -1;
  // The budget with the overall speed limit every transfer draws from
  // (null: none).
  std::shared_ptr<Bandwidth> overall;
  // The proxy of the settings as it is when a transfer starts (none: the
  // environment's); its cookies are the download's own (below).
  ScopeNow scope;
  // What a download's requests carry for its site: the site's header
  // lines and the cookies of the download's cookie file (none: nothing).
  std::function<SiteAccess(const DownloadRecord&)> access;
  // False for a command line that owns the list: downloads an earlier run
  // left waiting are held (DownloadRecord::held) until resumed, except
  // those of `ownIds` (the command's own, after it took the list over).
  bool runLeft = true;
  std::set<std::int64_t> ownIds;
  // For the tests that end the program at the worst moments of a
  // placement: told right after a download's file took its name
  // ("renamed"), and for 下载音频 after the video was deleted
  // ("video-dropped"), each before that is recorded (transfer thread).
  std::function<void(std::int64_t id, const std::string& step)> placementStep;
};

// Options with the user's own folders: the history in the data folder (or
// why it cannot be there) and the temporary files in the cache folder.
DownloadQueueOptions userQueueOptions();

}  // namespace zumelo
