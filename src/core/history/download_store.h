#pragma once
// The download history: one SQLite database (WAL journal) in the user's data
// folder, a row per download, its schema version in `PRAGMA user_version`.
//
// One thread at a time: the download queue uses it from its own thread only.
// Every write is one transaction, so a kill at any moment leaves either the
// old row or the new one. Nothing here waits long for another process's
// lock: a write that finds the database locked fails at once (busy()), and
// its caller tries again later.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history/download_record.h"
#include "core/history/history_problem.h"

// SQLite's connection, named without its header.
struct sqlite3;

namespace zumelo {

class StoreStatement;

class DownloadStore {
 public:
  // The schema this version writes; an older one is brought up to it, a
  // newer one refused.
  static constexpr int kSchemaVersion = 12;

  // Opens (creating where missing, unless read-only) the database at `path`
  // (native path), never through a link planted there. Read-only opening
  // writes nothing at all and works on read-only media.
  explicit DownloadStore(const std::string& path, bool readOnly = false);
  // A store of this process alone, kept in memory: nothing on the disk.
  static constexpr const char* kInMemory = ":memory:";
  ~DownloadStore();
  DownloadStore(const DownloadStore&) = delete;
  DownloadStore& operator=(const DownloadStore&) = delete;

  bool ok() const { return db_ != nullptr; }
  // Why it is not ok, or what the last failed read or write met.
  const HistoryProblem& problem() const { return problem_; }
  // The last failed write met another process's lock (try again later).
  bool busy() const { return busy_; }

  // Writes the download as it stands now, under its id (insert or
  // replace), or removes it: in one transaction. False when it could not
  // be written (problem() or busy() says why).
  struct Change {
    std::int64_t id = 0;
    std::optional<DownloadRecord> record;  // none: remove the row
  };
  bool write(const std::vector<Change>& changes);
  // Every download, oldest first; nullopt when reading failed part-way.
  std::optional<std::vector<DownloadRecord>> all();
  // Those not settled (finished or cancelled), oldest first: what a
  // program holding the list keeps at hand. A long history is mostly
  // settled downloads, which stay here and are read a page at a time.
  std::optional<std::vector<DownloadRecord>> unsettled();
  // Every download, oldest first, one at a time (nothing is held); `each`
  // returns false to stop. False when reading failed part-way.
  bool forEach(const std::function<bool(const DownloadRecord&)>& each);
  std::optional<DownloadRecord> read(std::int64_t id);
  // Up to `limit` downloads with ids above `after`, oldest first, into
  // `rows`; false when reading failed (part-way: `rows` has what was read).
  bool pageAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows);
  // The newest download, not cancelled, of the hit's `page` (or, for an
  // address given as it is, of `address`) into `folder`.
  std::optional<DownloadRecord> latestOf(const std::string& page, const std::string& address, const std::string& folder,
                                         bool audio = false);
  // The files the finished downloads of these hits were saved as: for each
  // key, a hit's page address (or an address given as it is, which no page
  // has), the paths of its finished downloads, newest last. One indexed
  // query for each 500 keys.
  std::optional<std::vector<std::pair<std::string, std::string>>> savedFiles(const std::vector<std::string>& keys);
  // The highest id there is (0 none).
  std::int64_t lastId();
  // The settled downloads with ids up to `upTo`, leaving out `without`:
  // how many, and `limit` of them from `offset`, oldest first.
  std::optional<std::int64_t> settledCount(std::int64_t upTo, const std::vector<std::int64_t>& without);
  std::optional<std::vector<DownloadRecord>> settledPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                         std::int64_t offset, std::int64_t limit);

 private:
  // Reads the rows of "SELECT columns FROM downloads<sqlAfterColumns>",
  // bound by `bind`, into `each` until it returns false. False when the
  // statement could not be made or reading failed part-way.
  bool select(const std::string& sqlAfterColumns, const std::function<void(StoreStatement&)>& bind,
              const std::function<bool(DownloadRecord&&)>& each);
  // Every row of such a query (nullopt when reading failed part-way), or its first.
  std::optional<std::vector<DownloadRecord>> rows(const std::string& sqlAfterColumns,
                                                  const std::function<void(StoreStatement&)>& bind);
  std::optional<DownloadRecord> firstRow(const std::string& sqlAfterColumns,
                                         const std::function<void(StoreStatement&)>& bind);
  bool run(const char* sql);
  bool textsToUtf8();
  // A failure an older history kept in words becomes its values.
  bool failuresAsValues();
  // Read-only, an older version's file: its copy in memory, brought up to
  // date, is what is read.
  void readOlderVersion();
  bool migrate();
  void fail(HistoryProblem::Kind kind, int code);
  void close();
  sqlite3* db_ = nullptr;
  std::string path_;
  HistoryProblem problem_;
  bool busy_ = false;
};

}  // namespace zumelo
