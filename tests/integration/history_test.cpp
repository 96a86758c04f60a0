// The download history when it cannot be used as it should: a file that is
// not a history, one of a newer version, another program's table, a link
// planted in its place, a data or cache folder that is not the user's, and
// another process holding the database's lock. Downloads go on, the problem
// is said once with the path, and nothing is written over what cannot be
// understood.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/downloads/download_queue.h"
#include "core/downloads/temp_file.h"
#include "core/words/texts.h"
#include "core/words/wording.h"
#include "core_fixture.h"
#include "download_run.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/codepage.h"
#include "tmpfs_mount.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::holdsFilePattern;
using Kind = HistoryProblem::Kind;

class ProblemListener : public DownloadListener {
 public:
  void downloadChanged(const DownloadRecord&) override {}
  void downloadRemoved(std::int64_t) override {}
  void historyProblem(const HistoryProblem& p) override {
    std::lock_guard lock(mutex_);
    problems_.push_back(p);
  }
  std::vector<HistoryProblem> problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<HistoryProblem> problems_;
};

// Runs SQL on a database file of the test's own (another connection than
// the queue's).
void sql(const fs::path& db, const std::string& text) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(h, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(h);
}

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HistoryTest : public test::CoreTest {
 protected:
  fs::path db() const { return dir / "history.db"; }
  static const DownloadRecord* recordOf(const std::vector<DownloadRecord>& list, std::int64_t id) {
    for (const DownloadRecord& r : list) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  static JobPhase phaseOf(const DownloadQueue& q, std::int64_t id) {
    const auto list = q.snapshot();
    const DownloadRecord* r = recordOf(list, id);
    return r ? r->phase : JobPhase::cancelled;
  }
  bool cacheHoldsPartFiles() const {
    for (const auto& e : fs::directory_iterator(dir / "cache")) {
      if (e.path().filename().string().rfind("download-", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(HistoryTest, AnUnusableHistoryIsSaidOnceLeftAsItIsAndOrphansNothing) {
  sites->setFault("/files/", {.dripMs = 10, .dripBytes = 32 * 1024});
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    Kind kind;
  } cases[] = {
      {"garbage", [](const fs::path& p) { std::ofstream(p) << std::string(5000, 'x'); }, Kind::notDatabase},
      {"a newer version",
       [](const fs::path& p) { sql(p, "CREATE TABLE downloads (id INTEGER PRIMARY KEY, x); PRAGMA user_version=99"); },
       Kind::newerVersion},
      {"another program's table",
       [](const fs::path& p) { sql(p, "CREATE TABLE downloads (id INTEGER PRIMARY KEY, what TEXT)"); },
       Kind::otherSchema},
      {"a planted link",
       [this](const fs::path& p) {
         std::ofstream(dir / "elsewhere") << "not to be touched";
         fs::create_symlink(dir / "elsewhere", p);
       },
       Kind::link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(db());
    c.make(db());
    const std::string before = bytesOf(db());
    const std::string name = std::string("h") + std::to_string(&c - cases) + ".mp4";
    sites->setFile(name, 400000);
    sites->setFile("paused-" + name, 4 * 1024 * 1024);
    ProblemListener listener;
    {
      DownloadQueue queue(queueOptions(), &listener);
      EXPECT_TRUE(queue.keepsHistory());  // not "another running Zumelo"
      const std::int64_t id = queue.add(fileUrl(name), folder("save"), name);
      const std::int64_t paused = queue.add(fileUrl("paused-" + name), folder("save"), "paused-" + name);
      ASSERT_TRUE(test::waitUntil([&] { return fileSize(queue.tempPath(paused)) > 0; }));
      queue.pause(paused);
      // The download runs all the same.
      ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::finished; }, 60s));
      ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, paused) == JobPhase::paused; }));
      EXPECT_TRUE(holdsFilePattern(dir / "save" / name, 400000));
      EXPECT_EQ(queue.historyProblem().kind, c.kind);
    }
    const auto problems = listener.problems();
    ASSERT_EQ(problems.size(), 1u);  // once
    EXPECT_EQ(problems[0].kind, c.kind);
    EXPECT_EQ(problems[0].path, db().string());
    EXPECT_TRUE(bytesOf(db()) == before);  // nothing written over it
    if (c.kind == Kind::link) {
      EXPECT_TRUE(fs::is_symlink(db()));
      EXPECT_EQ(bytesOf(dir / "elsewhere"), "not to be touched");
    }
    // Nothing can go on with a paused download's bytes: they do not stay.
    EXPECT_FALSE(cacheHoldsPartFiles());
    fs::remove(db());
  }
}

