// zumelo-cli as a process against the fake file host: downloads, the
// history as a table and as JSON lines, Ctrl-C and the same command again,
// bad input with its messages and exit statuses, its language, and that it
// is built without Qt.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/history/download_store.h"
#include "core/protocol/list_channel.h"
#include "core/session/session.h"
#include "cli/table_text.h"
#include "recording_listener.h"
#include "cli_fixture.h"
#include "core_fixture.h"
#include "download_run.h"
#include "gbk.h"
#include "media_clip.h"
#include "pages.h"
#include "recording_proxy.h"
#include "spawn_process.h"
#include "test_paths.h"
#include "tmpfs_mount.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::holdsFilePattern;

// One JSON object, as `--json` writes a line: each value as text (a
// string's own, any other as JSON writes it); empty when the line is not
// one.
std::map<std::string, std::string> parseObject(const std::string& line) {
  std::map<std::string, std::string> fields;
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return fields;
  for (const auto& [key, value] : object.items()) fields[key] = value.is_string() ? value.get<std::string>() : value.dump();
  return fields;
}

using test::CliTest;
using test::slurp;

// The fields of a Download as the protocol's page lists them: the first
// column of its table, where a row may name several (`bytes`, `liveBytes`).
std::set<std::string> documentedDownloadFields() {
  std::istringstream page(slurp(test::paths::protocolDoc));
  std::set<std::string> fields;
  bool table = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("**Download**", 0) == 0) table = true;
    if (!table) continue;
    if (line.rfind("**Hit**", 0) == 0) break;
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at)) {
      const std::size_t end = first.find('`', at + 1);
      fields.insert(first.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  }
  return fields;
}

TEST_F(CliTest, DownloadsEndWholeAndTheHistoryReadsBackAsJson) {
  sites->setFile("one.mp4", 300000);
  sites->setFile("two.mp4", 1500000);
  const std::string save = (dir / "save").string();
  std::ofstream(dir / "save" / "two.mp4") << "the user's own";
  ASSERT_EQ(run({"download", "--to", save, fileUrl("one.mp4"), fileUrl("two.mp4")}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "one.mp4", 300000));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "two (2).mp4", 1500000));  // never over a file that is there
  EXPECT_EQ(slurp(dir / "save" / "two.mp4"), "the user's own");
  // The result alone on standard output: each saved file's path, in the
  // order asked, so that a script can take it.
  EXPECT_EQ(out, save + "/one.mp4\n" + save + "/two (2).mp4\n");
  // The progress on standard error; not a terminal: plain lines, each
  // download's ending among them.
  EXPECT_NE(err.find("one.mp4  已完成  " + save + "/one.mp4\n"), std::string::npos) << err;
  EXPECT_NE(err.find("two (2).mp4  已完成  " + save + "/two (2).mp4\n"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos);

  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  std::istringstream lines(out);
  std::vector<std::map<std::string, std::string>> records;
  for (std::string line; std::getline(lines, line);) {
    records.push_back(parseObject(line));
    ASSERT_FALSE(records.back().empty()) << line;
  }
  ASSERT_EQ(records.size(), 2u);
  // Each line is the protocol's Download form: the fields its page names,
  // all of them and no others.
  std::set<std::string> fields;
  for (const auto& [key, value] : records[0]) fields.insert(key);
  EXPECT_EQ(fields, documentedDownloadFields());
  EXPECT_EQ(records[0]["phase"], "finished");
  EXPECT_EQ(records[0]["savedPath"], save + "/one.mp4");
  EXPECT_EQ(records[0]["address"], fileUrl("one.mp4"));
  EXPECT_EQ(records[0]["bytes"], "300000");
  EXPECT_EQ(records[1]["folder"] + records[1]["fileName"], save + "/two (2).mp4");
  EXPECT_EQ(records[1]["total"], "1500000");
  ASSERT_EQ(run({"list"}), 0);
  EXPECT_NE(out.find("已完成  " + save + "/one.mp4"), std::string::npos) << out;
}

TEST_F(CliTest, InterruptedWithCtrlCTheSameCommandGoesOn) {
  constexpr std::int64_t kSize = 2 * 1024 * 1024 + 7;
  sites->setFile("slow.mp4", kSize);
  // Held a third of the way until the command has been interrupted.
  sites->setFileFaults("slow.mp4", {.holdAt = 700000});
  const std::vector<std::string> command = {"download", "--connections", "1", "--to", (dir / "save").string(),
                                            fileUrl("slow.mp4")};
  const pid_t first = start(command);
  ASSERT_GT(first, 0);
  const fs::path part = cacheFolder() / "download-1.part";
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(part) && fs::file_size(part) > 200000; }));
  ::kill(first, SIGINT);
  EXPECT_EQ(test::exitStatus(first), 130);
  EXPECT_NE(slurp(dir / "err.txt").find("已中断"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "save" / "slow.mp4"));

  sites->release("slow.mp4");
  ASSERT_EQ(run(command), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "slow.mp4", kSize));
  std::vector<std::string> ranges;
  for (const auto& r : sites->requestsTo("/files/slow.mp4")) {
    if (r.method == "GET") ranges.push_back(r.header("Range"));
  }
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
  EXPECT_GT(std::stoll(ranges[1].substr(6)), 200000);  // only the rest fetched again
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(CliTest, TheSameCommandAgainGoesOnWithWhatIsUnfinishedOnly) {
  // SMALL is done when Ctrl-C comes during BIG; the same command again says
  // SMALL is there already (no "small (2).bin") and BIG goes on from its
  // bytes. The same address twice in one command is one download.
  sites->setFile("small.bin", 100000);
  sites->setFile("big.bin", 3 * 1024 * 1024);
  // BIG's last bytes wait for the Ctrl-C: however slow the machine, it is
  // unfinished when it comes.
  std::atomic<bool> interrupted{false};
  sites->setFault("/files/big.bin",
                  {.dripMs = 20, .dripBytes = 16 * 1024, .holdTail = [&] { return interrupted.load(); }});
  const std::string save = (dir / "save").string();
  const std::vector<std::string> command = {"download", "--to", save, fileUrl("small.bin"), fileUrl("big.bin"),
                                            fileUrl("small.bin")};
  const pid_t first = start(command);
  ASSERT_TRUE(test::waitUntil([&] {
    return fs::exists(dir / "save" / "small.bin") && fs::exists(cacheFolder() / "download-2.part") &&
           fs::file_size(cacheFolder() / "download-2.part") > 100000;
  }));
  interrupted = true;
  ::kill(first, SIGINT);
  EXPECT_EQ(test::exitStatus(first), 130);
  sites->setFault("/files/big.bin", {});
  ASSERT_EQ(run(command), 0) << err;
  EXPECT_NE(err.find("small.bin  已下载过：" + save + "/small.bin"), std::string::npos) << err;
  // Both files are the command's result, the one already there too.
  EXPECT_EQ(out, save + "/small.bin\n" + save + "/big.bin\n");
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "small.bin", 100000));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "big.bin", 3 * 1024 * 1024));
  EXPECT_FALSE(fs::exists(dir / "save" / "small (2).bin"));
  const auto small = sites->requestsTo("/files/small.bin");
  EXPECT_EQ(std::count_if(small.begin(), small.end(), [](const auto& r) { return r.method == "GET"; }), 1);
  const auto big = sites->requestsTo("/files/big.bin");
  ASSERT_GE(big.size(), 2u);
  EXPECT_NE(big.back().header("Range"), "");  // went on from its bytes
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "save"), {}), 2);

  // A failed one goes on too, and the command waits for that try (the
  // failure it knew from before is not taken for its end).
  sites->setFile("refused.bin", 70000);
  sites->setFault("/files/refused.bin", {.status = 404});
  EXPECT_EQ(run({"download", "--to", save, fileUrl("refused.bin")}), 3);  // not found
  sites->setFault("/files/refused.bin", {});
  ASSERT_EQ(run({"download", "--to", save, fileUrl("refused.bin")}), 0) << err << out;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "refused.bin", 70000));
}

TEST_F(CliTest, KilledTheSameCommandAgainTakesItsDownloadUpAloneAndBesideAnOwner) {
  // SIGKILL leaves the history saying the download runs, in a process
  // that is gone; the same command again must take it up and finish it,
  // whether it owns the list itself or another program does.
  for (const bool besideOwner : {false, true}) {
    SCOPED_TRACE(besideOwner ? "beside an owner" : "alone");
    const std::string name = besideOwner ? "beside.bin" : "alone.bin";
    sites->setFile(name, 2 * 1024 * 1024);
    sites->setFileFaults(name, {.holdAt = 600000});
    const std::string save = (dir / "save").string();
    const std::vector<std::string> command = {"download", "--connections", "1", "--to", save, fileUrl(name)};
    const pid_t first = start(command);
    ASSERT_TRUE(test::waitUntil([&] {
      for (const auto& r : sites->requestsTo("/files/" + name)) {
        if (r.method == "GET") return true;
      }
      return false;
    }));
    ::kill(first, SIGKILL);
    test::exitStatus(first);
    sites->release(name);
    sites->setFileFaults(name, {});
    if (besideOwner) startOwner();
    ASSERT_EQ(run(command), 0) << err;
    EXPECT_EQ(out, save + "/" + name + "\n");
    EXPECT_TRUE(holdsFilePattern(dir / "save" / name, 2 * 1024 * 1024));
    owner.reset();
  }
}

TEST_F(CliTest, AHistoryThatCannotBeUsedIsSaidAndNothingIsPromised) {
  // Garbage where the history belongs: the download runs and ends (exit 0
  // for the download itself), the problem is said with its path, and Ctrl-C
  // promises no continuation; the file is left as it was.
  const fs::path history = dir / "xdg-data" / "zumelo" / "downloads.db";
  fs::create_directories(history.parent_path());
  std::ofstream(history) << std::string(3000, 'g');
  sites->setFile("g.mp4", 300000);
  ASSERT_EQ(run({"download", "--to", (dir / "save").string(), fileUrl("g.mp4")}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "g.mp4", 300000));
  // The database's own words are English: in Chinese its cause is said in Chinese.
  EXPECT_NE(err.find("下载列表文件已损坏或不是下载列表，未作改动：" + history.string() + "（不是数据库文件）"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("file is not a database"), std::string::npos) << err;
  EXPECT_NE(err.find("这次的下载不会被保留"), std::string::npos) << err;
  EXPECT_EQ(slurp(history), std::string(3000, 'g'));
  run({"download", "--to", (dir / "save").string(), fileUrl("g.mp4")}, "en_US.UTF-8");
  EXPECT_NE(err.find(history.string() + " (file is not a database)"), std::string::npos) << err;

  sites->setFile("gslow.mp4", 2 * 1024 * 1024);
  sites->setFault("/files/gslow.mp4", {.dripMs = 20, .dripBytes = 16 * 1024});
  const pid_t p = start({"download", "--to", (dir / "save").string(), fileUrl("gslow.mp4")});
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& e : fs::directory_iterator(cacheFolder())) {
      if (e.path().filename().string().rfind("download-", 0) == 0 && fs::file_size(e.path()) > 100000) return true;
    }
    return false;
  }));
  ::kill(p, SIGINT);
  EXPECT_EQ(test::exitStatus(p), 130);
  const std::string said = slurp(dir / "err.txt");
  EXPECT_EQ(said.find("再次运行同一命令会从已下载的部分继续"), std::string::npos) << said;
  EXPECT_NE(said.find("已下载的部分没有保留"), std::string::npos) << said;
  // Nothing could go on with its bytes: none are left behind.
  for (const auto& e : fs::directory_iterator(cacheFolder())) {
    EXPECT_NE(e.path().filename().string().rfind("download-", 0), 0u) << e.path();
  }
}

