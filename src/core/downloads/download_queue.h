#pragma once
// The download queue: downloads as jobs the core owns from start to end.
//
// Each download has a record (download_record.h), its own temporary file in
// the cache folder ("download-ID.part") and, while it transfers, a thread of
// its own whose stop token stops the transfer. At most `maxRunning` transfer
// at once; the others wait in the order they were added. Every record is
// kept in the history database, written by the queue's own thread only (no
// caller waits on the disk); a download that was running or waiting when the
// program ended (closed, killed, power lost) continues from its bytes on the
// next start, a paused one stays paused, finished ones stay listed.
//
// Callers (any thread) only post requests; what happens is reported to the
// listener from the queue's threads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/history/download_record.h"
#include "core/downloads/download_run.h"
#include "core/downloads/queue_options.h"
#include "core/history/download_store.h"
#include "platform/clock.h"
#include "net/transfer.h"
#include "platform/files.h"

namespace zumelo {

class DownloadListener {
 public:
  virtual ~DownloadListener() = default;
  // A download was added or changed (phase, bytes, speed); called from the
  // queue's threads, at most every progressEvery for progress alone.
  virtual void downloadChanged(const DownloadRecord& record) = 0;
  // A download left the list (从列表中删除).
  virtual void downloadRemoved(std::int64_t id) = 0;
  // The history could not be opened, read or written: said once for each
  // new problem (the queue's threads, or the caller of its constructor).
  virtual void historyProblem(const HistoryProblem& problem) { (void)problem; }
};

class DownloadQueue final : private RunReports {
 public:
  // Loads the history and continues what was under way. `listener` may be
  // null and must outlive the queue.
  DownloadQueue(DownloadQueueOptions options, DownloadListener* listener);
  // Stops every transfer, keeps its bytes and record (the next start goes
  // on), lets a file being put in place get there, and joins every thread.
  ~DownloadQueue() override;
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  // False when the history database could not be opened.
  bool ok() const { return storeOk_; }
  // The last problem the history had (none while it works); also told to
  // the listener as it happens.
  HistoryProblem historyProblem() const;
  // False when another running program keeps the history: this queue then
  // keeps its downloads in memory only (their temporary files named with
  // this process's id), so two programs never share a record or a file.
  bool keepsHistory() const { return keepsHistory_; }

  // Adds a download of `address` into `folder` + `fileName`; with
  // `replace` an existing file of that name is replaced once the new one is
  // whole. Returns its id at once.
  // `shownTotal` is the size the user was shown (-1 未知大小).
  std::int64_t add(const std::string& address, const std::string& folder, const std::string& fileName,
                   bool replace = false, bool openAfter = false,
                   std::int64_t shownTotal = DownloadRecord::kNotShown);
  // The same, with all of a new record's fields the caller gives (the
  // address, folder, name, replace, openAfter, shownTotal and the hit it
  // came from); the rest is the queue's.
  std::int64_t add(DownloadRecord fresh);
  void pause(std::int64_t id);    // 暂停: a running or waiting download stops, its bytes kept
  void resume(std::int64_t id);   // 继续: a paused or failed download waits for a slot again
  void cancel(std::int64_t id);   // 取消: stops and deletes the temporary file
  void restart(std::int64_t id);  // 重新下载: from the first byte
  // 从列表中删除: the record goes (the saved file stays, unless
  // `withFile`: then a finished download's saved file goes too).
  void remove(std::int64_t id, bool withFile = false);
  // How many downloads transfer at once, from the next start on (running
  // ones beyond a lowered number finish).
  void setMaxRunning(int count);

  // Every download, oldest first, as it stands now (one just added too).
  std::vector<DownloadRecord> snapshot() const;
  // The temporary file of download `id`.
  std::string tempPath(std::int64_t id) const;

 public:
  struct Command;  // a request or a transfer's report, for the queue's thread

 private:
  struct Job;
  void post(Command command);
  void run(std::stop_token stop);
  void handle(Command& command);
  // What handle() does to the download a command names (queue thread).
  void applyAction(Command& command, DownloadRecord& record, bool running);
  void applyResume(DownloadRecord& record);
  void applyPlaced(const Command& command, DownloadRecord& record);
  void applyEnded(Command& command, DownloadRecord& record, bool ownJob);
  void forgetBytes(DownloadRecord& record);
  void schedule();
  void startJob(DownloadRecord& record);
  // What a download's run tells (download_run.h), as commands for the
  // queue's thread. Run threads.
  void onCheckpoint(std::int64_t id, const TransferPoint& point) override;
  void onReaddressed(std::int64_t id, const std::string& address) override;
  void onStream(std::int64_t id, const std::string& format, const std::string& fileName) override;
  void onPlacing(std::int64_t id, const TransferPoint& reached) override;
  void onClaiming(std::int64_t id, const std::string& to, const FileIdentity& file) override;
  void onPlaced(std::int64_t id, RunPlaced placed) override;
  void onEnded(std::int64_t id, RunEnd end) override;
  void changeLive(std::int64_t id, const std::function<bool(DownloadRecord&)>& change) override;
  // A change of what is not stored (progress, speed, connections, opening)
  // to the record of `id`, reported when `change` says it changed something.
  void liveChange(std::int64_t id, const std::function<bool(DownloadRecord&)>& change);
  void changed(const DownloadRecord& record);
  // The history's writes: kept in order and written when the database
  // takes them (another process may hold its lock for a while). Queue's
  // thread.
  void persist(const DownloadRecord& record);
  void unpersist(std::int64_t id);
  void flushHistory();
  void reportProblem(const HistoryProblem& problem);

  DownloadQueueOptions options_;
  DownloadListener* listener_;
  bool storeOk_ = false;
  bool keepsHistory_ = true;
  int lockFd_ = -1;            // the history's lock, held while the queue lives
  std::string tempPrefix_;     // "download-", or "download-PID-" without the history

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Command> commands_;                 // under mutex_
  std::map<std::int64_t, DownloadRecord> list_;  // under mutex_
  // The settled download `id` read from the history into list_ (queue
  // thread, under mutex_); list_.end() when the history has no such one.
  std::map<std::int64_t, DownloadRecord>::iterator broughtFromHistory(std::int64_t id);
  std::int64_t nextId_ = 1;                      // under mutex_
  std::set<std::int64_t> unstored_;              // added, not yet in the history; under mutex_
  HistoryProblem problem_;                       // under mutex_

  // The budget of a download with a speed limit of its own: shared by the
  // downloads of its limit group while any of them runs; null without one.
  std::shared_ptr<Bandwidth> limitOf(const DownloadRecord& record);
  std::mutex limitsMutex_;
  std::map<std::string, std::weak_ptr<Bandwidth>> groupLimits_;  // under limitsMutex_

  // The queue's own thread's: the history, and the running transfers.
  struct Private;
  std::unique_ptr<Private> own_;
  std::jthread thread_;
};

}  // namespace zumelo
