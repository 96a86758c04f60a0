#pragma once
// The command line's fixture: zumelo-cli run as a process in the scratch
// home, with the list's socket in a scratch runtime folder, and a session of
// this process that owns the same download list, as the window would.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol/list_channel.h"
#include "core/session/session.h"
#include "core_fixture.h"
#include "recording_listener.h"
#include "spawn_process.h"
#include "test_paths.h"

namespace zumelo::test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    connectTo = sites->connectTo();
    // The list's socket goes in a scratch runtime folder (short: a socket's
    // path has room for 107 bytes), for this process's sessions too.
    runtime = fs::temp_directory_path() / ("zr-" + std::to_string(::getpid()));
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    owner.reset();
    CoreTest::TearDown();
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
  }
  std::map<std::string, std::string> env(const std::string& lang = "zh_CN.UTF-8") const {
    std::map<std::string, std::string> all = {{"HOME", dir.string()},
            {"XDG_DATA_HOME", (dir / "xdg-data").string()},
            {"XDG_CACHE_HOME", (dir / "xdg-cache").string()},
            {"XDG_CONFIG_HOME", (dir / ".config").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"ZUMELO_CONNECT_TO", connectTo},
            {"LANG", lang},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""}};
    all.insert(moreEnv.begin(), moreEnv.end());
    return all;
  }
  std::map<std::string, std::string> moreEnv;  // a test's own, beside the above
  pid_t start(const std::vector<std::string>& args, const std::string& lang = "zh_CN.UTF-8") {
    std::vector<std::string> all = {test::paths::cli};
    all.insert(all.end(), args.begin(), args.end());
    return test::spawnProcess(all, env(lang), (dir / "out.txt").string(), (dir / "err.txt").string());
  }
  // Runs the command to its end: its exit status, with out and err.
  int run(const std::vector<std::string>& args, const std::string& lang = "zh_CN.UTF-8") {
    const int status = test::exitStatus(start(args, lang));
    out = slurp(dir / "out.txt");
    err = slurp(dir / "err.txt");
    return status;
  }
  fs::path cacheFolder() const { return dir / "xdg-cache" / "zumelo"; }

  // A session of this process on the command's download list, as the
  // window holds it: its owner where none runs, else a client of it.
  // `tweak` changes its options before it starts.
  Session& startOwner(const std::function<void(SessionOptions&)>& tweak = {}) {
    const fs::path data = dir / "xdg-data" / "zumelo";
    fs::create_directories(data);
    SessionOptions o = sessionOptions();
    o.downloads.databasePath = (data / "downloads.db").string();
    // The cache folder the command's own list uses, as the window's would be.
    fs::create_directories(cacheFolder());
    o.downloads.tempFolder = cacheFolder().string() + "/";
    o.listChannel = listChannelPath(o.downloads.databasePath);
    EXPECT_FALSE(o.listChannel.empty());
    if (tweak) tweak(o);
    owner = std::make_unique<Session>(std::move(o), std::vector<SessionListener*>{&ownerEvents});
    return *owner;
  }
  std::size_t gets(const std::string& file) const {
    std::size_t n = 0;
    for (const auto& r : sites->requestsTo("/files/" + file)) n += r.method == "GET";
    return n;
  }

  std::string connectTo;  // ZUMELO_CONNECT_TO of the command
  std::string out, err;
  fs::path runtime;
  test::RecordingListener ownerEvents;
  std::unique_ptr<Session> owner;
};

}  // namespace zumelo::test