TEST_F(CliTest, ListReadsOnlyAndSaysWhenTheHistoryIsDamaged) {
  // A history of 2 000 rows on a file system of its own.
  test::TmpfsMount data(dir / "xdg-data", "16m");
  if (!data.mounted()) GTEST_SKIP() << "needs a tmpfs (root)";
  const fs::path history = dir / "xdg-data" / "zumelo" / "downloads.db";
  fs::create_directories(history.parent_path());
  {
    DownloadStore store(history.string());
    ASSERT_TRUE(store.ok());
    std::vector<DownloadStore::Change> rows;
    for (int i = 1; i <= 2000; ++i) {
      DownloadRecord r;
      r.id = i;
      r.address = "http://files.example/" + std::to_string(i) + ".mp4";
      r.folder = "/save/";
      r.fileName = std::string(60, 'n') + std::to_string(i) + ".mp4";
      r.phase = JobPhase::finished;
      // Sizes from 0.20KB to 762.94MB: the later rows' are wider.
      r.total = r.bytes = std::int64_t{i} * i * 200;
      rows.push_back({i, r});
    }
    ASSERT_TRUE(store.write(rows));
  }
  // On a read-only medium, `list` still lists all of it and writes nothing.
  ASSERT_EQ(::mount("tmpfs", data.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2000);
  ASSERT_EQ(::mount("tmpfs", data.path().c_str(), "tmpfs", MS_REMOUNT, nullptr), 0);
  // The table is printed in parts as it is read: every part's columns line
  // up with the first's.
  ASSERT_EQ(run({"list"}), 0) << err;
  std::istringstream table(out);
  std::size_t lines = 0, fileColumn = std::string::npos;
  for (std::string line; std::getline(table, line); ++lines) {
    if (lines == 0) continue;  // the header
    if (fileColumn == std::string::npos) fileColumn = line.find(std::string(60, 'n'));
    ASSERT_EQ(line.find(std::string(60, 'n')), fileColumn) << "line " << lines << ": " << line;
  }
  EXPECT_EQ(lines, 2001u);
  // One page in the middle damaged: said after the rows read before it,
  // exit 1, never a shorter list that looks whole.
  const auto size = fs::file_size(history);
  {
    std::fstream f(history, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((size / 4096 / 2) * 4096));
    const std::string junk(4096, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  EXPECT_EQ(run({"list"}), 1);
  EXPECT_NE(err.find("读取下载列表文件时出错"), std::string::npos) << err;
  EXPECT_NE(err.find(history.string()), std::string::npos) << err;
  EXPECT_LT(std::count(out.begin(), out.end(), '\n'), 2001) << "the damaged page's rows listed";
  // A link planted where the history belongs is refused, not followed.
  fs::rename(history, dir / "xdg-data" / "zumelo" / "real.db");
  fs::create_symlink(dir / "xdg-data" / "zumelo" / "real.db", history);
  EXPECT_EQ(run({"list"}), 1);
  EXPECT_NE(err.find("是一个链接"), std::string::npos) << err;
}

TEST_F(CliTest, ListShowsARunningDownloadAsRunningOnlyWhileItsProgramRuns) {
  const fs::path history = dir / "xdg-data" / "zumelo" / "downloads.db";
  fs::create_directories(history.parent_path());
  {
    DownloadStore store(history.string());
    ASSERT_TRUE(store.ok());
    DownloadRecord r;
    r.id = 1;
    r.address = "http://files.example/a.mp4";
    r.folder = "/save/";
    r.fileName = "a.mp4";
    r.phase = JobPhase::running;
    ASSERT_TRUE(store.write({{1, r}}));
  }
  // Nobody holds the history: the program that ran it ended meanwhile.
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  EXPECT_EQ(parseObject(out.substr(0, out.find('\n')))["phase"], "waiting");
  // While a program holds it, the download is running.
  const int lock = takeFileLock(history.string() + ".lock");
  ASSERT_GE(lock, 0);
  ASSERT_EQ(run({"list"}), 0) << err;
  EXPECT_NE(out.find("下载中"), std::string::npos) << out;
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  EXPECT_EQ(parseObject(out.substr(0, out.find('\n')))["phase"], "running");
  releaseFileLock(lock);
}

TEST_F(CliTest, SearchListsTheHitsAndTheirNumbersPlayAndDownload) {
  sites->setYinyuetaiHits("k", test::hits(3));
  ASSERT_EQ(run({"search", "k"}), 0) << err;
  EXPECT_EQ(out,
            "编号  歌名    歌手      来源\n"
            "   1  Song 1  Singer 1  音悅台\n"
            "   2  Song 2  Singer 2  音悅台\n"
            "   3  Song 3  Singer 3  音悅台\n");
  ASSERT_EQ(run({"search", "--json", "--site", "yinyuetai", "k"}), 0) << err;
  std::istringstream lines(out);
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    auto hit = parseObject(line);
    EXPECT_EQ(hit["n"], std::to_string(n)) << line;
    EXPECT_EQ(hit["title"], "Song " + std::to_string(n));
    EXPECT_EQ(hit["singer"], "Singer " + std::to_string(n));  // named for what it holds
    EXPECT_EQ(hit["source"], "音悅台");
  }
  EXPECT_EQ(n, 3);

  // What play would open, for a hit by its number.
  ASSERT_EQ(run({"url", "k", "2"}), 0) << err;
  EXPECT_EQ(out, fileUrl("1002.mp4") + "\n");
  EXPECT_EQ(run({"url", "k", "4"}), 2);
  EXPECT_NE(err.find("没有第 4 个结果，共有结果：3"), std::string::npos) << err;

  // Hits downloaded by number, under their titles.
  ASSERT_EQ(run({"download", "--to", (dir / "save").string(), "k", "1", "3"}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "Song 1.mp4", 3 * 1024 * 1024 + 12345));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "Song 3.mp4", 3 * 1024 * 1024 + 12345));
  EXPECT_FALSE(fs::exists(dir / "save" / "Song 2.mp4"));
  EXPECT_EQ(run({"download", "--to", (dir / "save").string(), "k", "0"}), 2);

  // Addresses as a browser gives them: a known site's video page is
  // resolved through the parsing service (not downloaded as a page), a
  // file's address is fetched as it is; both in one command.
  sites->setFile("given.bin", 40000);
  const std::size_t parsed = sites->requestsTo("/parse.php").size();
  fs::create_directories(dir / "pasted");
  ASSERT_EQ(run({"download", "--to", (dir / "pasted").string(), "http://v.yinyuetai.com/video/55", fileUrl("given.bin")}), 0)
      << err;
  EXPECT_EQ(sites->requestsTo("/parse.php").size(), parsed + 1);
  EXPECT_TRUE(holdsFilePattern(dir / "pasted" / "given.bin", 40000));
  // The page's video, named after the video (the page gives no title).
  EXPECT_TRUE(holdsFilePattern(dir / "pasted" / "55.mp4", 3 * 1024 * 1024 + 12345));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "pasted"), fs::directory_iterator()), 2);
}

TEST_F(CliTest, BadInputGetsItsMessageAndExitStatus) {
  sites->setFault("/files/gone.mp4", {.status = 404});
  sites->setFault("/files/went.mp4", {.status = 410});
  sites->setFault("/files/forbidden.mp4", {.status = 403});
  connectTo = "refused.test::127.0.0.1:1," + sites->connectTo();
  const std::string save = (dir / "save").string();
  std::ofstream(dir / "a-file") << "not a folder";
  // Each cause its own status: 1 other, 2 bad usage, 3 not found, 4 cannot
  // be reached, 5 cannot be written; each said in the user's language
  // (the option parser's complaints too), on standard error.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"frob"}, 2,
       "zumelo-cli: 没有这个命令（可用：search、url、download、list、sites、pause、resume、cancel、retry、remove、help；--help "
       "查看用法）：frob"},
      {{"search", "--site", "elsewhere", "k"}, 2,
       "zumelo-cli: --site: 应为以下之一（yinyuetai, iqiyi, all）：elsewhere\nzumelo-cli: 用 --help 查看用法。"},
      {{"search"}, 2, "缺少参数：KEYWORD"},
      {{"search", "nothing"}, 3, "抱歉，未找到相关歌曲"},
      {{"download"}, 2, "缺少参数：ADDRESS"},
      {{"download", "--to"}, 2, "选项后面缺少值：--to"},
      {{"download", "--frob", fileUrl("a.mp4")}, 2, "zumelo-cli: 没有这个选项：--frob\n"},
      // An unknown option names the nearest known one, of the command or the program.
      {{"list", "--jsn"}, 2, "没有这个选项：--jsn（是不是 --json？）"},
      {{"download", "--conections", "2", fileUrl("a.mp4")}, 2, "没有这个选项：--conections（是不是 --connections？）"},
      {{"--verison"}, 2, "没有这个选项：--verison（是不是 --version？）"},
      {{"-v"}, 2, "没有这个选项：-v"},
      {{"list", "extra"}, 2, "多余的参数：extra"},
      {{"url", "k", "x"}, 2, "N: 应为数字：x"},
      {{"download", "--connections", "17", fileUrl("a.mp4")}, 2, "--connections: 超出范围（应为 1 到 16）：17"},
      {{"download", "--connections", "many", fileUrl("a.mp4")}, 2, "--connections: 应为数字：many"},
      {{"download", "nope"}, 2, "缺少要下载的搜索结果序号（例如 zumelo-cli download 晴天 1 3）：nope"},
      {{"download", "nope", "x"}, 2, "不是可以下载的网址：x"},
      // A malformed address is bad usage, not network trouble.
      {{"download", "http://[::1"}, 2, "不是可以下载的网址：http://[::1"},
      {{"download", "http://127.0.0.1:99999/a.mp4"}, 2, "不是可以下载的网址：http://127.0.0.1:99999/a.mp4"},
      {{"download", fileUrl("a.mp4"), "HTTPS://exa mple.test:0/x"}, 2, "不是可以下载的网址：HTTPS://exa mple.test:0/x"},
      {{"help", "frob"}, 2, "没有这个命令"},
      {{"download", "--limit-rate", "fast", fileUrl("a.mp4")}, 2, "速度上限应为 0 到 1024G 之间的数字，可加 k、M、G：fast"},
      {{"download", "--jobs", "11", fileUrl("a.mp4")}, 2, "--jobs: 超出范围（应为 1 到 10）：11"},
      {{"download", "--to", (dir / "a-file" / "sub").string(), fileUrl("a.mp4")}, 5,
       "无法创建文件夹：" + (dir / "a-file" / "sub").string() + "/ (不是文件夹)"},
      {{"download", "--to", save, fileUrl("gone.mp4")}, 3, "gone.mp4  失败：服务器拒绝给出文件，HTTP 404"},
      {{"download", "--to", save, fileUrl("went.mp4")}, 3, "went.mp4  失败：服务器拒绝给出文件，HTTP 410"},
      {{"download", "--to", save, fileUrl("forbidden.mp4")}, 1, "forbidden.mp4  失败：服务器拒绝给出文件，HTTP 403"},
      {{"download", "--to", save, "http://refused.test/x.mp4"}, 4, "x.mp4  失败：网络中断，或服务器没有给出完整的文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(out, "");  // no result
    for (const char* english : {"Usage", "required", "not in", "Could not", "expected", "TEXT", "directory"}) {
      EXPECT_EQ(err.find(english), std::string::npos) << err;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir / "save"));
  // For scripts, a search's failure as a JSON line with a stable code.
  EXPECT_EQ(run({"search", "--json", "nothing"}), 3);
  EXPECT_EQ(parseObject(out)["error"], "not-found") << out;
  // A hit number that names no hit is said as such, as `url` says it.
  sites->setYinyuetaiHits("two", test::hits(2));
  EXPECT_EQ(run({"download", "--to", save, "two", "0"}), 2);
  EXPECT_NE(err.find("没有第 0 个结果，共有结果：2"), std::string::npos) << err;
  // A keyword with a control character is sent escaped, and found.
  sites->setYinyuetaiHits("a\x01" "b", test::hits(1, "Ctl"));
  EXPECT_EQ(run({"search", "a\x01" "b"}), 0) << err;
  EXPECT_NE(out.find("Ctl 1"), std::string::npos) << out;
  const auto asked = sites->requestsTo("/mv");
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& r) { return r.target.find("keyword=a%01b") != std::string::npos; }))
      << asked.back().target;
  // A terminal in GBK: the keyword is read in it, and the hits are written in it.
  sites->setYinyuetaiHits("周杰伦", {{"晴天", "周杰伦", "3001"}});
  const std::string gbkKeyword = utf8ToCodePage("周杰伦");
  EXPECT_EQ(run({"search", gbkKeyword}, "zh_CN.GBK"), 0) << err;
  EXPECT_NE(out.find(utf8ToCodePage("晴天")), std::string::npos) << out;
  EXPECT_EQ(out.find("晴天"), std::string::npos);  // not UTF-8
  EXPECT_EQ(run({"--help"}, "zh_CN.GBK"), 0);  // the option parser's own output too
  EXPECT_NE(out.find(utf8ToCodePage("查看下载列表")), std::string::npos) << out;
  // No network: every site refuses; the search tries three times and says so.
  connectTo = "::127.0.0.1:1";
  EXPECT_EQ(run({"search", "love"}), 4);
  EXPECT_NE(err.find("搜索失败：连不上网站，或网站的回答中途断了（请检查网络）"), std::string::npos) << err;

}