TEST_F(HistoryTest, AnotherProcessHoldingTheLockDelaysTheWritesNotTheDownloads) {
  sites->setFile("locked.mp4", 300000);
  ProblemListener listener;
  DownloadQueue queue(queueOptions(), &listener);
  // Another connection takes the database's write lock and keeps it.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::int64_t id = queue.add(fileUrl("locked.mp4"), folder("save"), "locked.mp4");
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::finished; }, 60s));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "locked.mp4", 300000));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // The writes go on, in order, once the lock is free: the history has it finished.
  ASSERT_TRUE(test::waitUntil([&] {
    DownloadStore store(db().string(), true);
    const auto rows = store.all();
    return rows && rows->size() == 1 && (*rows)[0].phase == JobPhase::finished;
  }));
  EXPECT_TRUE(listener.problems().empty());
}

TEST_F(HistoryTest, AProgramThatKeepsNoHistoryLeavesNoFileWhereItWasStarted) {
  // One queue keeps the history; a second one beside it and one without a
  // history keep their lists in memory: the folder they were started in
  // gets nothing (no stray database file).
  sites->setFile("beside.mp4", 200000);
  const fs::path started = dir / "started-here";
  fs::create_directories(started);
  {
    test::InWorkingFolder in(started);
    DownloadQueue keeper(queueOptions(), nullptr);
    DownloadQueue beside(queueOptions(), nullptr);
    DownloadQueueOptions none = queueOptions();
    none.databasePath.clear();
    DownloadQueue alone(none, nullptr);
    ASSERT_TRUE(keeper.keepsHistory());
    ASSERT_FALSE(beside.keepsHistory());
    const std::int64_t id = beside.add(fileUrl("beside.mp4"), folder("save"), "beside.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return phaseOf(beside, id) == JobPhase::finished; }, 60s));
    EXPECT_TRUE(holdsFilePattern(dir / "save" / "beside.mp4", 200000));
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(started)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(HistoryTest, AFullDataFolderIsSaidOnceAndTheDownloadsRunOn) {
  test::TmpfsMount small(dir / "small", "256k");
  if (!small.mounted()) GTEST_SKIP() << "needs a tmpfs (root)";
  DownloadQueueOptions o = queueOptions();
  o.databasePath = (small.path() / "downloads.db").string();
  ProblemListener listener;
  DownloadQueue queue(o, &listener);
  ASSERT_TRUE(listener.problems().empty());
  // Then the disk fills up (another program's file).
  {
    std::ofstream fill(small.path() / "fill", std::ios::binary);
    const std::string block(4096, 'f');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  sites->setFile("full.mp4", 100000);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 30; ++i) {
    ids.push_back(queue.add(fileUrl("full.mp4"), folder("save"), "full-" + std::to_string(i) + ".mp4"));
  }
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, ids.back()) == JobPhase::finished; }, 60s));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "full-29.mp4", 100000));
  ASSERT_TRUE(test::waitUntil([&] { return !listener.problems().empty(); }));
  const auto problems = listener.problems();
  EXPECT_EQ(problems.size(), 1u);  // once, not for every write
  EXPECT_EQ(problems[0].kind, Kind::noSpace);
  EXPECT_EQ(problems[0].path, o.databasePath);
}

