#pragma once
// Reading the downloads of the list and of its history: through the list's
// owner where another process owns it (the states it knows now), else from
// the database the list keeps, opened read-only beside whoever holds it,
// with the list's own records laid over it (newer than what the history
// has written of them). Any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/history/download_record.h"
#include "core/history/download_store.h"
#include "core/protocol/list_ownership.h"

namespace zumelo {

class DownloadHistory {
 public:
  // The history at `databasePath` ("" none: then `noDatabase` says why),
  // and the list `lists` holds; `lists` must outlive this.
  DownloadHistory(const ListOwnership& lists, std::string databasePath, HistoryProblem noDatabase);

  // What the list holds now (see DownloadList::snapshot).
  std::vector<DownloadRecord> listed() const;
  // The download `id`: the list's, else the history's; none where neither has it.
  std::optional<DownloadRecord> download(std::int64_t id) const;
  // The newest download, not cancelled, of the hit's page (or, for an
  // address given as it is, of the address) into `folder`: the list's,
  // else the history's; of the audio alone or of the video, as `audio` says.
  std::optional<DownloadRecord> latestOf(const std::string& page, const std::string& address,
                                         const std::string& folder, bool audio) const;
  // The history's settled (finished or cancelled) downloads with ids up to
  // `upTo`, leaving out `without` (those the list holds): how many, and
  // `limit` of them from `offset`, oldest first.
  std::int64_t end() const;  // the highest id in the history (0 none)
  std::int64_t count(std::int64_t upTo, const std::vector<std::int64_t>& without) const;
  std::vector<DownloadRecord> page(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                   std::int64_t offset, std::int64_t limit) const;
  // Up to `limit` downloads with ids above `after`, the list's and the
  // history's, into `rows`, addresses as they may be shown (a password
  // masked); false when the history cannot be read (`problem`; `rows` has
  // what was read before).
  bool after(std::int64_t from, std::int64_t limit, std::vector<DownloadRecord>& rows,
             HistoryProblem* problem) const;
  // Every download, oldest first, a page at a time; `each` returns false
  // to stop. False when the history broke part-way (`problem`).
  bool each(const std::function<bool(const DownloadRecord&)>& visit, HistoryProblem* problem) const;
  // The highest id the list or its history has given (0 none).
  std::int64_t lastId() const;

 private:
  // Runs `read` on the history opened read-only (once, on first use),
  // under its lock; false (nothing run) where there is no history this
  // list may read: none kept, or the list keeps none of its own (another
  // program's list, whose ids are not the history's).
  bool withHistory(const std::function<void(DownloadStore&)>& read) const;

  const ListOwnership& lists_;
  const std::string path_;
  const HistoryProblem noDatabase_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<DownloadStore> store_;  // under mutex_
};

}  // namespace zumelo