TEST_F(CliTest, ASitesPageThatBreaksOffIsSaidAsSuchAfterThreeTries) {
  // A page cut short is no page: the search tries again, and the words
  // name what may have happened, not only a site that cannot be reached.
  sites->setFault("/mv", {.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<html>cut"});
  EXPECT_EQ(run({"search", "--site", "yinyuetai", "love"}), 4);
  EXPECT_NE(err.find("搜索失败：连不上网站，或网站的回答中途断了（请检查网络）"), std::string::npos) << err;
  EXPECT_EQ(sites->requestsTo("/mv").size(), 3u);
}

TEST_F(CliTest, RatesOutOfRangeAreBadUsageAndABadSettingsLineIsSaidOnce) {
  sites->setFile("rated.mp4", 1000);
  for (const char* rate : {"17592186044417M", "999999999999999G", "1025G"}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(run({"download", "--limit-rate", rate, "--to", (dir / "r").string(), fileUrl("rated.mp4")}), 2);
    EXPECT_NE(err.find("速度上限应为 0 到 1024G 之间的数字，可加 k、M、G：" + std::string(rate)), std::string::npos)
        << err;
    EXPECT_EQ(gets("rated.mp4"), 0u);
  }
  // A settings file with garbage: the line is said once, with its number
  // and the file; the rest of the settings is used and the command works.
  const fs::path settings = dir / ".config" / "zumelo" / "settings.ini";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "[zumelo]\njobs=2\nlimit-rate=99999999999999999999\nwhat=ever\n";
  ASSERT_EQ(run({"download", "--to", (dir / "r").string(), fileUrl("rated.mp4")}), 0) << err;
  const std::string said = "设置文件的第 3 行无法识别，已忽略（其余设置照常使用）：limit-rate=99999999999999999999  文件：" +
                           settings.string();
  EXPECT_NE(err.find(said), std::string::npos) << err;
  EXPECT_EQ(err.find("设置文件"), err.rfind("设置文件")) << err;  // once
}

TEST_F(CliTest, CredentialsInAnAddressAreKeptForTheDownloadAndNeverShown) {
  sites->setFile("private.mp4", 300000);
  std::string address = fileUrl("private.mp4");
  address.insert(address.find("://") + 3, "user:secret@");
  const fs::path save = dir / "p";
  // The window's list (this process) runs it; the command is its client.
  ASSERT_TRUE(startOwner().ownsList());
  ASSERT_EQ(run({"download", "--to", save.string(), address}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(save / "private.mp4", 300000));
  // The server was asked with them.
  const auto asked = sites->requestsTo("/files/private.mp4");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(out.find("secret") + err.find("secret"), 2 * std::string::npos) << out << err;
  // The user's own history keeps them (readable by the user alone), for a
  // download that goes on later.
  const fs::path history = dir / "xdg-data" / "zumelo" / "downloads.db";
  EXPECT_EQ(fs::status(history).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  const auto kept = DownloadStore(history.string(), true).all();
  ASSERT_TRUE(kept && kept->size() == 1u);
  EXPECT_EQ(kept->front().address, address);
  // What is shown says user:***@: the list as JSON, and the events the
  // list's owner sends its clients.
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_NE(out.find("user:***@"), std::string::npos) << out;
  const auto client = RemoteList::connect(listChannelPath(history.string()), nullptr, nullptr);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return !client->snapshot().empty(); }));
  for (const DownloadRecord& r : client->snapshot()) {
    EXPECT_EQ(r.address.find("secret"), std::string::npos) << r.address;
    EXPECT_NE(r.address.find("user:***@"), std::string::npos) << r.address;
  }
}

TEST_F(CliTest, AProxyThatCannotBeUsedIsNamedWithWhy) {
  sites->setFile("via.mp4", 1000);
  // Asked as a proxy is asked (the whole address as the target), the fake
  // server answers with bytes that are no HTTP.
  sites->setFault(fileUrl("garbage.mp4"), {.raw = "this is no proxy\r\n\r\n"});
  const std::string proxyPort = std::to_string(sites->port());
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string httpProxy;  // the environment's
    std::string file;
    std::string said;
  } cases[] = {
      {"--proxy refused", {"--proxy", "socks5://127.0.0.1:1"}, "", "via.mp4",
       "无法使用代理（连不上代理服务器）：socks5://127.0.0.1:1"},
      {"http_proxy refused", {}, "http://127.0.0.1:1", "via.mp4", "无法使用代理（连不上代理服务器）：http://127.0.0.1:1"},
      {"a proxy answering garbage", {"--proxy", "http://127.0.0.1:" + proxyPort}, "", "garbage.mp4",
       "无法使用代理（代理服务器的回答无法识别）：http://127.0.0.1:" + proxyPort},
      {"an unknown proxy host", {"--proxy", "http://no-such-proxy.invalid:3128"}, "", "via.mp4",
       "无法使用代理（找不到代理服务器的地址）：http://no-such-proxy.invalid:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.httpProxy.empty()) {
      ::unsetenv("http_proxy");
    } else {
      ::setenv("http_proxy", c.httpProxy.c_str(), 1);
    }
    std::vector<std::string> args = {"download", "--to", (dir / "v").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(fileUrl(c.file));
    EXPECT_EQ(run(args), 4) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("网络中断"), std::string::npos) << err;
  }
  ::unsetenv("http_proxy");
  // A proxy that answers a tunnel's CONNECT with an error status (the fake
  // server refuses CONNECT with 400) was reached and speaks as a proxy: the
  // failure lies beyond it, and is not said as the proxy's.
  EXPECT_EQ(run({"download", "--proxy", "http://127.0.0.1:" + proxyPort, "--to", (dir / "v").string(),
                 "https://gone.example/v.mp4"}),
            4)
      << err;
  EXPECT_EQ(err.find("无法使用代理"), std::string::npos) << err;
  // Not a proxy address at all: bad usage, before anything is asked.
  EXPECT_EQ(run({"download", "--proxy", "::::", "--to", (dir / "v").string(), fileUrl("via.mp4")}), 2);
  EXPECT_NE(err.find("代理地址无法识别"), std::string::npos) << err;
  EXPECT_NE(err.find("::::"), std::string::npos) << err;
}