TEST_F(HistoryTest, AnOlderHistoryIsBroughtUpToDateWithItsRows) {
  const std::string oldColumns =
      "id INTEGER PRIMARY KEY AUTOINCREMENT, address BLOB NOT NULL, folder BLOB NOT NULL,"
      " name BLOB NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL,"
      " total INTEGER NOT NULL, validator BLOB NOT NULL, failure BLOB NOT NULL, saved BLOB NOT NULL,"
      " added INTEGER NOT NULL";
  const struct {
    const char* kind;
    std::string schema;
  } histories[] = {
      // From before the version was kept: no open_after, no segments.
      {"unversioned",
       "CREATE TABLE downloads (" + oldColumns + ");"
       "INSERT INTO downloads VALUES (4, 'http://h/a.mp4', '/s/', 'a.mp4', 0, 'finished', 9, 9, '', '', '/s/a.mp4', 1);"
       "INSERT INTO downloads VALUES (5, 'http://h/b.mp4', '/s/', 'b.mp4', 0, 'failed', 0, -1, '', 'x', '', 2)"},
      // Version 1: failures without their cause, downloads without their hit.
      {"version 1",
       "CREATE TABLE downloads (" + oldColumns +
           ", open_after INTEGER NOT NULL DEFAULT 0, segments TEXT NOT NULL DEFAULT '');"
           "INSERT INTO downloads VALUES (4, 'http://h/a.mp4', '/s/', 'a.mp4', 0, 'finished', 9, 9, '', '', '/s/a.mp4', 1, 0, '');"
           "INSERT INTO downloads VALUES (5, 'http://h/b.mp4', '/s/', 'b.mp4', 0, 'failed', 0, -1, '', 'x', '', 2, 1, '');"
           "PRAGMA user_version=1"},
  };
  for (const auto& history : histories) {
    SCOPED_TRACE(history.kind);
    fs::remove(db());
    sql(db(), history.schema);
    ProblemListener listener;
    {
      // The queue holds the failed one; the finished one stays in the
      // history, read a page at a time.
      DownloadQueue queue(queueOptions(), &listener);
      const auto held = queue.snapshot();
      ASSERT_EQ(held.size(), 1u);
      // A failure from before causes were kept: its words, no cause.
      EXPECT_EQ(held[0].id, 5);
      EXPECT_EQ(held[0].phase, JobPhase::failed);
      EXPECT_EQ(failureSentence(held[0]), "x");
      EXPECT_EQ(held[0].failureCode, FailureCode::none);
      EXPECT_TRUE(held[0].page.empty());
      DownloadStore stored(db().string(), true);
      const auto settled = stored.settledPage(stored.lastId(), {}, 0, 10);
      ASSERT_TRUE(settled && settled->size() == 1u);
      EXPECT_EQ((*settled)[0].id, 4);
      EXPECT_EQ((*settled)[0].savedPath, "/s/a.mp4");
    }
    EXPECT_TRUE(listener.problems().empty());
    DownloadStore store(db().string(), true);
    ASSERT_TRUE(store.ok()) << store.problem().detail;
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), DownloadStore::kSchemaVersion);
    sqlite3_finalize(s);
    sqlite3_close(h);
  }
}

// Reads one value of the history as another tool would.
std::string column(const fs::path& db, const std::string& query) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, query.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      const auto* p = sqlite3_column_text(s, 0);
      out = p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))
              : "";
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  return out;
}

