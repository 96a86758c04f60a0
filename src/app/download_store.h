#pragma once
// The download history: one SQLite database (WAL journal) in the user's data
// folder, a row per download.
//
// One thread at a time: the download queue uses it from its own thread only.
// Every write is one transaction, so a kill at any moment leaves either the
// old row or the new one.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/download_record.h"

namespace zumelo {

class DownloadStore {
 public:
  // Opens (creating where missing) the database at `path` (native path).
  explicit DownloadStore(const std::string& path);
  ~DownloadStore();
  DownloadStore(const DownloadStore&) = delete;
  DownloadStore& operator=(const DownloadStore&) = delete;

  bool ok() const { return db_ != nullptr; }

  // Stores a new download under its id (the next free one when it has
  // none, which is then set). False when it could not be stored.
  bool insert(DownloadRecord& record);
  bool update(const DownloadRecord& record);
  bool remove(std::int64_t id);
  // Every download, oldest first.
  std::vector<DownloadRecord> all() const;

 private:
  bool run(const char* sql) const;
  sqlite3* db_ = nullptr;
};

}  // namespace zumelo