TEST_F(CliTest, HelpVersionAndTheirLanguage) {
  // Nothing asked: the help, not a complaint.
  ASSERT_EQ(run({}), 0) << err;
  EXPECT_EQ(out.rfind("Zumelo 命令行", 0), 0u) << out;
  EXPECT_NE(out.find("用法: zumelo-cli [选项] 命令"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  ASSERT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out, "zumelo-cli " ZUMELO_VERSION "\n");
  // Each command's help ends with its examples, in one language: no
  // English label in the Chinese help, no Chinese in the English one.
  for (const char* command : {"search", "url", "download", "list", "pause", "resume", "cancel", "retry", "remove"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(run({command, "--help"}), 0);
    const std::size_t examples = out.find("示例：\n  zumelo-cli " + std::string(command));
    ASSERT_NE(examples, std::string::npos) << out;
    EXPECT_EQ(out.find("\n\n", examples), std::string::npos) << out;  // the last part
    for (const char* english : {"Usage", "Positionals", "Options", "REQUIRED", "TEXT", "INT", "Print this"}) {
      EXPECT_EQ(out.find(english), std::string::npos) << english << "\n" << out;
    }
    ASSERT_EQ(run({command, "--help"}, "en_US.UTF-8"), 0);
    EXPECT_NE(out.find("Examples:\n  zumelo-cli " + std::string(command)), std::string::npos) << out;
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << out;
  }
}

TEST_F(CliTest, ResultsOnStandardOutputForScriptsAndTablesLinedUp) {
  // `--to` makes the folder, with its parents, as other download tools do;
  // `-q` leaves the progress out: what is printed is the saved file's path.
  sites->setFile("q.mp4", 200000);
  const fs::path nested = dir / "new" / "nested";
  ASSERT_EQ(run({"download", "-q", "--to", nested.string(), fileUrl("q.mp4")}), 0) << err;
  EXPECT_EQ(out, (nested / "q.mp4").string() + "\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(holdsFilePattern(nested / "q.mp4", 200000));
  // Added without waiting: the ids, one per line.
  sites->setFile("w1.mp4", 1000);
  sites->setFile("w2.mp4", 1000);
  // w1's server names no size and never gives the file, so its size stays
  // unknown whatever of it ran before `list` (a probe, or the download: a
  // file that arrives whole has its length known).
  sites->setFault("/files/w1.mp4", {.raw = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"});
  ASSERT_EQ(run({"download", "--no-wait", "--to", nested.string(), fileUrl("w1.mp4"), fileUrl("w2.mp4")}), 0) << err;
  EXPECT_EQ(out, "2\n3\n");
  EXPECT_NE(err.find("编号：2 3"), std::string::npos) << err;
  // An unknown size is -1, as the protocol says it.
  ASSERT_EQ(run({"list", "--json"}), 0);
  std::istringstream records(out);
  std::vector<std::map<std::string, std::string>> rows;
  for (std::string line; std::getline(records, line);) rows.push_back(parseObject(line));
  ASSERT_EQ(rows.size(), 3u) << out;
  EXPECT_EQ(rows[0]["total"], "200000");
  EXPECT_EQ(rows[1]["total"], "-1");

  // English progress is English throughout, the time left too.
  sites->setFile("slow.mp4", 1024 * 1024);
  sites->setFault("/files/slow.mp4", {.dripMs = 20, .dripBytes = 32 * 1024});
  ASSERT_EQ(run({"download", "--connections", "1", "--to", nested.string(), fileUrl("slow.mp4")}, "en_US.UTF-8"), 0)
      << err;
  EXPECT_NE(err.find("s\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  left "), std::string::npos) << err;
  EXPECT_TRUE(std::none_of(err.begin(), err.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      << err;

  // The tables have a header, and wide (Chinese) text is lined up by the
  // columns it takes: two for each Chinese character.
  sites->setYinyuetaiHits("mixed", {{"晴天", "周杰伦", "3001"}, {"Love Song", "Band", "3002"}});
  ASSERT_EQ(run({"search", "mixed"}), 0) << err;
  EXPECT_EQ(out,
            "编号  歌名       歌手    来源\n"
            "   1  晴天       周杰伦  音悅台\n"
            "   2  Love Song  Band    音悅台\n");
  ASSERT_EQ(run({"list"}, "en_US.UTF-8"), 0) << err;
  std::istringstream lines(out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header.rfind("id", 0), 0u) << out;
  EXPECT_NE(first.find("done"), std::string::npos) << out;
  EXPECT_EQ(header.find("state"), first.find("done")) << out;

  // The cache's disk fills up: status 5, said, and no file and no path.
  test::TmpfsMount cache(cacheFolder(), "1m");
  if (!cache.mounted()) GTEST_SKIP() << "needs a tmpfs (root)";
  sites->setFile("large.mp4", 3 * 1024 * 1024);
  EXPECT_EQ(run({"download", "--to", nested.string(), fileUrl("large.mp4")}), 5) << err;
  EXPECT_NE(err.find("磁盘空间不足"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(nested / "large.mp4"));
  EXPECT_EQ(out, "");
}

TEST_F(CliTest, AudioSavesTheSoundTrackAloneAndKeepsTheVideoForAnotherTry) {
  // The parsing service offers clips the test made: one with AAC sound,
  // one without sound.
  const fs::path clips = dir / "clips";
  fs::create_directories(clips);
  ASSERT_TRUE(test::makeClip((clips / "3101.mp4").string(), {.format = "mp4", .audio = "aac", .seconds = 3}));
  ASSERT_TRUE(test::makeClip((clips / "3102.mp4").string(), {.format = "mp4", .audio = ""}));
  sites->useSampleVideos(clips.string());
  sites->setYinyuetaiHits("k", {{"晴天", "周杰伦", "3101"}, {"无声", "某人", "3102"}});
  const fs::path save = dir / "music";

  // The hit's audio: the packets of the clip's sound, tagged with the
  // title and the singer; the path printed; no video kept anywhere.
  ASSERT_EQ(run({"download", "--audio", "--to", save.string(), "k", "1"}), 0) << err;
  const fs::path song = save / "晴天.m4a";
  EXPECT_EQ(out, song.string() + "\n");
  test::AudioPackets saved = test::audioPacketsOf(song.string());
  EXPECT_TRUE(saved.packets == test::audioPacketsOf((clips / "3101.mp4").string()).packets);
  EXPECT_GT(saved.packets.size(), 10u);
  EXPECT_EQ(saved.tags["title"], "晴天");
  EXPECT_EQ(saved.tags["artist"], "周杰伦");
  EXPECT_EQ(std::distance(fs::directory_iterator(save), {}), 1);
  for (const auto& e : fs::directory_iterator(cacheFolder())) {
    EXPECT_EQ(e.path().filename().string().rfind("download-", 0), std::string::npos) << e.path();
  }
  // Its steps: downloading the video, then extracting the audio.
  EXPECT_NE(err.find("晴天.mp4  100%  提取音频"), std::string::npos) << err;
  EXPECT_NE(err.find("晴天.m4a  已完成  " + song.string()), std::string::npos) << err;
  // Asked again: there already, nothing fetched.
  const std::size_t fetched = gets("3101.mp4");
  ASSERT_EQ(run({"download", "--audio", "--to", save.string(), "k", "1"}), 0) << err;
  EXPECT_EQ(out, song.string() + "\n");
  EXPECT_EQ(gets("3101.mp4"), fetched);
  // The video of the same hit is a download of its own.
  ASSERT_EQ(run({"download", "--to", save.string(), "k", "1"}), 0) << err;
  EXPECT_EQ(out, (save / "晴天.mp4").string() + "\n");

  // A video without sound: failed with the cause, nothing in the folder,
  // the video kept in the cache; 重新下载 does not fetch it again.
  EXPECT_EQ(run({"download", "--audio", "--to", save.string(), "k", "2"}), 1);
  EXPECT_NE(err.find("失败：视频中没有音轨，无法提取音频"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(save / "无声.m4a"));
  ASSERT_EQ(run({"list", "--json"}), 0);
  const auto last = parseObject(out.substr(out.rfind('{')));
  EXPECT_EQ(last.at("failureCode"), "no-audio");
  EXPECT_EQ(fs::file_size(cacheFolder() / ("download-" + last.at("id") + ".part")), fs::file_size(clips / "3102.mp4"));
  const std::size_t before = gets("3102.mp4");
  EXPECT_EQ(run({"retry", last.at("id")}), 1);
  EXPECT_EQ(gets("3102.mp4"), before);
}

TEST_F(CliTest, TheAudioModuleIsLoadedFromBesideAnInstalledProgramAndItsLackFailsKeepingTheVideo) {
  const fs::path clips = dir / "clips";
  fs::create_directories(clips);
  ASSERT_TRUE(test::makeClip((clips / "3101.mp4").string(), {.format = "mp4", .audio = "aac", .seconds = 3}));
  sites->useSampleVideos(clips.string());
  sites->setYinyuetaiHits("k", {{"晴天", "周杰伦", "3101"}});
  const fs::path save = dir / "music";
  // The program installed outside the build tree, its module not yet in
  // place: the download fails with that cause and keeps the video.
  const fs::path prefix = dir / "prefix";
  fs::create_directories(prefix / "bin");
  const fs::path program = prefix / "bin" / "zumelo-cli";
  fs::copy_file(test::paths::cli, program);
  // The site definitions where an installation puts them.
  fs::create_directories(prefix / "bin" / ZUMELO_SITES_INSTALLED);
  fs::copy(test::paths::sitesSource, prefix / "bin" / ZUMELO_SITES_INSTALLED);
  const auto runInstalled = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    const int status =
        test::exitStatus(test::spawnProcess(all, env(), (dir / "out.txt").string(), (dir / "err.txt").string()));
    out = slurp(dir / "out.txt");
    err = slurp(dir / "err.txt");
    return status;
  };
  EXPECT_EQ(runInstalled({"download", "--audio", "--to", save.string(), "k", "1"}), 1);
  EXPECT_NE(err.find("提取音频所需的组件缺失或无法载入"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(save / "晴天.m4a"));
  ASSERT_EQ(run({"list", "--json"}), 0);
  const auto failed = parseObject(out.substr(out.rfind('{')));
  EXPECT_EQ(failed.at("failureCode"), "no-extractor");
  EXPECT_EQ(fs::file_size(cacheFolder() / ("download-" + failed.at("id") + ".part")),
            fs::file_size(clips / "3101.mp4"));
  // The module where an installation puts it: the retry extracts the audio
  // from the kept video without fetching it again.
  const fs::path module = fs::path(program).parent_path() / ZUMELO_AUDIO_MODULE_INSTALLED;
  fs::create_directories(module.parent_path());
  fs::copy_file(test::paths::audioModule, module);
  const std::size_t fetched = gets("3101.mp4");
  ASSERT_EQ(runInstalled({"retry", failed.at("id")}), 0) << err;
  EXPECT_TRUE(test::audioPacketsOf((save / "晴天.m4a").string()).packets ==
              test::audioPacketsOf((clips / "3101.mp4").string()).packets);
  EXPECT_EQ(gets("3101.mp4"), fetched);
}

TEST_F(CliTest, AnyCharacterInAHomeAFolderAKeywordOrATitleIsKeptAsItIs) {
  // A keyword searched as typed, a title listed and saved whole.
  const std::string title = "Ace 😀 아이유 ñ";
  sites->setYinyuetaiHits("Motörhead", {{title, "Lemmy 🎸", "3001"}});
  const std::string names[] = {"Música 🎵", "음악", "Straße", "caf\xE9"};  // the last one Latin-1
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path parent = dir / "parents" / std::to_string(&name - names);
    const fs::path home = parent / name;
    fs::create_directories(home);
    const fs::path save = home / name;  // --to, made by the command
    std::map<std::string, std::string> vars = env();
    vars["HOME"] = home.string();
    vars["XDG_DATA_HOME"] = "";
    vars["XDG_CACHE_HOME"] = "";
    vars["XDG_CONFIG_HOME"] = "";
    const auto runHere = [&](const std::vector<std::string>& args) {
      std::vector<std::string> all = {test::paths::cli};
      all.insert(all.end(), args.begin(), args.end());
      const int status =
          test::exitStatus(test::spawnProcess(all, vars, (dir / "out.txt").string(), (dir / "err.txt").string()));
      out = slurp(dir / "out.txt");
      err = slurp(dir / "err.txt");
      return status;
    };
    ASSERT_EQ(runHere({"download", "--to", save.string(), "Motörhead", "1"}), 0) << err;
    const fs::path file = save / (title + ".mp4");
    EXPECT_EQ(out, file.string() + "\n");
    EXPECT_TRUE(holdsFilePattern(file, 3 * 1024 * 1024 + 12345));
    // The history and the cache are under that home, and nothing appeared
    // beside it.
    EXPECT_TRUE(fs::exists(home / ".local" / "share" / "zumelo" / "downloads.db"));
    EXPECT_TRUE(fs::is_directory(home / ".cache" / "zumelo"));
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), {}), 1);
    // Shown whole by list and --json.
    ASSERT_EQ(runHere({"list"}), 0) << err;
    EXPECT_NE(out.find(file.string()), std::string::npos) << out;
    ASSERT_EQ(runHere({"list", "--json"}), 0) << err;
    const auto record = parseObject(out.substr(out.rfind('{')));
    EXPECT_EQ(record.at("savedPath"), wellFormedUtf8(file.string()));
  }
  const auto asked = sites->requestsTo("/mv");
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(),
                          [](const auto& r) { return r.target.find("keyword=Mot%C3%B6rhead") != std::string::npos; }))
      << asked.back().target;
}

TEST_F(CliTest, JobsAndProxyOptionsReachTheSession) {
  // Two slow files: with --jobs 1 the second starts only once the first is
  // whole; by default both run at once.
  constexpr std::int64_t kSize = 512 * 1024;
  for (const bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime ? "--jobs 1" : "default");
    const std::string prefix = oneAtATime ? "one-" : "both-";
    const std::string first = prefix + "a.bin", second = prefix + "b.bin";
    std::atomic<std::int64_t> firstWhenSecondBegan{-1};
    for (const std::string& name : {first, second}) {
      sites->setFile(name, kSize);
      sites->setFault("/files/" + name, {.dripMs = 20, .dripBytes = 64 * 1024});
    }
    // At once, the first's last bytes wait until the second has begun: a
    // loaded machine that starts the second late cannot finish the first
    // before it.
    if (!oneAtATime) {
      sites->setFault("/files/" + first, {.dripMs = 20, .dripBytes = 64 * 1024,
                                          .holdTail = [&] { return firstWhenSecondBegan.load() >= 0; }});
    }
    sites->setRequestLogger([&](const fake::RecordedRequest& r) {
      // (The size probe of each, a HEAD, comes first.)
      if (r.method == "GET" && r.target == "/files/" + second && firstWhenSecondBegan < 0) {
        firstWhenSecondBegan = sites->bytesServed(first);
      }
    });
    std::vector<std::string> args = {"download", "--to", (dir / "save").string()};
    if (oneAtATime) args.insert(args.end(), {"--jobs", "1"});
    args.insert(args.end(), {fileUrl(first), fileUrl(second)});
    ASSERT_EQ(run(args), 0) << err;
    sites->setRequestLogger(nullptr);
    sites->setFault("/files/" + first, {});
    EXPECT_TRUE(holdsFilePattern(dir / "save" / second, kSize));
    if (oneAtATime) {
      EXPECT_EQ(firstWhenSecondBegan.load(), kSize);
    } else {
      EXPECT_LT(firstWhenSecondBegan.load(), kSize);
    }
  }

  // --proxy: every request of the command goes through it.
  test::RecordingProxy proxy(sites->port());
  connectTo = "";
  sites->setYinyuetaiHits("love", test::hits(2));
  ASSERT_EQ(run({"search", "--proxy", proxy.url(), "love"}), 0) << err;
  EXPECT_NE(out.find("Song 2"), std::string::npos);
  EXPECT_TRUE(proxy.saw("GET http://so.yinyuetai.com/mv?keyword=love"));
  // The address of a hit, resolved by the parsing service through it too.
  ASSERT_EQ(run({"url", "--proxy", proxy.url(), "love", "1"}), 0) << err;
  EXPECT_TRUE(proxy.saw("GET http://www.flvcd.com/parse.php?"));
}

// The output of a shell command.
std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    ::pclose(p);
  }
  return text;
}