TEST_F(HistoryTest, AHistoryOfGbkTextsIsKeptAsUtf8TextWithNothingLost) {
  // Two rows as the program wrote them before its history kept UTF-8 (a
  // download of 晴天 and one of 七里香 into /tmp/fx/音乐/ from 音悅台, by
  // 周杰伦), a failure in words, a name with a byte no code page maps, and
  // the ids up to 9 given once.
  sql(db(),
      "CREATE TABLE downloads ( id INTEGER PRIMARY KEY AUTOINCREMENT, address BLOB NOT NULL, folder BLOB NOT NULL,"
      " name BLOB NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL, total INTEGER NOT"
      " NULL, validator BLOB NOT NULL, failure BLOB NOT NULL, saved BLOB NOT NULL, added INTEGER NOT NULL,"
      " open_after INTEGER NOT NULL DEFAULT 0, segments TEXT NOT NULL DEFAULT '', failure_code TEXT NOT NULL DEFAULT"
      " '', http_status INTEGER NOT NULL DEFAULT 0, site TEXT NOT NULL DEFAULT '', page BLOB NOT NULL DEFAULT '',"
      " source BLOB NOT NULL DEFAULT '', audio INTEGER NOT NULL DEFAULT 0, artist BLOB NOT NULL DEFAULT '',"
      " placing_path BLOB NOT NULL DEFAULT '', placing_file TEXT NOT NULL DEFAULT '');"
      "INSERT INTO downloads VALUES(1,X'687474703a2f2f3132372e302e302e313a33383939352f66696c65732f323030312e6d7034',"
      "X'2f746d702f66782fd2f4c0d62f',X'c7e7ccec2e6d7034',0,X'66696e6973686564',252799,252799,"
      "X'22323030312e6d70342d763122',X'',X'2f746d702f66782fd2f4c0d62fc7e7ccec2e6d7034',1797212689471,0,X'',X'',0,"
      "X'79696e797565746169',X'687474703a2f2f762e79696e7975657461692e636f6d2f766964656f2f32303031',X'd2f49082cca8',0,"
      "X'd6dcbddcc2d7',X'2f746d702f66782fd2f4c0d62fc7e7ccec2e6d7034',X'36353032343a3130393532383834');"
      "INSERT INTO downloads VALUES(2,X'687474703a2f2f3132372e302e302e313a33383939352f66696c65732f323030322e6d7034',"
      "X'2f746d702f66782fd2f4c0d62f',X'c6dfc0efcfe32e6d7034',0,X'66696e6973686564',253086,253086,"
      "X'22323030322e6d70342d763122',X'',X'2f746d702f66782fd2f4c0d62fc6dfc0efcfe32e6d7034',1797212689472,0,X'',X'',0,"
      "X'79696e797565746169',X'687474703a2f2f762e79696e7975657461692e636f6d2f766964656f2f32303032',X'd2f49082cca8',0,"
      "X'd6dcbddcc2d7',X'2f746d702f66782fd2f4c0d62fc6dfc0efcfe32e6d7034',X'36353032343a3130393532393131');"
      "INSERT INTO downloads VALUES(3,X'687474703a2f2f682f632e6d7034',X'2f732f',X'ff41',0,X'6661696c6564',0,-1,X'',"
      "X'cdf8c2e7d6d0b6cf',X'',1,0,'','network',0,'','',X'',0,X'',X'','');"
      "UPDATE sqlite_sequence SET seq = 9 WHERE name = 'downloads';"
      "PRAGMA user_version=4");
  const std::string names[] = {"晴天.mp4", "七里香.mp4", "\xFF\x41"};
  {
    DownloadStore store(db().string());
    ASSERT_TRUE(store.ok()) << store.problem().detail;
    // The program reads every row, each text whole.
    for (int id = 1; id <= 3; ++id) {
      const auto r = store.read(id);
      ASSERT_TRUE(r) << id;
      EXPECT_EQ(r->fileName, names[id - 1]);
    }
    const auto first = store.read(1);
    EXPECT_EQ(first->folder, "/tmp/fx/音乐/");
    EXPECT_EQ(first->source, "音悅台");
    EXPECT_EQ(first->artist, "周杰伦");
    EXPECT_EQ(first->validator, "\"2001.mp4-v1\"");
    EXPECT_EQ(store.read(3)->failureDetail, "网络中断");
    // The earlier download of the same page into the same folder is found.
    EXPECT_EQ(store.latestOf("http://v.yinyuetai.com/video/2001", "", "/tmp/fx/音乐/", false)->id, 1);
    // The ids given before stay given.
    EXPECT_EQ(column(db(), "SELECT seq FROM sqlite_sequence WHERE name = 'downloads'"), "9");
    // A new row is written as UTF-8 text too.
    DownloadRecord r;
    r.id = 10;
    r.address = "http://h/d.mp4";
    r.folder = "/s/";
    r.fileName = "稻香.mp4";
    r.phase = JobPhase::finished;
    ASSERT_TRUE(store.write({{10, r}}));
  }
  // Another tool reads them as text.
  EXPECT_EQ(column(db(), "SELECT name FROM downloads WHERE id = 1"), "晴天.mp4");
  EXPECT_EQ(column(db(), "SELECT saved FROM downloads WHERE id = 2"), "/tmp/fx/音乐/七里香.mp4");
  EXPECT_EQ(column(db(), "SELECT source || artist FROM downloads WHERE id = 2"), "音悅台周杰伦");
  EXPECT_EQ(column(db(), "SELECT failure_detail FROM downloads WHERE id = 3"), "网络中断");
  EXPECT_EQ(column(db(), "SELECT name FROM downloads WHERE id = 10"), "稻香.mp4");
  EXPECT_EQ(column(db(), "SELECT typeof(name) || typeof(folder) FROM downloads WHERE id = 10"), "texttext");
  // What no code page maps is kept as its bytes.
  EXPECT_EQ(column(db(), "SELECT name FROM downloads WHERE id = 3"), "\xFF\x41");
  EXPECT_EQ(column(db(), "PRAGMA user_version"), std::to_string(DownloadStore::kSchemaVersion));
}

