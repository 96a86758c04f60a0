/*
 * Keeps download records in an SQLite table, one row per download, keyed by an integer id. The
 * constructor opens or creates the database and the table, and adds two late columns where they
 * are missing. Insert, update and remove each run one prepared statement, and all reads every row
 * back in id order. Both writes bind the same fields through bindRecord at fixed parameter
 * numbers, with the id always at 13, so the column lists of the two statements must keep that
 * numbering. When opening fails, the store keeps a null handle, and every method then returns
 * false or an empty list.
 */
#include "app/download_store.h"

#include <sstream>

#include <array>
#include <cstring>

namespace zumelo {
namespace {

// This array is indexed by the JobPhase value, so its order must follow the enum's order. A phase
// is stored as one of these words.
constexpr std::array<const char*, 7> kPhaseNames = {"waiting", "running",  "paused",   "placing",
                                                    "finished", "failed", "cancelled"};

// A prepared statement, finalized when it goes.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which the bool conversion reports; finalizing a null
  // statement does nothing.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // Strings are bound and read back as blobs of their exact bytes, so no text encoding is applied.
  // SQLITE_TRANSIENT makes SQLite copy the bytes.
  void text(int i, const std::string& s) { sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  std::string textAt(int i) const {
    // An empty or NULL value gives a null pointer, which is read as the empty string.
    const void* p = sqlite3_column_blob(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }
  std::int64_t integerAt(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The columns after the id, in the order both writes bind them.
// Segments as "START-NEXT-END" joined by ","; "" for none.
std::string segmentsText(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& g : segments) {
    if (!out.empty()) out += ",";
    // For example, the segments {0,100,200} and {200,250,400} give "0-100-200,200-250-400".
    out += std::to_string(g.start) + "-" + std::to_string(g.next) + "-" + std::to_string(g.end);
  }
  return out;
}

// The segments of such a text; none when any of it does not read (the
// transfer then starts from what it can trust).
std::vector<Segment> segmentsFromText(const std::string& text) {
  std::vector<Segment> out;
  std::istringstream in(text);
  std::string item;
  // An empty text yields no items and therefore no segments.
  while (std::getline(in, item, ',')) {
    Segment g;
    char dash1 = 0, dash2 = 0;
    std::istringstream one(item);
    // Each item must hold exactly three integers joined by single dashes, with nothing after them.
    // An item such as "1-2" or "1-2-3x" empties the whole list.
    if (!(one >> g.start >> dash1 >> g.next >> dash2 >> g.end) || dash1 != '-' || dash2 != '-' || !one.eof()) {
      return {};
    }
    out.push_back(g);
  }
  return out;
}

// Parameter 13 is left for the id, which insert and update bind themselves.
void bindRecord(Statement& s, const DownloadRecord& r) {
  s.text(1, r.address);
  s.text(2, r.folder);
  s.text(3, r.fileName);
  s.integer(4, r.replace ? 1 : 0);
  s.text(5, jobPhaseName(r.phase));
  s.integer(6, r.bytes);
  s.integer(7, r.total);
  s.text(8, r.validator);
  s.text(9, r.failure);
  s.text(10, r.savedPath);
  s.integer(11, r.addedMs);
  s.integer(12, r.openAfter ? 1 : 0);
  s.text(14, segmentsText(r.segments));
}

}  // namespace

// Precondition: phase is one of the seven values that the array names.
const char* jobPhaseName(JobPhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

JobPhase jobPhaseFromName(const std::string& name) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    if (name == kPhaseNames[i]) return static_cast<JobPhase>(i);
  }
  // Any word that is not in the list reads as failed.
  return JobPhase::failed;
}

DownloadStore::DownloadStore(const std::string& path) {
  // The handle is closed even when opening fails, since SQLite may still have allocated one; a
  // null db_ then marks the store as unusable.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // While the database is locked, a statement keeps retrying for up to 5000 ms before it gives up.
  sqlite3_busy_timeout(db_, 5000);
  // WAL: a reader never waits for the writer; FULL: a committed row survives
  // a power cut.
  if (!run("PRAGMA journal_mode=WAL") || !run("PRAGMA synchronous=FULL") ||
      !run("CREATE TABLE IF NOT EXISTS downloads ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT, address BLOB NOT NULL, folder BLOB NOT NULL,"
           " name BLOB NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL,"
           " total INTEGER NOT NULL, validator BLOB NOT NULL, failure BLOB NOT NULL, saved BLOB NOT NULL,"
           " added INTEGER NOT NULL, open_after INTEGER NOT NULL DEFAULT 0, segments TEXT NOT NULL DEFAULT '')")) {
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // A history written before 下载并打开 was kept gets the column; where it
  // is there already this fails, which is fine.
  run("ALTER TABLE downloads ADD COLUMN open_after INTEGER NOT NULL DEFAULT 0");
  // The same for the segments of downloads over several connections.
  run("ALTER TABLE downloads ADD COLUMN segments TEXT NOT NULL DEFAULT ''");
}

DownloadStore::~DownloadStore() { sqlite3_close(db_); }

bool DownloadStore::run(const char* sql) const {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool DownloadStore::insert(DownloadRecord& record) {
  if (!db_) return false;
  Statement s(db_,
              "INSERT INTO downloads (address, folder, name, replace, phase, bytes, total, validator, failure, saved,"
              " added, open_after, id, segments) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
  if (!s) return false;
  bindRecord(s, record);
  // Without an explicit id, parameter 13 stays NULL, which lets SQLite choose the next id.
  if (record.id > 0) s.integer(13, record.id);  // else NULL: the next free id
  if (sqlite3_step(s.get()) != SQLITE_DONE) return false;
  // When an explicit id was bound, this is that same id; otherwise it is the id that SQLite chose.
  record.id = sqlite3_last_insert_rowid(db_);
  return true;
}

bool DownloadStore::update(const DownloadRecord& record) {
  if (!db_) return false;
  Statement s(db_,
              "UPDATE downloads SET address=?1, folder=?2, name=?3, replace=?4, phase=?5, bytes=?6, total=?7,"
              " validator=?8, failure=?9, saved=?10, added=?11, open_after=?12, segments=?14 WHERE id=?13");
  if (!s) return false;
  bindRecord(s, record);
  s.integer(13, record.id);
  return sqlite3_step(s.get()) == SQLITE_DONE;
}

bool DownloadStore::remove(std::int64_t id) {
  if (!db_) return false;
  Statement s(db_, "DELETE FROM downloads WHERE id=?1");
  if (!s) return false;
  s.integer(1, id);
  return sqlite3_step(s.get()) == SQLITE_DONE;
}

std::vector<DownloadRecord> DownloadStore::all() const {
  std::vector<DownloadRecord> out;
  if (!db_) return out;
  Statement s(db_,
              "SELECT id, address, folder, name, replace, phase, bytes, total, validator, failure, saved, added,"
              " open_after, segments FROM downloads ORDER BY id");
  // A statement that failed to prepare ends the loop at once, giving an empty list.
  while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
    DownloadRecord r;
    r.id = s.integerAt(0);
    r.address = s.textAt(1);
    r.folder = s.textAt(2);
    r.fileName = s.textAt(3);
    r.replace = s.integerAt(4) != 0;
    r.phase = jobPhaseFromName(s.textAt(5));
    r.bytes = s.integerAt(6);
    r.total = s.integerAt(7);
    r.validator = s.textAt(8);
    r.failure = s.textAt(9);
    r.savedPath = s.textAt(10);
    r.addedMs = s.integerAt(11);
    r.openAfter = s.integerAt(12) != 0;
    r.segments = segmentsFromText(s.textAt(13));
    // liveBytes starts from the stored byte count.
    r.liveBytes = r.bytes;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zumelo