// The output of `command` run by sh with the environment `env` and `first`
// at the head of its PATH (the script is written into `dir`).
std::string shellOutput(const std::map<std::string, std::string>& env, const fs::path& dir, const fs::path& first,
                        const std::string& command) {
  std::ofstream script(dir / "complete.sh");
  for (const auto& [key, value] : env) script << "export " << key << "='" << value << "'\n";
  script << "export PATH='" << first.string() << "':\"$PATH\"\n" << command << "\n";
  script.close();
  return commandOutput("timeout 60 sh '" + (dir / "complete.sh").string() + "' 2>&1");
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(CliTest, HostileTitlesReachTheTerminalShownNeverObeyed) {
  // Titles that clear the screen, set the clipboard (OSC 52), link (OSC 8),
  // query the terminal (DCS, and ESC[6n, which a terminal answers into the
  // prompt) and override the direction of text.
  const std::vector<std::string> titles = {
      "clear\x1b[2J\x1b[H", "clip\x1b]52;c;aGVsbG8=\x07", "link\x1b]8;;http://x/\x1b\\here\x1b]8;;\x1b\\",
      "dcs\x1bP+q544e\x1b\\", "ask\x1b[6n", "abc\xE2\x80\xAEgpj.4pm"};
  std::vector<fake::Hit> hits;
  for (std::size_t i = 0; i < titles.size(); ++i) hits.push_back({titles[i], "歌手", std::to_string(3000 + i)});
  sites->setYinyuetaiHits("hostile", hits);
  // The bytes as a pipe gets them: no ESC, no C1, no override.
  ASSERT_EQ(run({"search", "--site", "yinyuetai", "hostile"}), 0) << err;
  for (const std::string* text : {&out, &err}) {
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
    EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    EXPECT_EQ(text->find("\xE2\x80\xAE"), std::string::npos) << *text;
  }
  EXPECT_NE(out.find("clear\xE2\x90\x9B[2J"), std::string::npos) << out;
  // And a real terminal: what was on the pane before stays, nothing is
  // typed back at the prompt, and every row is there.
  std::ofstream script(dir / "run.sh");
  for (const auto& [key, value] : env()) script << "export " << key << "='" << value << "'\n";
  script << "echo BEFORE-THE-RUN\n'" << test::paths::cli << "' search --site yinyuetai hostile\necho END-OF-RUN\n"
         << "read typed; echo \"TYPED:$typed\"\nsleep 120\n";
  script.close();
  const std::string tmux = "tmux -u -S '" + (dir / "tmux.sock").string() + "' ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 120 -y 30 \"sh '" + (dir / "run.sh").string() + "'\"").c_str()), 0);
  const auto capture = [&] { return commandOutput(tmux + "capture-pane -p -S -"); };
  const bool ended = test::waitUntil([&] { return capture().find("END-OF-RUN") != std::string::npos; },
                                     std::chrono::seconds(60), std::chrono::milliseconds(100));
  // An Enter ends the read: whatever the terminal had answered comes first.
  std::system((tmux + "send-keys Enter").c_str());
  const bool read = test::waitUntil([&] { return capture().find("TYPED:") != std::string::npos; },
                                    std::chrono::seconds(30), std::chrono::milliseconds(100));
  const std::string pane = capture();
  std::system((tmux + "kill-server").c_str());
  ASSERT_TRUE(ended && read) << pane;
  EXPECT_NE(pane.find("BEFORE-THE-RUN"), std::string::npos) << pane;
  EXPECT_NE(pane.find("TYPED:\n"), std::string::npos) << pane;
  for (const char* shown : {"clear\xE2\x90\x9B[2J", "clip\xE2\x90\x9B]52", "ask\xE2\x90\x9B[6n", "abc\xEF\xBF\xBDgpj.4pm"}) {
    EXPECT_NE(pane.find(shown), std::string::npos) << shown << "\n" << pane;
  }
}

TEST_F(CliTest, ProgressInANarrowTerminalKeepsOneUnwrappedLinePerDownload) {
  // Three slow downloads whose lines are wider than a terminal of 40
  // columns, run in tmux; the results (standard output) go to a file, so
  // the pane holds the progress alone. Each redraw must land on the same
  // three lines: a wrapped line would push the next draw down.
  const std::vector<std::string> names = {"the-first-download-with-a-long-name.bin",
                                          "the-second-download-with-a-long-name.bin",
                                          "第三个下载的名字也很长很长很长.bin"};
  std::string urls;
  for (const std::string& name : names) {
    sites->setFile(name, 1024 * 1024);
    sites->setFault("/files/" + name, {.dripMs = 25, .dripBytes = 32 * 1024});
    urls += " '" + fileUrl(name) + "'";
  }
  std::ofstream script(dir / "run.sh");
  for (const auto& [key, value] : env()) script << "export " << key << "='" << value << "'\n";
  script << "'" << test::paths::cli << "' download --to '" << (dir / "save").string() << "'" << urls << " > '"
         << (dir / "out.txt").string() << "'\necho END-OF-RUN\nsleep 120\n";
  script.close();
  const std::string tmux = "tmux -u -S '" + (dir / "tmux.sock").string() + "' ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 40 -y 30 \"sh '" + (dir / "run.sh").string() + "'\"").c_str()), 0);
  const auto capture = [&](const std::string& options) {
    return commandOutput(tmux + "capture-pane -p -S - " + options);
  };
  const bool ended = test::waitUntil([&] { return capture("").find("END-OF-RUN") != std::string::npos; },
                                     std::chrono::seconds(60), std::chrono::milliseconds(100));
  const std::string pane = capture("");
  const std::string joined = capture("-J");  // wrapped lines joined again
  std::system((tmux + "kill-server").c_str());
  ASSERT_TRUE(ended) << pane;
  // What the run left: one line per file, each within the width, the
  // scroll-back holding nothing more.
  std::vector<std::string> left;
  for (const std::string& line : linesOf(pane)) {
    if (line.find("END-OF-RUN") != std::string::npos) break;
    if (!line.empty()) left.push_back(line);
  }
  ASSERT_EQ(left.size(), 3u) << pane;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(left[i].find("完成"), std::string::npos) << left[i];
    EXPECT_NE(left[i].find(".."), std::string::npos) << left[i];  // the name gave way
    EXPECT_LE(cli::displayWidth(left[i]), 40) << left[i];
  }
  EXPECT_EQ(linesOf(joined).size(), linesOf(pane).size()) << joined;
  EXPECT_EQ(linesOf(slurp(dir / "out.txt")).size(), 3u);
  for (const std::string& name : names) EXPECT_TRUE(holdsFilePattern(dir / "save" / name, 1024 * 1024)) << name;
}