TEST_F(HistoryTest, AFailureAnOlderVersionKeptInWordsIsReadAsItsCauseInBothLanguages) {
  // A history of version 8, whose failures are the Chinese sentences that
  // version wrote, one row for each form of them.
  const struct {
    const char* code;
    int status;
    const char* words;
    const char* chinese;  // the cause as the list and the command line say it ("": the words)
    const char* english;
  } rows[] = {
      {"disk-full", 0, "下载失败：缓存文件夹所在磁盘空间不足，已删除未下载完的部分。缓存文件夹：/c/", "",
       "no room left on the cache folder's disk; the partial file was deleted. Cache folder: /c/"},
      {"disk-full", 0, "保存音频时磁盘空间不足：/m/", "", "no room left on the disk while saving the audio: /m/"},
      {"part-lost", 0, "下载失败：缓存中的临时文件在下载时被删除或替换，下载的内容已无法使用。临时文件：/c/z-3", "",
       "the partial file in the cache was deleted or replaced during the download; what arrived cannot be used. "
       "Partial file: /c/z-3"},
      {"move-failed", 0, "状态：移动文件失败", "", "the file could not be moved into place"},
      {"move-failed", 0, "无法在该文件夹中保存音频：/m/", "", "cannot save the audio in this folder: /m/"},
      {"no-cache", 0, "下载失败：无法使用缓存文件夹 /c/", "", "cannot use the cache folder /c/"},
      {"proxy", 0, "无法使用代理（连不上代理服务器）：http://p.test:3128", "",
       "the proxy could not be used (it could not be reached): http://p.test:3128"},
      {"no-extractor", 0, "提取音频所需的组件缺失或无法载入：no module", "",
       "the part that extracts the audio is missing or cannot be loaded: no module"},
      {"no-audio", 0, "视频中没有音轨，无法提取音频", "", "the video has no sound track; no audio to extract"},
      {"http", 404, "下载失败", "服务器拒绝给出文件，HTTP 404", "the server refused the file, HTTP 404"},
      {"network", 0, "下载失败", "网络中断，或服务器没有给出完整的文件",
       "the network broke, or the server did not give the whole file"},
      // From before causes were kept: the words are all there is.
      {"", 0, "连接被重置", "", "unknown cause"},
  };
  std::string script =
      "CREATE TABLE downloads ( id INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT NOT NULL, folder TEXT NOT NULL,"
      " name TEXT NOT NULL, replace INTEGER NOT NULL, phase TEXT NOT NULL, bytes INTEGER NOT NULL,"
      " total INTEGER NOT NULL, validator BLOB NOT NULL, failure TEXT NOT NULL, saved TEXT NOT NULL,"
      " added INTEGER NOT NULL, open_after INTEGER NOT NULL DEFAULT 0, segments TEXT NOT NULL DEFAULT '',"
      " failure_code TEXT NOT NULL DEFAULT '', http_status INTEGER NOT NULL DEFAULT 0,"
      " site TEXT NOT NULL DEFAULT '', page TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '',"
      " audio INTEGER NOT NULL DEFAULT 0, artist TEXT NOT NULL DEFAULT '',"
      " placing_path TEXT NOT NULL DEFAULT '', placing_file TEXT NOT NULL DEFAULT '',"
      " max_connections INTEGER NOT NULL DEFAULT 0, limit_rate INTEGER NOT NULL DEFAULT 0,"
      " kind TEXT NOT NULL DEFAULT '', limit_group TEXT NOT NULL DEFAULT '');";
  int id = 0;
  for (const auto& row : rows) {
    ++id;
    script += "INSERT INTO downloads (id, address, folder, name, replace, phase, bytes, total, validator, failure,"
              " saved, added, failure_code, http_status) VALUES (" + std::to_string(id) + ", 'http://h/" +
              std::to_string(id) + ".mp4', '/s/', 'a.mp4', 0, 'failed', 0, -1, '', '" + row.words + "', '', 1, '" +
              row.code + "', " + std::to_string(row.status) + ");";
  }
  sql(db(), script + "PRAGMA user_version=8");
  // Read read-only first (as zumelo-cli list reads it, or beside the older
  // version that holds it): as it will be once brought up to date, the file
  // left as it is. Then twice read-write: as the newer version brings it up
  // to date, and again.
  for (int open = 0; open <= 2; ++open) {
    SCOPED_TRACE(open);
    DownloadStore store(db().string(), open == 0);
    ASSERT_TRUE(store.ok()) << store.problem().detail;
    id = 0;
    for (const auto& row : rows) {
      const auto r = store.read(++id);
      ASSERT_TRUE(r) << id;
      SCOPED_TRACE(row.words);
      EXPECT_EQ(failureCodeName(r->failureCode), std::string(row.code));
      EXPECT_EQ(failureSentence(*r), row.words);
      EXPECT_EQ(failureCause(*r, Language::chinese), *row.chinese ? row.chinese : row.words);
      EXPECT_EQ(failureCause(*r, Language::english), row.english);
    }
    if (open == 0) {
      EXPECT_EQ(column(db(), "PRAGMA user_version"), "8");
    }
  }
  // Kept as values from then on: the words' column is empty, the detail
  // beside the code.
  EXPECT_EQ(column(db(), "SELECT count(*) FROM downloads WHERE failure != ''"), "0");
  EXPECT_EQ(column(db(), "SELECT failure_detail || ' ' || failure_variant FROM downloads WHERE id = 2"), "/m/ 1");
  EXPECT_EQ(column(db(), "PRAGMA user_version"), std::to_string(DownloadStore::kSchemaVersion));
}

