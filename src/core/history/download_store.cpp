#include "core/history/download_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

#include "text/codepage.h"

namespace zumelo {
namespace {

// A text of a history written before the texts were kept as UTF-8: GBK
// bytes, converted; a value that is not GBK (bytes no code page maps) keeps
// its bytes, so nothing is lost.
std::string storedText(const std::string& gbk) { return validGbk(gbk) ? gbkToUtf8(gbk) : gbk; }

}  // namespace
// A prepared statement, finalized when it goes.
class StoreStatement {
 public:
  StoreStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~StoreStatement() { sqlite3_finalize(stmt_); }
  StoreStatement(const StoreStatement&) = delete;
  StoreStatement& operator=(const StoreStatement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void text(int i, const std::string& s) { sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  // Names, folders, addresses, causes, singers and sources are kept as
  // text (UTF-8, or a path's own bytes), which any other tool reads.
  void utf8(int i, const std::string& s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  std::string utf8At(int i) const { return textAt(i); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  std::string textAt(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }
  std::int64_t integerAt(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

namespace {

using Statement = StoreStatement;

constexpr std::array<const char*, 7> kPhaseNames = {"waiting", "running",  "paused",   "placing",
                                                    "finished", "failed", "cancelled"};

// Stable: stored in the history and printed for scripts.
constexpr std::array<const char*, 18> kFailureNames = {
    "",          "http",        "network",  "disk-full", "file-changed", "refused",       "no-video",
    "part-lost", "move-failed", "no-cache", "no-audio",  "not-video",    "damaged-video", "proxy",
    "no-extractor", "stream",    "fragment",     "stream-key"};

// The columns later versions added, each with its default for the rows of
// an older history.
constexpr std::array<const char*, 26> kAddedColumns = {
    "open_after INTEGER NOT NULL DEFAULT 0", "segments TEXT NOT NULL DEFAULT ''",
    "failure_code TEXT NOT NULL DEFAULT ''", "http_status INTEGER NOT NULL DEFAULT 0",
    "site TEXT NOT NULL DEFAULT ''",         "page BLOB NOT NULL DEFAULT ''",
    "source BLOB NOT NULL DEFAULT ''",       "audio INTEGER NOT NULL DEFAULT 0",
    "artist BLOB NOT NULL DEFAULT ''",       "placing_path BLOB NOT NULL DEFAULT ''",
    "placing_file TEXT NOT NULL DEFAULT ''",          "max_connections INTEGER NOT NULL DEFAULT 0",
    "limit_rate INTEGER NOT NULL DEFAULT 0", "kind TEXT NOT NULL DEFAULT ''",
    "limit_group TEXT NOT NULL DEFAULT ''",  "failure_detail TEXT NOT NULL DEFAULT ''",
    "failure_variant INTEGER NOT NULL DEFAULT 0", "stream TEXT NOT NULL DEFAULT ''",
    "quality TEXT NOT NULL DEFAULT ''", "cookie_file BLOB NOT NULL DEFAULT ''",
    "album TEXT NOT NULL DEFAULT ''", "year TEXT NOT NULL DEFAULT ''", "thumbnail TEXT NOT NULL DEFAULT ''",
    "title TEXT NOT NULL DEFAULT ''", "audio_format TEXT NOT NULL DEFAULT ''", "tag_note TEXT NOT NULL DEFAULT ''"};

constexpr const char* kColumns =
    "id, address, folder, name, replace, phase, bytes, total, validator, failure, saved, added, open_after, segments,"
    " failure_code, http_status, site, page, source, audio, artist, placing_path, placing_file, max_connections,"
    " limit_rate, kind, limit_group, failure_detail, failure_variant, stream, quality, cookie_file, album, year,"
    " thumbnail, title, audio_format, tag_note";


// The columns after the id, in the order both writes bind them.
// Segments as "START-NEXT-END" joined by ","; "" for none.
std::string segmentsText(const std::vector<Segment>& segments) {
  std::string out;
  for (const Segment& g : segments) {
    if (!out.empty()) out += ",";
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
  while (std::getline(in, item, ',')) {
    Segment g;
    char dash1 = 0, dash2 = 0;
    std::istringstream one(item);
    if (!(one >> g.start >> dash1 >> g.next >> dash2 >> g.end) || dash1 != '-' || dash2 != '-' || !one.eof()) {
      return {};
    }
    out.push_back(g);
  }
  return out;
}

void bindRecord(Statement& s, const DownloadRecord& r) {
  s.utf8(1, r.address);
  s.utf8(2, r.folder);
  s.utf8(3, r.fileName);
  s.integer(4, r.replace ? 1 : 0);
  s.text(5, jobPhaseName(r.phase));
  s.integer(6, r.bytes);
  s.integer(7, r.total);
  s.text(8, r.validator);
  s.utf8(9, "");  // the words an older version kept: a failure is kept as values now
  s.utf8(10, r.savedPath);
  s.integer(11, r.addedMs);
  s.integer(12, r.openAfter ? 1 : 0);
  s.text(14, segmentsText(r.segments));
  s.text(15, failureCodeName(r.failureCode));
  s.integer(16, r.httpStatus);
  s.text(17, r.site);
  s.utf8(18, r.page);
  s.utf8(19, r.source);
  s.integer(20, r.audio ? 1 : 0);
  s.utf8(21, r.artist);
  s.utf8(22, r.placingPath);
  s.text(23, r.placingInode == 0 ? std::string()
                                  : std::to_string(r.placingDevice) + ":" + std::to_string(r.placingInode));
  s.integer(24, r.maxConnections);
  s.integer(25, r.limitRate);
  s.text(26, r.kind);
  s.text(27, r.limitGroup);
  s.utf8(28, r.failureDetail);
  s.integer(29, r.failureVariant);
  s.text(30, r.stream);
  s.text(31, r.quality);
  s.utf8(32, r.cookieFile);
  s.utf8(33, r.album);
  s.utf8(34, r.year);
  s.utf8(35, r.thumbnail);
  s.utf8(36, r.title);
  s.utf8(37, r.audioFormat);
  s.utf8(38, r.tagNote);
}

}  // namespace

const char* jobPhaseName(JobPhase phase) { return kPhaseNames[static_cast<std::size_t>(phase)]; }

const char* failureCodeName(FailureCode code) { return kFailureNames[static_cast<std::size_t>(code)]; }

FailureCode failureCodeFromName(const std::string& name) {
  for (std::size_t i = 1; i < kFailureNames.size(); ++i) {
    if (name == kFailureNames[i]) return static_cast<FailureCode>(i);
  }
  return FailureCode::none;
}

JobPhase jobPhaseFromName(const std::string& name) {
  for (std::size_t i = 0; i < kPhaseNames.size(); ++i) {
    if (name == kPhaseNames[i]) return static_cast<JobPhase>(i);
  }
  return JobPhase::failed;
}

namespace {

// The problem a failed call of the database shows, by its result code.
HistoryProblem::Kind kindOf(int code, HistoryProblem::Kind otherwise) {
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return HistoryProblem::Kind::notDatabase;
    case SQLITE_CORRUPT:
      return HistoryProblem::Kind::damaged;
    case SQLITE_READONLY:
      return HistoryProblem::Kind::readOnly;
    case SQLITE_FULL:
      return HistoryProblem::Kind::noSpace;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return HistoryProblem::Kind::cannotOpen;
    default:
      return otherwise;
  }
}

bool isBusy(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// How long a write may wait for another process's lock: short, so that the
// queue's thread never waits on it; the write is tried again later.
constexpr int kBusyWaitMs = 50;

}  // namespace

DownloadStore::DownloadStore(const std::string& path, bool readOnly) : path_(path) {
  // A link planted where the history belongs is refused, not followed.
  // (In memory, no file is looked at or made: the name is not a file's,
  // and a file of that name must not appear in the working folder.)
  const bool inMemory = path == kInMemory;
  struct stat st {};
  const bool there = !path.empty() && !inMemory && ::lstat(path.c_str(), &st) == 0;
  if (there && !S_ISREG(st.st_mode)) {
    problem_ = {HistoryProblem::Kind::link, path_, ""};
    return;
  }
  // The history holds what the user's addresses hold (a password among
  // them): readable by the user alone, as a new file and as one an earlier
  // version left readable by others. SQLite's journal files take the
  // database's mode.
  if (!readOnly && !path.empty() && !inMemory) {
    if (!there) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && st.st_uid == ::getuid()) {
      ::chmod(path.c_str(), st.st_mode & S_IRWXU);
    }
  }
  const int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX |
                    (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int code = path.empty() ? SQLITE_CANTOPEN : sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (code == SQLITE_OK && readOnly) {
    // On read-only media a WAL database cannot make its shared-memory file:
    // it is then read as a file nobody changes.
    code = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && !isBusy(code) && kindOf(code, HistoryProblem::Kind::cannotOpen) != HistoryProblem::Kind::notDatabase) {
      sqlite3_close(db_);
      db_ = nullptr;
      const std::string uri = "file:" + path + "?immutable=1";
      code = sqlite3_open_v2(uri.c_str(), &db_, flags | SQLITE_OPEN_URI, nullptr);
    }
  }
  if (code != SQLITE_OK) {
    fail(HistoryProblem::Kind::cannotOpen, code);
    close();
    return;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, readOnly ? 2000 : kBusyWaitMs);
  if (readOnly) {
    // Only the version is checked: nothing is changed.
    int step = SQLITE_ERROR;
    std::int64_t found = 0;
    {
      Statement version(db_, "PRAGMA user_version");
      step = version ? sqlite3_step(version.get()) : sqlite3_errcode(db_);
      if (step == SQLITE_ROW) found = version.integerAt(0);
    }
    if (step != SQLITE_ROW) {
      fail(HistoryProblem::Kind::notDatabase, step);
      close();
    } else if (found > kSchemaVersion) {
      problem_ = {HistoryProblem::Kind::newerVersion, path_, "user_version " + std::to_string(found)};
      close();
    } else if (found < kSchemaVersion) {
      // An older version's file (not brought up to date yet, or held by
      // that version now) is read as it would be after its migration: a
      // copy of it in memory is brought up to date, and the file itself is
      // left exactly as it is.
      readOlderVersion();
    }
    return;
  }
  // WAL: a reader never waits for the writer; FULL: a committed row survives
  // a power cut.
  // (The version and the table are looked at first: a file this version
  // must not change is left exactly as it is, journal mode too.)
  if (!migrate() || !run("PRAGMA journal_mode=WAL") || !run("PRAGMA synchronous=FULL")) {
    if (!problem_) fail(HistoryProblem::Kind::cannotOpen, sqlite3_errcode(db_));
    close();
  }
}

DownloadStore::~DownloadStore() { close(); }

void DownloadStore::readOlderVersion() {
  sqlite3* copy = nullptr;
  int code = sqlite3_open_v2(":memory:", &copy, SQLITE_OPEN_READWRITE, nullptr);
  if (code == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
    code = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(copy);
    const int finished = sqlite3_backup_finish(backup);
    if (code == SQLITE_DONE) code = finished;
  }
  if (code != SQLITE_OK) {
    fail(HistoryProblem::Kind::cannotOpen, code);
    sqlite3_close(copy);
    close();
    return;
  }
  close();
  db_ = copy;
  sqlite3_extended_result_codes(db_, 1);
  if (!migrate()) {
    if (!problem_) fail(HistoryProblem::Kind::cannotOpen, sqlite3_errcode(db_));
    close();
  }
}

void DownloadStore::close() {
  sqlite3_close(db_);
  db_ = nullptr;
}

void DownloadStore::fail(HistoryProblem::Kind kind, int code) {
  busy_ = isBusy(code);
  if (busy_) return;
  const char* detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  problem_ = {kindOf(code, kind), path_, detail ? detail : "", db_ ? sqlite3_extended_errcode(db_) : code};
}

bool DownloadStore::migrate() {
  Statement version(db_, "PRAGMA user_version");
  if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
    fail(HistoryProblem::Kind::notDatabase, sqlite3_errcode(db_));
    return false;
  }
  const std::int64_t found = version.integerAt(0);
  // Done with: a statement still reading would keep the table from being
  // made again.
  sqlite3_reset(version.get());
  if (found > kSchemaVersion) {
    // A newer version's rows may mean what this one does not know: left as
    // they are.
    problem_ = {HistoryProblem::Kind::newerVersion, path_, "user_version " + std::to_string(found)};
    return false;
  }
  // A table of that name that is not a history of downloads is left alone.
  Statement columns(db_, "SELECT count(*), sum(name IN ('id', 'address', 'folder', 'name', 'replace', 'phase', 'bytes',"
                         " 'total', 'validator', 'failure', 'saved', 'added')) FROM pragma_table_info('downloads')");
  if (!columns || sqlite3_step(columns.get()) != SQLITE_ROW) {
    fail(HistoryProblem::Kind::notDatabase, sqlite3_errcode(db_));
    return false;
  }
  const bool otherTable = columns.integerAt(0) > 0 && columns.integerAt(1) != 12;
  sqlite3_reset(columns.get());
  if (otherTable) {
    problem_ = {HistoryProblem::Kind::otherSchema, path_, "table downloads"};
    return false;
  }
  if (found < kSchemaVersion) {
    // Version 0: a new file, or a history from before the version was kept
    // (without 下载并打开 and segments at first); version 1: without the
    // failure's code and the hit a download came from; version 2: without
    // the audio's mark and singer; version 3: without the name and file a
    // placement claimed before its rename; version 4: texts kept as GBK
    // bytes; version 5: without a download's own connections and speed
    // limit; version 6: without the kind of hit a download came from;
    // version 7: without the group sharing a speed limit; version 8: a
    // failure kept in words (the Chinese sentence); version 9: without a
    // stream's format and quality; version 10: without the cookie file and
    // what else the hit said (album, year, picture); version 11: without
    // the hit's title, the audio's format and the tags' note, and without
    // the indexes that find a hit's downloads. The missing
    // columns are added, the texts become UTF-8 and the failures' words
    // their values, in one transaction with the version.
    if (!run("BEGIN IMMEDIATE")) return false;
    bool ok = run("CREATE TABLE IF NOT EXISTS downloads ("
                  " id INTEGER PRIMARY KEY AUTOINCREMENT, address BLOB NOT NULL, folder BLOB NOT NULL,"
                  " name BLOB NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL,"
                  " total INTEGER NOT NULL, validator BLOB NOT NULL, failure BLOB NOT NULL, saved BLOB NOT NULL,"
                  " added INTEGER NOT NULL)");
    for (const char* column : kAddedColumns) {
      const std::string name = std::string(column).substr(0, std::string(column).find(' '));
      Statement has(db_, ("SELECT 1 FROM pragma_table_info('downloads') WHERE name='" + name + "'").c_str());
      if (ok && has && sqlite3_step(has.get()) != SQLITE_ROW) {
        ok = run(("ALTER TABLE downloads ADD COLUMN " + std::string(column)).c_str());
      }
    }
    ok = ok && (found >= 5 || textsToUtf8());
    ok = ok && (found >= 9 || failuresAsValues());
    ok = ok && run("CREATE INDEX IF NOT EXISTS downloads_by_page ON downloads (page)") &&
         run("CREATE INDEX IF NOT EXISTS downloads_by_address ON downloads (address)");
    ok = ok && run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    if (!ok || !run("COMMIT")) {
      const int code = sqlite3_errcode(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      fail(HistoryProblem::Kind::otherSchema, code);
      return false;
    }
  }
  // The table must be one this version reads (not another program's of
  // the same name).
  Statement probe(db_, (std::string("SELECT ") + kColumns + " FROM downloads LIMIT 0").c_str());
  if (!probe) {
    problem_ = {HistoryProblem::Kind::otherSchema, path_, sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)};
    return false;
  }
  return true;
}

namespace {

// zumelo_utf8(X): a text of an older history (GBK bytes) as UTF-8 text; a
// value that is not GBK keeps its bytes.
void utf8Function(sqlite3_context* context, int, sqlite3_value** values) {
  const void* p = sqlite3_value_blob(values[0]);
  const std::string bytes =
      p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(values[0]))) : "";
  const std::string text = storedText(bytes);
  sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool DownloadStore::textsToUtf8() {
  // The table is made again with its texts declared as TEXT, each row's
  // values converted; the next id stays where it was, so that no id of a
  // removed download is given again.
  if (sqlite3_create_function(db_, "zumelo_utf8", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, utf8Function,
                              nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  std::int64_t nextId = 0;
  {
    Statement seq(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'downloads'");
    if (seq && sqlite3_step(seq.get()) == SQLITE_ROW) nextId = seq.integerAt(0);
  }
  return run("CREATE TABLE downloads_utf8 ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT NOT NULL, folder TEXT NOT NULL,"
             " name TEXT NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL,"
             " total INTEGER NOT NULL, validator BLOB NOT NULL, failure TEXT NOT NULL, saved TEXT NOT NULL,"
             " added INTEGER NOT NULL, open_after INTEGER NOT NULL DEFAULT 0, segments TEXT NOT NULL DEFAULT '',"
             " failure_code TEXT NOT NULL DEFAULT '', http_status INTEGER NOT NULL DEFAULT 0,"
             " site TEXT NOT NULL DEFAULT '', page TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '',"
             " audio INTEGER NOT NULL DEFAULT 0, artist TEXT NOT NULL DEFAULT '',"
             " placing_path TEXT NOT NULL DEFAULT '', placing_file TEXT NOT NULL DEFAULT '',"
             " max_connections INTEGER NOT NULL DEFAULT 0, limit_rate INTEGER NOT NULL DEFAULT 0,"
             " kind TEXT NOT NULL DEFAULT '', limit_group TEXT NOT NULL DEFAULT '',"
             " failure_detail TEXT NOT NULL DEFAULT '', failure_variant INTEGER NOT NULL DEFAULT 0,"
             " stream TEXT NOT NULL DEFAULT '', quality TEXT NOT NULL DEFAULT '',"
             " cookie_file TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', year TEXT NOT NULL DEFAULT '',"
             " thumbnail TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
             " audio_format TEXT NOT NULL DEFAULT '', tag_note TEXT NOT NULL DEFAULT '')") &&
         run("INSERT INTO downloads_utf8 (id, address, folder, name, replace, phase, bytes, total, validator,"
             " failure, saved, added, open_after, segments, failure_code, http_status, site, page, source, audio,"
             " artist, placing_path, placing_file, max_connections, limit_rate, kind, limit_group, failure_detail,"
             " failure_variant, stream, quality)"
             " SELECT id, zumelo_utf8(address), zumelo_utf8(folder), zumelo_utf8(name), replace, phase, bytes,"
             " total, validator, zumelo_utf8(failure), zumelo_utf8(saved), added, open_after, segments,"
             " failure_code, http_status, site, zumelo_utf8(page), zumelo_utf8(source), audio,"
             " zumelo_utf8(artist), zumelo_utf8(placing_path), placing_file, max_connections, limit_rate,"
             " kind, limit_group, failure_detail, failure_variant, stream, quality FROM downloads") &&
         run("DROP TABLE downloads") && run("ALTER TABLE downloads_utf8 RENAME TO downloads") &&
         run(("UPDATE sqlite_sequence SET seq = max(seq, " + std::to_string(nextId) + ") WHERE name = 'downloads'")
                 .c_str());
}

namespace {

// The sentences of a failure that histories up to version 8 kept, each
// with what follows its fixed part (the detail), for the codes whose words
// named something. They are those versions' words, fixed with them.
struct OldWords {
  FailureCode code;
  int variant;
  std::string_view start;
};
constexpr OldWords kOldWords[] = {
    {FailureCode::noSpace, 0, "下载失败：缓存文件夹所在磁盘空间不足，已删除未下载完的部分。缓存文件夹："},
    {FailureCode::noSpace, DownloadRecord::kOfTheAudio, "保存音频时磁盘空间不足："},
    {FailureCode::partLost, 0, "下载失败：缓存中的临时文件在下载时被删除或替换，下载的内容已无法使用。临时文件："},
    {FailureCode::moveFailed, DownloadRecord::kOfTheAudio, "无法在该文件夹中保存音频："},
    {FailureCode::noCache, 0, "下载失败：无法使用缓存文件夹 "},
    {FailureCode::proxy, 1, "无法使用代理（找不到代理服务器的地址）："},
    {FailureCode::proxy, 2, "无法使用代理（连不上代理服务器）："},
    {FailureCode::proxy, 3, "无法使用代理（代理服务器的回答无法识别）："},
    {FailureCode::noExtractor, 0, "提取音频所需的组件缺失或无法载入："},
};

// And the sentences that named nothing: the code says all of them.
constexpr std::string_view kOldFixedWords[] = {
    "下载失败", "状态：移动文件失败", "视频中没有音轨，无法提取音频",
    "下载到的文件不是可以读取的视频，无法提取音频", "视频文件不完整或已损坏，无法提取音频"};

// The detail and variant of a failure kept as `words` with `code`. Words
// that are none of those sentences (a history from before codes were
// kept, or words of another making) are kept whole as the detail, so
// nothing of a cause is lost.
std::pair<std::string, int> failureValues(FailureCode code, const std::string& words) {
  for (const OldWords& w : kOldWords) {
    if (w.code == code && words.starts_with(w.start)) return {words.substr(w.start.size()), w.variant};
  }
  for (const std::string_view fixed : kOldFixedWords) {
    if (code != FailureCode::none && words == fixed) return {"", 0};
  }
  return {words, 0};
}

}  // namespace

bool DownloadStore::failuresAsValues() {
  std::vector<std::tuple<std::int64_t, std::string, int>> values;
  {
    Statement rows(db_, "SELECT id, failure, failure_code FROM downloads WHERE failure != ''");
    if (!rows) return false;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
      auto [detail, variant] = failureValues(failureCodeFromName(rows.textAt(2)), rows.utf8At(1));
      values.emplace_back(rows.integerAt(0), std::move(detail), variant);
    }
    if (code != SQLITE_DONE) return false;
  }
  Statement s(db_, "UPDATE downloads SET failure = '', failure_detail = ?1, failure_variant = ?2 WHERE id = ?3");
  if (!s) return false;
  for (const auto& [id, detail, variant] : values) {
    sqlite3_reset(s.get());
    s.utf8(1, detail);
    s.integer(2, variant);
    s.integer(3, id);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return false;
  }
  return true;
}

bool DownloadStore::run(const char* sql) {
  if (!db_) return false;
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) fail(HistoryProblem::Kind::cannotOpen, code);
  return code == SQLITE_OK;
}

bool DownloadStore::write(const std::vector<Change>& changes) {
  if (!db_) return false;
  busy_ = false;
  if (changes.empty()) return true;
  if (!run("BEGIN IMMEDIATE")) return false;
  int code = SQLITE_OK;
  for (const Change& c : changes) {
    Statement s(db_, c.record ? "INSERT OR REPLACE INTO downloads (address, folder, name, replace, phase, bytes, total,"
                                " validator, failure, saved, added, open_after, id, segments, failure_code,"
                                " http_status, site, page, source, audio, artist, placing_path, placing_file,"
                                " max_connections, limit_rate, kind, limit_group, failure_detail, failure_variant,"
                                " stream, quality, cookie_file, album, year, thumbnail, title, audio_format, tag_note)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
                                " ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34,"
                                " ?35, ?36, ?37, ?38)"
                              : "DELETE FROM downloads WHERE id=?13");
    if (!s) {
      code = sqlite3_errcode(db_);
      break;
    }
    if (c.record) bindRecord(s, *c.record);
    s.integer(13, c.id);
    code = sqlite3_step(s.get());
    if (code != SQLITE_DONE) break;
    code = SQLITE_OK;
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    fail(HistoryProblem::Kind::readOnly, code);
    return false;
  }
  return true;
}

namespace {

// A row of kColumns as a record.
DownloadRecord recordAt(const Statement& s) {
  DownloadRecord r;
  r.id = s.integerAt(0);
  r.address = s.utf8At(1);
  r.folder = s.utf8At(2);
  r.fileName = s.utf8At(3);
  r.replace = s.integerAt(4) != 0;
  r.phase = jobPhaseFromName(s.textAt(5));
  r.bytes = s.integerAt(6);
  r.total = s.integerAt(7);
  r.validator = s.textAt(8);
  r.savedPath = s.utf8At(10);
  r.addedMs = s.integerAt(11);
  r.openAfter = s.integerAt(12) != 0;
  r.segments = segmentsFromText(s.textAt(13));
  r.failureCode = failureCodeFromName(s.textAt(14));
  r.httpStatus = static_cast<long>(s.integerAt(15));
  r.site = s.textAt(16);
  r.page = s.utf8At(17);
  r.source = s.utf8At(18);
  r.audio = s.integerAt(19) != 0;
  r.artist = s.utf8At(20);
  r.placingPath = s.utf8At(21);
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(s.textAt(22).c_str(), "%llu:%llu", &device, &inode) == 2) {
    r.placingDevice = device;
    r.placingInode = inode;
  }
  r.maxConnections = static_cast<int>(s.integerAt(23));
  r.limitRate = s.integerAt(24);
  r.kind = s.textAt(25);
  r.limitGroup = s.textAt(26);
  r.failureDetail = s.utf8At(27);
  r.failureVariant = static_cast<int>(s.integerAt(28));
  r.stream = s.textAt(29);
  r.quality = s.textAt(30);
  r.cookieFile = s.utf8At(31);
  r.album = s.utf8At(32);
  r.year = s.utf8At(33);
  r.thumbnail = s.utf8At(34);
  r.title = s.utf8At(35);
  r.audioFormat = s.textAt(36);
  r.tagNote = s.utf8At(37);
  r.liveBytes = r.bytes;
  return r;
}

// Phases are written as blobs; an older history may hold them as text.
constexpr const char* kSettled = "CAST(phase AS TEXT) IN ('finished', 'cancelled')";

// The settled rows a query of the history reads: ids up to ?1, without
// those listed (numbers, written in as they are).
std::string settledWhere(const std::vector<std::int64_t>& without) {
  std::string where = std::string(" WHERE ") + kSettled + " AND id <= ?1";
  if (!without.empty()) {
    where += " AND id NOT IN (";
    for (std::size_t i = 0; i < without.size(); ++i) where += (i ? "," : "") + std::to_string(without[i]);
    where += ")";
  }
  return where;
}

}  // namespace

bool DownloadStore::select(const std::string& sqlAfterColumns, const std::function<void(StoreStatement&)>& bind,
                           const std::function<bool(DownloadRecord&&)>& each) {
  if (!db_) return false;
  Statement s(db_, ("SELECT " + std::string(kColumns) + " FROM downloads" + sqlAfterColumns).c_str());
  if (!s) {
    fail(HistoryProblem::Kind::otherSchema, sqlite3_errcode(db_));
    return false;
  }
  if (bind) bind(s);
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (!each(recordAt(s))) return true;
  }
  if (code != SQLITE_DONE) {
    // Rows read so far are not the whole history: never listed as if they were.
    fail(HistoryProblem::Kind::damaged, code);
    if (busy_) problem_ = {HistoryProblem::Kind::damaged, path_, sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)};
    return false;
  }
  return true;
}

std::optional<std::vector<DownloadRecord>> DownloadStore::rows(const std::string& sqlAfterColumns,
                                                               const std::function<void(StoreStatement&)>& bind) {
  std::vector<DownloadRecord> out;
  if (!select(sqlAfterColumns, bind, [&](DownloadRecord&& r) {
        out.push_back(std::move(r));
        return true;
      })) {
    return std::nullopt;
  }
  return out;
}

std::optional<DownloadRecord> DownloadStore::firstRow(const std::string& sqlAfterColumns,
                                                      const std::function<void(StoreStatement&)>& bind) {
  std::optional<DownloadRecord> found;
  select(sqlAfterColumns, bind, [&](DownloadRecord&& r) {
    found = std::move(r);
    return false;
  });
  return found;
}

std::optional<std::vector<DownloadRecord>> DownloadStore::all() { return rows(" ORDER BY id", nullptr); }

std::optional<std::vector<DownloadRecord>> DownloadStore::unsettled() {
  return rows(std::string(" WHERE NOT ") + kSettled + " ORDER BY id", nullptr);
}

bool DownloadStore::forEach(const std::function<bool(const DownloadRecord&)>& each) {
  return select(" ORDER BY id", nullptr, [&](DownloadRecord&& r) { return each(r); });
}

bool DownloadStore::pageAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows) {
  return select(
      " WHERE id > ?1 ORDER BY id LIMIT ?2",
      [&](Statement& s) {
        s.integer(1, after);
        s.integer(2, limit);
      },
      [&](DownloadRecord&& r) {
        rows.push_back(std::move(r));
        return true;
      });
}

std::optional<DownloadRecord> DownloadStore::read(std::int64_t id) {
  return firstRow(" WHERE id = ?1", [id](Statement& s) { s.integer(1, id); });
}

std::optional<DownloadRecord> DownloadStore::latestOf(const std::string& page, const std::string& address,
                                                      const std::string& folder, bool audio) {
  const auto bind = [&](Statement& s) {
    s.utf8(1, folder);
    s.utf8(2, page.empty() ? address : page);
    s.integer(3, audio ? 1 : 0);
  };
  const std::string same = page.empty() ? "address = ?2 AND length(page) = 0" : "page = ?2";
  return firstRow(" WHERE folder = ?1 AND " + same +
                      " AND audio = ?3 AND CAST(phase AS TEXT) <> 'cancelled' ORDER BY id DESC LIMIT 1",
                  bind);
}

std::optional<std::vector<std::pair<std::string, std::string>>> DownloadStore::savedFiles(
    const std::vector<std::string>& keys) {
  if (!db_) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> found;
  constexpr std::size_t kChunk = 500;
  for (std::size_t from = 0; from < keys.size(); from += kChunk) {
    const std::size_t n = std::min(kChunk, keys.size() - from);
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += (i ? ",?" : "?") + std::to_string(i + 1);
    // Each side of the OR has its index (the pages', the addresses').
    Statement s(db_, ("SELECT page, address, saved FROM downloads WHERE (page IN (" + list +
                      ") OR (address IN (" + list + ") AND length(page) = 0)) AND length(saved) > 0"
                      " AND CAST(phase AS TEXT) = 'finished' ORDER BY id")
                         .c_str());
    if (!s) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) s.utf8(static_cast<int>(i + 1), keys[from + i]);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s.get())) == SQLITE_ROW) {
      const std::string page = s.utf8At(0);
      found.emplace_back(page.empty() ? s.utf8At(1) : page, s.utf8At(2));
    }
    if (step != SQLITE_DONE) return std::nullopt;
  }
  return found;
}

std::int64_t DownloadStore::lastId() {
  if (!db_) return 0;
  Statement s(db_, "SELECT COALESCE(MAX(id), 0) FROM downloads");
  return s && sqlite3_step(s.get()) == SQLITE_ROW ? s.integerAt(0) : 0;
}

std::optional<std::int64_t> DownloadStore::settledCount(std::int64_t upTo, const std::vector<std::int64_t>& without) {
  if (!db_) return std::nullopt;
  Statement s(db_, ("SELECT COUNT(*) FROM downloads" + settledWhere(without)).c_str());
  if (!s) return std::nullopt;
  s.integer(1, upTo);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return s.integerAt(0);
}

std::optional<std::vector<DownloadRecord>> DownloadStore::settledPage(std::int64_t upTo,
                                                                      const std::vector<std::int64_t>& without,
                                                                      std::int64_t offset, std::int64_t limit) {
  return rows(settledWhere(without) + " ORDER BY id LIMIT ?2 OFFSET ?3", [&](Statement& s) {
    s.integer(1, upTo);
    s.integer(2, limit);
    s.integer(3, offset);
  });
}

}  // namespace zumelo