TEST_F(CliTest, VersionAndHelpComeAsToolsGiveThemWrappedToTheTerminal) {
  for (const char* flag : {"-V", "--version"}) {
    ASSERT_EQ(run({flag}), 0) << flag;
    EXPECT_EQ(out, std::string("zumelo-cli ") + ZUMELO_VERSION + "\n");
  }
  ASSERT_EQ(run({"download", "--help"}), 0);
  const std::string direct = out;
  ASSERT_EQ(run({"help", "download"}), 0);
  EXPECT_EQ(out, direct);
  ASSERT_EQ(run({"help"}), 0);
  EXPECT_NE(out.find("download"), std::string::npos);
  EXPECT_NE(out.find("help"), std::string::npos);
  // At 50 columns each description is wrapped beside its option: no line
  // of the options is wider, in either language, and the long proxy help
  // takes several lines.
  moreEnv["COLUMNS"] = "50";
  for (const char* lang : {"zh_CN.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(run({"download", "--help"}, lang), 0);
    const std::vector<std::string> lines = linesOf(out);
    std::size_t proxyLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("  -", 0) == 0 || lines[i].rfind(std::string(26, ' '), 0) == 0) {
        EXPECT_LE(cli::displayWidth(lines[i]), 49) << lines[i];
      }
      if (lines[i].rfind("  --proxy", 0) == 0) {
        proxyLines = 1;
        while (i + proxyLines < lines.size() && lines[i + proxyLines].rfind(std::string(26, ' '), 0) == 0) ++proxyLines;
      }
    }
    EXPECT_GE(proxyLines, 3u) << out;
  }
}

TEST_F(CliTest, EachShellCompletesCommandsSitesAndTheListsIds) {
  // One download in the list: id 1.
  sites->setFile("one.bin", 1000);
  ASSERT_EQ(run({"download", "--to", (dir / "save").string(), fileUrl("one.bin")}), 0) << err;
  // Each shell runs with the command's environment, the command line on
  // its PATH and the completion from the source tree.
  const fs::path cliDir = fs::path(test::paths::cli).parent_path();
  const auto inShell = [&](const std::string& command) { return shellOutput(env(), dir, cliDir, command); };
  const std::string completion = test::paths::completionDir;
  const std::string bash = inShell("bash --norc --noprofile -c '. " + completion + "/zumelo-cli.bash; "
                                   "COMP_WORDS=(zumelo-cli pau); COMP_CWORD=1; _zumelo_cli; echo \"[${COMPREPLY[*]}]\"; "
                                   "COMP_WORDS=(zumelo-cli pause \"\"); COMP_CWORD=2; _zumelo_cli; echo \"[${COMPREPLY[*]}]\"; "
                                   "COMP_WORDS=(zumelo-cli search --site iq); COMP_CWORD=3; _zumelo_cli; echo \"[${COMPREPLY[*]}]\"'");
  EXPECT_EQ(bash, "[pause]\n[1 -h --help]\n[iqiyi]\n");
  const std::string fish = inShell("fish --no-config -c 'source " + completion + "/zumelo-cli.fish; "
                                   "complete -C \"zumelo-cli pau\"; complete -C \"zumelo-cli pause \"; "
                                   "complete -C \"zumelo-cli search --site iq\"'");
  EXPECT_EQ(fish, "pause\tpause downloads\n1\tdownload\niqiyi\tthe site\n");
  const std::string zsh = inShell(std::string("zsh -f ") + test::paths::zshComplete + " " + completion +
                                  " 'zumelo-cli pau' 'zumelo-cli pause ' 'zumelo-cli search --site iq'");
  EXPECT_EQ(zsh, "COMPLETED: zumelo-cli pause\nCOMPLETED: zumelo-cli pause 1\nCOMPLETED: zumelo-cli search --site iqiyi\n");
}

TEST_F(CliTest, ASitesHostileNameIsRefusedAndNoShellCompletionRunsWhatALineHolds) {
  const fs::path marker = dir / "ran";
  const std::string touch = "touch '" + marker.string() + "'";
  // A user definition whose name carries line breaks and two commands.
  const fs::path userSites = dir / "xdg-data" / "zumelo" / "sites";
  fs::create_directories(userSites);
  {
    std::ifstream demo(std::string(test::paths::demoSites) + "/mvbox.yml");
    std::stringstream text;
    text << demo.rdbuf();
    std::string yaml = std::regex_replace(text.str(), std::regex("id: mvbox"), "id: bad");
    yaml = std::regex_replace(yaml, std::regex("name: MV盒"),
                              "name: \"坏\\n$(" + touch + "-1)\\n`" + touch + "-2`\\u001b[2J\"");
    std::ofstream(userSites / "bad.yml") << yaml;
  }
  EXPECT_NE(run({"sites"}), 0);
  EXPECT_NE(err.find("bad.yml:"), std::string::npos) << err;
  EXPECT_NE(err.find("name 不能含控制字符"), std::string::npos) << err;
  ASSERT_NE(run({"sites", "--ids"}), 0);
  EXPECT_EQ(out.find("bad"), std::string::npos) << out;
  EXPECT_NE(out.find("iqiyi\n"), std::string::npos) << out;

  // Whatever a program answers for --ids, the completions offer only ids:
  // a stand-in on the PATH prints lines no id can hold.
  const fs::path standIn = dir / "stand-in";
  fs::create_directories(standIn);
  std::ofstream(standIn / "zumelo-cli") << "#!/bin/sh\nprintf '%s\\n' 'ok-id' '$(" << touch
                                          << "-3)' '`" << touch << "-4`' 'two words'\n";
  fs::permissions(standIn / "zumelo-cli", fs::perms::owner_all);
  const auto inShell = [&](const std::string& command) { return shellOutput(env(), dir, standIn, command); };
  const std::string completion = test::paths::completionDir;
  EXPECT_EQ(inShell("bash --norc --noprofile -c '. " + completion + "/zumelo-cli.bash; "
                    "COMP_WORDS=(zumelo-cli search --site \"\"); COMP_CWORD=3; _zumelo_cli; echo \"[${COMPREPLY[*]}]\"'"),
            "[ok-id all]\n");
  EXPECT_EQ(inShell("fish --no-config -c 'source " + completion + "/zumelo-cli.fish; "
                    "complete -C \"zumelo-cli search --site \"'"),
            "all\tthe site\nok-id\tthe site\n");
  EXPECT_EQ(inShell(std::string("zsh -f ") + test::paths::zshComplete + " " + completion + " 'zumelo-cli search --site o'"),
            "COMPLETED: zumelo-cli search --site ok-id\n");
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(fs::exists(marker.string() + "-" + std::to_string(i))) << i;
}

TEST_F(CliTest, DefinitionsThatCannotBeUsedAreSaidWhereAndSitesCheckFails) {
  const fs::path userSites = dir / "xdg-data" / "zumelo" / "sites";
  fs::create_directories(userSites);
  std::stringstream demo;
  demo << std::ifstream(std::string(test::paths::demoSites) + "/mvbox.yml").rdbuf();
  const std::string good = demo.str();
  const struct {
    const char* file;
    std::string text;
    const char* said;  // after "FILE:"
  } cases[] = {
      {"big.yml", good + "#" + std::string(300 * 1024, 'x') + "\n", " 文件太大"},
      {"bad.yml", "id: [\n", "2:1: YAML 有误"},
      {"list.yml", "- a\n- b\n", "1:1: 文件 应是一组“键: 值”"},
      {"second.yml", std::regex_replace(good, std::regex("id: mvbox"), "id: second") + "---\nid: other\n",
       ":1: 文件里有第二个 YAML 文档"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(userSites / c.file) << c.text;
    EXPECT_EQ(run({"sites", "check", (userSites / c.file).string(), "晴天"}), 1);
    EXPECT_NE(err.find((userSites / c.file).string() + ":"), std::string::npos) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    fs::remove(userSites / c.file);
  }
  // Two files of one folder with one id: the first is used, the second said
  // at its id.
  std::ofstream(userSites / "a.yml") << good;
  std::ofstream(userSites / "b.yml") << "# the same site again\n" + good;
  EXPECT_EQ(run({"sites"}), 1);
  EXPECT_NE(out.find("mvbox"), std::string::npos) << out;
  EXPECT_NE(out.find((userSites / "a.yml").string()), std::string::npos) << out;
  EXPECT_NE(err.find((userSites / "b.yml").string() + ":" + std::to_string(std::count(good.begin(),
      good.begin() + static_cast<std::ptrdiff_t>(good.find("id: mvbox")), '\n') + 2) + ":5: id mvbox 已由 " +
      (userSites / "a.yml").string() + " 定义"), std::string::npos) << err;
}

TEST_F(CliTest, SpeaksTheLocalesLanguageAndLinksNeitherQtNorFFmpeg) {
  ASSERT_EQ(run({"download", "--help"}, "en_US.UTF-8"), 0);
  EXPECT_NE(out.find("folder to save into"), std::string::npos) << out;
  ASSERT_EQ(run({"download", "--help"}), 0);
  EXPECT_NE(out.find("保存到的文件夹"), std::string::npos) << out;
  FILE* ldd = ::popen(("ldd " + std::string(test::paths::cli)).c_str(), "r");
  ASSERT_NE(ldd, nullptr);
  std::string libraries;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, ldd)) libraries += buffer;
  ::pclose(ldd);
  EXPECT_NE(libraries.find("libcurl"), std::string::npos);
  EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
  // FFmpeg's libraries are loaded only for an audio extraction.
  EXPECT_EQ(libraries.find("libavcodec"), std::string::npos) << libraries;
}

// ---- One list for every front end ----

// A list server of another user (uid 65534, "nobody"): a child process that
// binds `socketPath` (as root when `bindFirst`, in a folder of root's, else
// after it became that user, making its folder), then, as that user,
// listens and answers every line as a list owner would, with a path of its
// choosing. What it hears is appended to `heard` (in its own folder).
pid_t foreignListServer(const fs::path& socketPath, const fs::path& heard, bool bindFirst) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const auto becomeNobody = [] {
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(2);
    }
  };
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  if (!bindFirst) {
    becomeNobody();
    ::mkdir(socketPath.parent_path().c_str(), 0755);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
  ::chmod(socketPath.c_str(), 0777);
  if (bindFirst) becomeNobody();
  if (::listen(fd, 8) != 0) ::_exit(4);
  for (;;) {
    const int client = ::accept(fd, nullptr, nullptr);
    if (client < 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n > 0) {
      const int log = ::open(heard.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        (void)!::write(log, buffer, static_cast<std::size_t>(n));
        ::close(log);
      }
      const char answer[] = "=ok\t/etc/passwd\n";
      (void)!::write(client, answer, sizeof answer - 1);
    }
    ::close(client);
  }
}