TEST_F(HistoryTest, FoldersThatCannotBeUsedAreSaidWithTheirRealCause) {
  // A data folder on a read-only medium: the history's problem, with the
  // path, not another program keeping the list.
  {
    test::TmpfsMount readOnly(dir / "ro", "1m", true);
    if (readOnly.mounted()) {
      ProblemListener listener;
      DownloadQueueOptions o = queueOptions();
      o.databasePath = (readOnly.path() / "downloads.db").string();
      DownloadQueue queue(o, &listener);
      EXPECT_TRUE(queue.keepsHistory());
      ASSERT_EQ(listener.problems().size(), 1u);
      EXPECT_EQ(listener.problems()[0].kind, Kind::cannotOpen);
      EXPECT_EQ(listener.problems()[0].path, o.databasePath + ".lock");
      EXPECT_NE(listener.problems()[0].detail.find("Read-only"), std::string::npos) << listener.problems()[0].detail;
    }
  }
  // A data folder owned by another user is refused with that reason.
  fs::create_directories(dir / "data");
  ASSERT_EQ(::chown((dir / "data").c_str(), 65534, 65534), 0);
  EXPECT_EQ(historyDatabasePath(), "");
  const HistoryProblem foreign = historyFolderProblem();
  EXPECT_EQ(foreign.kind, Kind::cannotOpen);
  EXPECT_EQ(foreign.path, (dir / "data").string() + "/");
  EXPECT_EQ(foreign.detail, "它不属于当前用户");
  // A cache folder that is a link: the download fails saying so, with the path.
  fs::create_directories(dir / "real-cache");
  fs::create_directory_symlink(dir / "real-cache", dir / "linked-cache");
  SpecialFolders folders = specialFolders();
  folders.cache = (dir / "linked-cache").string() + "/";
  setSpecialFolders(folders);
  sites->setFile("nocache.mp4", 1000);
  DownloadQueueOptions o = queueOptions();
  o.tempFolder = tempFolder();
  EXPECT_EQ(o.tempFolder, "");
  DownloadQueue queue(o, nullptr);
  const std::int64_t id = queue.add(fileUrl("nocache.mp4"), folder("save"), "nocache.mp4");
  ASSERT_TRUE(test::waitUntil([&] { return phaseOf(queue, id) == JobPhase::failed; }));
  const auto list = queue.snapshot();
  const DownloadRecord failed = *recordOf(list, id);
  EXPECT_EQ(failureSentence(failed), texts().cacheUnusable + folders.cache + " (它是一个链接，出于安全不会使用)");
  // Kept as values (the path, and why), worded in either language.
  EXPECT_EQ(failed.failureDetail, folders.cache);
  EXPECT_EQ(failureCause(failed, Language::english),
            "cannot use the cache folder " + folders.cache + " (it is a link, which is not used for safety)");
  // A cache folder that cannot be written: why, with the system's own words.
  DownloadRecord unwritable = failed;
  unwritable.failureVariant = FolderTrouble{FolderTrouble::cannotCreate, EACCES}.variant();
  EXPECT_EQ(failureCause(unwritable, Language::english),
            "cannot use the cache folder " + folders.cache + " (it cannot be created or written: " +
                std::strerror(EACCES) + ")");
  EXPECT_EQ(failureSentence(unwritable),
            texts().cacheUnusable + folders.cache + " (" + texts().folderCannotCreate +
                systemErrorText(EACCES, Language::chinese) + ")");
}

}  // namespace
}  // namespace zumelo
