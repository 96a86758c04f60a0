#pragma once
// This process's download list: its queue (when it holds the list) and the
// history the queue keeps, read here beside the queue with a read-only
// connection, the queue's own records laid over it (newer than what the
// history has written of them). Without a queue it reads the history alone,
// read-only: what a process that opened no list lists. Any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/downloads/download_list.h"
#include "core/downloads/download_queue.h"
#include "core/history/download_store.h"

namespace zumelo {

// A new record of what `request` asks for (the rest is the queue's).
DownloadRecord freshRecord(const DownloadRequest& request);

// How a download would be added to a list that holds `listed`: the folder's
// separator, the folder check, the name made safe and, where it is taken by
// a file or another download, the question (TakenName::ask) or the next
// free name (TakenName::numbered).
AddDecision decideAdd(DownloadRequest request, TakenName rule, const std::vector<DownloadRecord>& listed);

class LocalList final : public DownloadList {
 public:
  // The list of `queue` (null: the history alone, which adds and acts on
  // nothing) over the history at `databasePath` ("" none: then
  // `noDatabase` says why).
  LocalList(std::shared_ptr<DownloadQueue> queue, std::string databasePath, HistoryProblem noDatabase);

  // True when this is a queue's list (this process holds the list).
  bool holdsQueue() const { return queue_ != nullptr; }

  std::int64_t add(DownloadRecord fresh) override;
  AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier) override;
  void pause(std::int64_t id) override;
  void resume(std::int64_t id) override;
  void cancel(std::int64_t id) override;
  void restart(std::int64_t id) override;
  void remove(std::int64_t id, bool withFile = false) override;
  void setMaxRunning(int count) override;
  std::vector<DownloadRecord> snapshot() const override;
  bool keepsHistory() const override;
  std::string tempPath(std::int64_t id) const override;
  std::optional<DownloadRecord> download(std::int64_t id) const override;
  std::optional<DownloadRecord> latestOf(const std::string& page, const std::string& address,
                                         const std::string& folder, bool audio) const override;
  std::vector<std::pair<std::string, std::string>> savedFiles(const std::vector<std::string>& keys) const override;
  std::int64_t historyEnd() const override;
  std::int64_t historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const override;
  std::vector<DownloadRecord> historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                          std::int64_t offset, std::int64_t limit) const override;
  bool downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                      HistoryProblem* problem) const override;
  std::int64_t lastId() const override;

 private:
  // Runs `read` on the history opened read-only (once, on first use),
  // under its lock; false (nothing run) where there is no history this
  // list may read: none kept, or the queue keeps none of its own (another
  // program's list, whose ids are not the history's).
  bool withHistory(const std::function<void(DownloadStore&)>& read) const;

  const std::shared_ptr<DownloadQueue> queue_;
  const std::string path_;
  const HistoryProblem noDatabase_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<DownloadStore> store_;  // under mutex_
  std::mutex addMutex_;  // one add decides at a time, here, for every client
};

}  // namespace zumelo