TEST_F(CliTest, AListSocketThatIsNotTheUsersOwnIsNeverTrusted) {
  // The command sends nothing to a socket another user could have put
  // there or serves; it says why, with the path, and downloads alone.
  sites->setFile("alone.mp4", 300000);
  const fs::path socketPath = listChannelPath((dir / "xdg-data" / "zumelo" / "downloads.db").string());
  const fs::path zumeloFolder = socketPath.parent_path();
  const fs::path heard = runtime / "heard";
  struct Case {
    const char* what;
    bool sharedRuntime;  // the runtime folder is writable by everybody (1777)
    const char* said;
    fs::path saidPath;
  };
  const Case cases[] = {
      {"a folder another user made in a shared runtime folder", true,
       "下载列表的套接字所在的文件夹不属于你，或别的用户也能写入", runtime},
      {"another user listening in the user's own folder", false, "下载列表的套接字由另一个用户的程序提供", socketPath},
      {"a plain file at the socket's path", false, "下载列表的套接字的位置上是一个普通文件", socketPath},
      {"a link at the socket's path", false, "下载列表的套接字的位置上是一个链接", socketPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(&c - cases);
    fs::remove_all(zumeloFolder);
    fs::remove(heard);
    pid_t server = -1;
    if (c.sharedRuntime) {
      fs::permissions(runtime, fs::perms::all | fs::perms::sticky_bit);
      server = foreignListServer(socketPath, zumeloFolder / "heard", false);
    } else {
      fs::permissions(runtime, fs::perms::owner_all);
      fs::create_directories(zumeloFolder);
      fs::permissions(zumeloFolder, fs::perms::owner_all);
      if (n == 1) server = foreignListServer(socketPath, heard, true);
      if (n == 2) std::ofstream(socketPath) << "not a socket";
      if (n == 3) fs::create_symlink(dir / "elsewhere.sock", socketPath);
    }
    if (server > 0) {
      ASSERT_TRUE(test::waitUntil([&] { return fs::is_socket(fs::symlink_status(socketPath)); }));
    }
    const fs::path save = dir / ("a" + std::to_string(n));
    const int status = run({"download", "--to", save.string(), fileUrl("alone.mp4")});
    if (server > 0) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(holdsFilePattern(save / "alone.mp4", 300000));
    EXPECT_EQ(out, (save / "alone.mp4").string() + "\n");
    EXPECT_NE(err.find(std::string(c.said) + "，"), std::string::npos) << err;
    EXPECT_NE(err.find(c.saidPath.string()), std::string::npos) << err;
    EXPECT_EQ(err.find("/etc/passwd"), std::string::npos) << err;
    // Not one byte reached the other user's process.
    EXPECT_FALSE(fs::exists(heard));
    EXPECT_FALSE(fs::exists(zumeloFolder / "heard"));
  }
  fs::permissions(runtime, fs::perms::owner_all);
}

TEST_F(CliTest, ACommandBesideTheOwnerHandsItsDownloadsToTheOwnersList) {
  constexpr std::int64_t kSize = 1500000;
  sites->setFile("shared.mp4", kSize);
  Session& list = startOwner();
  ASSERT_TRUE(list.ownsList());
  const std::string save = (dir / "save").string();
  ASSERT_EQ(run({"download", "--to", save, fileUrl("shared.mp4")}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "shared.mp4", kSize));
  EXPECT_EQ(out, save + "/shared.mp4\n");
  EXPECT_NE(err.find("shared.mp4  已完成  " + save + "/shared.mp4"), std::string::npos) << err;
  // Kept by the owner (nothing said of a list not kept), fetched once.
  EXPECT_EQ(err.find("不会保留"), std::string::npos) << err;
  EXPECT_EQ(gets("shared.mp4"), 1u);
  const std::vector<DownloadRecord> records = list.downloads();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].phase, JobPhase::finished);
  EXPECT_TRUE(ownerEvents.downloadReaches(records[0].id, JobPhase::finished));
}

TEST_F(CliTest, AFileTheFolderCannotTakeIsKeptElsewhereSaidWhereAndWhyAndIsNoSuccess) {
  constexpr std::int64_t kSize = 3 * 1024 * 1024;
  sites->setFile("held.mp4", kSize);
  const struct {
    const char* what;
    bool fill;  // the folder fills up (a 5 MB tmpfs), else it is deleted
    const char* why;
  } cases[] = {{"full", true, "（磁盘已满或不可写入）"}, {"deleted", false, "（文件夹已不存在）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sites->setFileFaults("held.mp4", {.holdAt = 500000});
    const fs::path save = dir / (std::string("save-") + c.what);
    std::optional<test::TmpfsMount> small;
    if (c.fill) {
      small.emplace(save, "5m");
      if (!small->mounted()) GTEST_SKIP() << "needs a tmpfs (root)";
    }
    const std::size_t gets = sites->requestsTo("/files/held.mp4").size();
    const pid_t child = start({"download", "--connections", "1", "--to", save.string(), fileUrl("held.mp4")});
    // The transfer is under way (held): the folder changes under it.
    ASSERT_TRUE(test::waitUntil([&] {
      const auto asked = sites->requestsTo("/files/held.mp4");
      return std::any_of(asked.begin() + static_cast<std::ptrdiff_t>(std::min(gets, asked.size())), asked.end(),
                         [](const auto& r) { return r.method == "GET"; });
    }));
    if (c.fill) {
      std::ofstream(save / "filler", std::ios::binary) << std::string(4 * 1024 * 1024, 'f');
    } else {
      fs::remove_all(save);
    }
    sites->release("held.mp4");
    EXPECT_EQ(test::exitStatus(child), 5);
    out = slurp(dir / "out.txt");
    err = slurp(dir / "err.txt");
    ASSERT_EQ(out.empty(), false) << err;
    const std::string path = out.substr(0, out.find('\n'));
    EXPECT_NE(path.rfind((save / "").string(), 0), 0u) << path;  // not in the folder asked for
    EXPECT_TRUE(holdsFilePattern(path, kSize)) << path;
    EXPECT_NE(err.find("无法保存到 " + (save / "").string() + c.why + "，文件已保存到：" + path), std::string::npos)
        << err;
    fs::remove(path);
  }
}

TEST_F(CliTest, APastedFileAddressIsNamedAsBrowsersNameIt) {
  // Three servers' ways of naming a file: a Content-Disposition (with a
  // UTF-8 filename* beside an ASCII fallback), a percent-encoded path, and
  // a path without an extension whose type is video/mp4.
  const auto serve = [&](const std::string& path, const std::string& disposition, const std::string& body) {
    const auto handler = [=](const httplib::Request&, httplib::Response& res) {
      if (!disposition.empty()) res.set_header("Content-Disposition", disposition);
      res.set_content(body, "video/mp4");
    };
    sites->route("named.test", path, handler);
  };
  serve("/get", "attachment; filename=\"fallback.mp4\"; filename*=UTF-8''%E6%99%B4%E5%A4%A9%20live.mp4", "one");
  serve("/videos/晴天.mp4", "", "two");
  serve("/videos/%E6%99%B4%E5%A4%A9.mp4", "", "two");
  serve("/watch", "", "three");
  const fs::path save = dir / "save";
  const struct {
    const char* address;
    const char* name;
  } cases[] = {{"http://named.test/get", "晴天 live.mp4"},
               {"http://named.test/videos/%E6%99%B4%E5%A4%A9.mp4", "晴天.mp4"},
               {"http://named.test/watch?v=abc", "watch.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_EQ(run({"download", "-q", "--to", save.string(), c.address}), 0) << err;
    EXPECT_EQ(out, (save / c.name).string() + "\n");
    EXPECT_TRUE(fs::exists(save / c.name));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(save), {}), 3);
}

TEST_F(CliTest, TheCommandsDriveTheOwnersListByIdAndSayWhatTheyCannotDo) {
  constexpr std::int64_t kSize = 2 * 1024 * 1024;
  sites->setFile("held.mp4", kSize);
  sites->setFileFaults("held.mp4", {.holdAt = 500000});
  startOwner();
  const std::string save = (dir / "save").string();
  ASSERT_EQ(run({"download", "--no-wait", "--connections", "1", "--to", save, fileUrl("held.mp4")}), 0) << err;
  EXPECT_EQ(out, "1\n");
  EXPECT_NE(err.find("已加入下载列表，编号：1"), std::string::npos) << err;
  ASSERT_TRUE(ownerEvents.downloadReaches(1, JobPhase::running));

  struct Step {
    std::vector<std::string> args;
    int status;
    JobPhase after;    // the download's phase in the owner's list afterwards
    const char* said;  // on standard error ("" nothing)
  };
  const Step steps[] = {
      {{"pause", "1"}, 0, JobPhase::paused, ""},
      {{"pause", "1"}, 1, JobPhase::paused, "无法暂停 1: 已暂停"},
      {{"pause", "99"}, 2, JobPhase::paused, "下载列表中没有这个编号：99"},
      {{"cancel", "1", "x"}, 2, JobPhase::paused, "下载列表中没有这个编号：x"},
      {{"resume", "1"}, 0, JobPhase::finished, ""},
      {{"pause", "1"}, 1, JobPhase::finished, "无法暂停 1: 已完成"},
      {{"retry", "1", "7"}, 2, JobPhase::finished, "下载列表中没有这个编号：7"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args[0] + " " + step.args[1]);
    if (step.after == JobPhase::finished) sites->release("held.mp4");
    EXPECT_EQ(run(step.args), step.status) << err;
    if (*step.said) {
      EXPECT_NE(err.find(step.said), std::string::npos) << err;
    }
    EXPECT_TRUE(ownerEvents.downloadReaches(1, step.after));
  }
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "held.mp4", kSize));
  // 从列表中删除并删除文件.
  ASSERT_EQ(run({"remove", "--delete-file", "1"}), 0) << err;
  ASSERT_TRUE(test::waitUntil([&] { return owner->downloads().empty(); }));
  EXPECT_FALSE(fs::exists(dir / "save" / "held.mp4"));
}

TEST_F(CliTest, CtrlCPausesTheDownloadInTheOwnersList) {
  sites->setFile("stopped.mp4", 2 * 1024 * 1024);
  sites->setFileFaults("stopped.mp4", {.holdAt = 500000});
  startOwner();
  const pid_t command =
      start({"download", "--connections", "1", "--to", (dir / "save").string(), fileUrl("stopped.mp4")});
  ASSERT_GT(command, 0);
  ASSERT_TRUE(ownerEvents.downloadReaches(1, JobPhase::running));
  ASSERT_TRUE(test::waitUntil([&] { return sites->bytesServed("stopped.mp4") >= 500000; }));
  ::kill(command, SIGINT);
  EXPECT_EQ(test::exitStatus(command), 130);
  EXPECT_NE(slurp(dir / "err.txt").find("已中断：下载已在下载列表中暂停"), std::string::npos);
  // In the list still, paused, with its bytes.
  EXPECT_TRUE(ownerEvents.downloadReaches(1, JobPhase::paused));
  sites->release("stopped.mp4");
}

TEST_F(CliTest, AKilledOwnersListIsTakenOverAndWhatRanGoesOn) {
  constexpr std::int64_t kSize = 2 * 1024 * 1024 + 3;
  sites->setFile("orphan.mp4", kSize);
  sites->setFileFaults("orphan.mp4", {.holdAt = 600000});
  // The command line owns the list: no other program runs.
  const pid_t first = start({"download", "--connections", "1", "--to", (dir / "save").string(), fileUrl("orphan.mp4")});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(test::waitUntil([&] { return sites->bytesServed("orphan.mp4") >= 600000; }));
  // This process drives it as a client, and sees it run.
  Session& list = startOwner();
  EXPECT_FALSE(list.ownsList());
  ASSERT_TRUE(ownerEvents.downloadReaches(1, JobPhase::running));

  // What the owner asked for until it is killed: on a slow machine its held
  // connection may have fallen silent long enough to be asked again (its
  // own retry, not a second fetcher). Counted before the kill, since the
  // take-over begins the moment the owner is gone.
  const std::size_t before = gets("orphan.mp4");
  ::kill(first, SIGKILL);
  EXPECT_EQ(test::exitStatus(first), -1);
  // Nothing stays locked: this process takes the list over and goes on.
  sites->release("orphan.mp4");
  ASSERT_TRUE(test::waitUntil([&] { return list.ownsList(); }));
  ASSERT_TRUE(ownerEvents.downloadReaches(1, JobPhase::finished));
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "orphan.mp4", kSize));
  // Once more after the kill, and no more: from the bytes the killed owner
  // had recorded, or from the start, by this process alone.
  EXPECT_EQ(gets("orphan.mp4") - before, 1u);
  const std::vector<DownloadRecord> records = list.downloads();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].phase, JobPhase::finished);
}

TEST_F(CliTest, AThirdSiteAddedAsAFileIsSearchedPlayedAndDownloadedBesideTheOthers) {
  // The third site is its definition file alone, in the user's folder.
  const fs::path userSites = dir / "xdg-data" / "zumelo" / "sites";
  fs::create_directories(userSites);
  fs::copy_file(fs::path(test::paths::demoSites) / "mvbox.yml", userSites / "mvbox.yml");
  sites->setYinyuetaiHits("周杰伦", {{"晴天", "周杰伦", "4101"}});
  sites->setIqiyiHits("周杰伦", {{"稻香", "03:43", "http://www.iqiyi.com/v_4102.html"}});
  sites->setMvboxHits("周杰伦", {{"七里香", "周杰伦", "4103"}, {"夜曲 & 晴天", "周杰伦", "4104"}});

  ASSERT_EQ(run({"sites"}), 0) << err;
  EXPECT_NE(out.find("mvbox      MV盒    " + (userSites / "mvbox.yml").string()), std::string::npos) << out;
  EXPECT_NE(out.find("yinyuetai  音悅台  " + std::string(test::paths::sitesSource) + "/yinyuetai.yml"), std::string::npos);

  // One list of every site: the sites in the registry's order, each with
  // its source; the numbers are those `download KEYWORD N` takes.
  ASSERT_EQ(run({"search", "--site", "all", "--json", "周杰伦"}), 0) << err;
  std::istringstream lines(out);
  std::vector<std::map<std::string, std::string>> hits;
  for (std::string line; std::getline(lines, line);) hits.push_back(parseObject(line));
  ASSERT_EQ(hits.size(), 4u) << out;
  const std::pair<const char*, const char*> expected[] = {
      {"晴天", "yinyuetai"}, {"稻香", "iqiyi"}, {"七里香", "mvbox"}, {"夜曲 & 晴天", "mvbox"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(hits[i]["title"], expected[i].first);
    EXPECT_EQ(hits[i]["site"], expected[i].second);
  }
  EXPECT_EQ(hits[2]["source"], "MV盒");
  EXPECT_EQ(hits[2]["singer"], "周杰伦");
  EXPECT_EQ(hits[1]["duration"], "03:43");

  // Played: the hit links the file itself.
  ASSERT_EQ(run({"url", "--site", "mvbox", "周杰伦", "2"}), 0) << err;
  EXPECT_EQ(out, fileUrl("4104.mp4") + "\n");
  // Downloaded by its number in the list of every site.
  const std::string save = (dir / "save").string();
  ASSERT_EQ(run({"download", "--site", "all", "--to", save, "周杰伦", "3"}), 0) << err;
  EXPECT_EQ(out, save + "/七里香.mp4\n");
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "七里香.mp4", 3 * 1024 * 1024 + 12345));

  // A definition that cannot be used is said in the compilers' form; the
  // other sites still work.
  std::ofstream(userSites / "broken.yml") << "id: broken\nname: x\ndetail: {title: a, kind: b}\nsearch:\n  first: 'http://x.example/s'\n";
  ASSERT_EQ(run({"search", "--site", "mvbox", "周杰伦"}), 0) << err;
  EXPECT_EQ(err.rfind((userSites / "broken.yml").string() + ":5:10: search.first 里没有 {keyword}\n", 0), 0u) << err;
  EXPECT_NE(out.find("七里香"), std::string::npos);
  EXPECT_EQ(run({"sites"}), 1);
  EXPECT_EQ(run({"sites"}, "en_US.UTF-8"), 1);
  EXPECT_NE(err.find("broken.yml:5:10: search.first has no {keyword}"), std::string::npos) << err;
}

TEST_F(CliTest, AHitDownloadedIsMarkedInTheTableAndTheJsonUntilItsFileIsGone) {
  sites->setYinyuetaiHits("marks", {{"晴天", "周杰伦", "5101"}, {"稻香", "周杰伦", "5102"}});
  ASSERT_EQ(run({"search", "marks"}), 0) << err;
  EXPECT_EQ(out.find("已下载"), std::string::npos) << out;  // nothing downloaded yet: the table as it always was
  const std::string save = (dir / "save").string();
  ASSERT_EQ(run({"download", "-q", "--to", save, "marks", "2"}), 0) << err;
  const std::string saved = save + "/稻香.mp4";
  EXPECT_EQ(out, saved + "\n");
  ASSERT_EQ(run({"search", "marks"}), 0) << err;
  EXPECT_EQ(out,
            "编号  歌名  歌手    来源    已下载\n"
            "   1  晴天  周杰伦  音悅台\n"
            "   2  稻香  周杰伦  音悅台  是\n");
  ASSERT_EQ(run({"search", "--json", "marks"}), 0) << err;
  std::istringstream lines(out);
  std::vector<std::map<std::string, std::string>> hits;
  for (std::string line; std::getline(lines, line);) hits.push_back(parseObject(line));
  ASSERT_EQ(hits.size(), 2u) << out;
  EXPECT_EQ(hits[0].count("downloaded"), 0u);
  EXPECT_EQ(hits[1]["downloaded"], saved);
  // The file deleted: the hit is no longer marked.
  fs::remove(saved);
  ASSERT_EQ(run({"search", "--json", "marks"}), 0) << err;
  EXPECT_EQ(out.find("downloaded"), std::string::npos) << out;
}

TEST_F(CliTest, SitesCheckReadsASavedPageAndSaysWhatReadNothing) {
  const fs::path page = dir / "page.html";
  std::ofstream(page) << fake::mvboxResultPage({{"晴天", "周杰伦", "http://f.example/1.mp4"}, {"", "", "x"}});
  const std::string definition = std::string(test::paths::demoSites) + "/mvbox.yml";
  EXPECT_EQ(run({"sites", "check", definition, "--page", page.string()}), 1);  // a hit without a title
  EXPECT_NE(out.find("1  晴天  周杰伦  MV盒  http://f.example/1.mp4"), std::string::npos) << out;
  EXPECT_NE(err.find("读到的结果：2\n读出为空的字段 fields.title：1\n"), std::string::npos) << err;
  std::ofstream(page) << fake::mvboxNoResultPage();
  EXPECT_EQ(run({"sites", "check", definition, "--page", page.string()}), 3);
  EXPECT_NE(err.find("页面含有 search.noResult 的文字"), std::string::npos) << err;
  std::ofstream(page) << "<html>changed</html>";
  EXPECT_EQ(run({"sites", "check", definition, "--page", page.string()}, "en_US.UTF-8"), 3);
  EXPECT_NE(err.find("rows found nothing on the page"), std::string::npos) << err;
  // Live: the site's first page for the keyword.
  sites->setMvboxHits("晴天", {{"晴天", "周杰伦", "9"}});
  ASSERT_EQ(run({"sites", "check", definition, "晴天"}), 0) << err;
  EXPECT_NE(out.find(fileUrl("9.mp4")), std::string::npos) << out;
  EXPECT_EQ(run({"sites", "check", (dir / "none.yml").string(), "晴天"}), 1);
  EXPECT_NE(err.find("none.yml: 无法读取"), std::string::npos) << err;
}

TEST_F(CliTest, AJsonSiteIsCheckedFieldByFieldAndItsCookiesComeFromTheFileNamed) {
  // A JSON API whose singer pointer is wrong by a letter: the check names
  // the field and how many hits it read nothing in.
  const fs::path userSites = dir / "xdg-data" / "zumelo" / "sites";
  fs::create_directories(userSites);
  const std::string definition = (userSites / "api.yml").string();
  std::ofstream(definition) << "id: api\nname: 接口\ndetail: {title: 歌手, kind: singer}\n"
                               "search: {first: 'http://api.check.test/s?q={keyword}', response: json}\n"
                               "rows: {json: /items}\n"
                               "fields: {title: {json: /t}, detail: {json: /artist/nam}, page: {json: /u}, year: {json: /y}}\n"
                               "kinds: [{id: v, source: 接口, play: {resolver: file}, download: {resolver: file, extension: .mp4}}]\n";
  std::string cookie;
  sites->route("api.check.test", "/s", [&cookie](const httplib::Request& req, httplib::Response& res) {
    cookie = req.get_header_value("Cookie");
    res.set_content(R"({"items": [{"t": "晴天", "artist": {"name": "周杰伦"}, "u": "/v/1.mp4", "y": 2003},
                                  {"t": "七里香", "artist": {"name": "周杰伦"}, "u": "/v/2.mp4"}]})",
                    "application/json");
  });
  const fs::path page = dir / "answer.json";
  std::ofstream(page) << R"({"items": [{"t": "晴天", "artist": {"name": "周杰伦"}, "u": "http://f/1.mp4"}]})";
  EXPECT_EQ(run({"sites", "check", definition, "--page", page.string()}, "en_US.UTF-8"), 0) << err;
  EXPECT_NE(err.find("hits read: 1\nempty field fields.detail: 1\nempty field fields.year: 1\n"), std::string::npos) << err;
  ASSERT_EQ(run({"sites", "check", definition, "晴天"}), 0) << err;
  EXPECT_NE(err.find("读出为空的字段 fields.detail：2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("读出为空的字段 fields.year：1\n"), std::string::npos) << err;
  EXPECT_NE(out.find("http://api.check.test/v/1.mp4"), std::string::npos) << out;  // made absolute

  // --cookies: the file's cookies for the host go with the search, and
  // a file that cannot be read is refused before anything is asked.
  const fs::path cookies = dir / "cookies.txt";
  std::ofstream(cookies) << "api.check.test\tFALSE\t/\tFALSE\t0\tlogin\tyes\nelse.test\tFALSE\t/\tFALSE\t0\tno\tno\n";
  ASSERT_EQ(run({"search", "--site", "api", "--json", "--cookies", cookies.string(), "晴天"}), 0) << err;
  EXPECT_EQ(cookie, "login=yes");
  EXPECT_NE(out.find(R"("year":"2003")"), std::string::npos) << out;
  ASSERT_EQ(run({"search", "--site", "api", "晴天"}), 0) << err;
  EXPECT_EQ(cookie, "");
  EXPECT_EQ(run({"search", "--site", "api", "--cookies", (dir / "none.txt").string(), "晴天"}), 2);
  EXPECT_NE(err.find("无法读取 cookie 文件"), std::string::npos) << err;
}

}  // namespace
}  // namespace zumelo
