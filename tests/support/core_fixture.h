#pragma once
// The one fixture of the core's integration suites: the fake sites on a free
// loopback port, a session with a recording listener (made on demand), a
// recording main window for the core's displays, a scratch home installed
// as the special folders (Documents, Desktop, Downloads, the program's
// directory, a save folder), and an opener that records instead of opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/session/session.h"
#include "fake_sites_env.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "recording_listener.h"
#include "recording_window.h"

namespace zumelo::test {

// `n` hits "PREFIX i" by "Singer i", with video ids 1001, 1002, ... (for
// iQiyi the id stands where the link goes).
inline std::vector<fake::Hit> hits(int n, const std::string& prefix = "Song") {
  std::vector<fake::Hit> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back({prefix + " " + std::to_string(i), "Singer " + std::to_string(i), std::to_string(1000 + i)});
  }
  return out;
}

// The process works in `folder` while this lives (what the program does
// there is then seen), and in the folder it was in again after, also when
// an assertion ends the test early.
class InWorkingFolder {
 public:
  explicit InWorkingFolder(const std::filesystem::path& folder) : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InWorkingFolder() { std::filesystem::current_path(was_); }
  InWorkingFolder(const InWorkingFolder&) = delete;
  InWorkingFolder& operator=(const InWorkingFolder&) = delete;

 private:
  std::filesystem::path was_;
};

class CoreTest : public FakeSitesTest {
 protected:
  void SetUp() override {
    FakeSitesTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("zumelo-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    for (const char* sub : {"Documents", "Desktop", "Downloads", "program", "save"}) {
      std::filesystem::create_directories(dir / sub);
    }
    setSpecialFolders({folder("Documents"), folder("Desktop"), folder("program"), folder("data"), folder("Downloads"),
                       folder("cache")});
    // The history of the program's download queue, in the scratch home;
    // short pauses.
    downloadOptions.databasePath = (dir / "history.db").string();
    downloadOptions.retryPause = std::chrono::milliseconds(20);
    downloadOptions.checkpointEvery = std::chrono::milliseconds(50);
    downloadOptions.progressEvery = std::chrono::milliseconds(20);
    window = std::make_shared<RecordingWindow>();
    setOpener([this](const std::string& target) {
      std::lock_guard lock(openedMutex);
      opened.push_back(target);
    });
  }
  void TearDown() override {
    session.reset();
    setOpener(nullptr);
    std::filesystem::remove_all(dir);
    FakeSitesTest::TearDown();
  }

  // The options of a download queue of the test's own: the fixture's (its
  // history in the scratch home, short pauses), its temporary files in the
  // scratch "cache" folder.
  DownloadQueueOptions queueOptions() const {
    DownloadQueueOptions o = downloadOptions;
    o.tempFolder = folder("cache");
    std::filesystem::create_directories(dir / "cache");
    return o;
  }

  // A session as the program makes one, on the fixture's queue options and
  // look interval, telling `events`; settings kept nowhere.
  SessionOptions sessionOptions() const {
    SessionOptions o;
    o.downloads = queueOptions();
    o.lookInterval = lookInterval;
    o.settings = Settings{};
    return o;
  }
  Session& startSession() { return startSession(sessionOptions()); }
  Session& startSession(SessionOptions options) {
    session.reset();
    session = std::make_unique<Session>(std::move(options), std::vector<SessionListener*>{&events});
    return *session;
  }

  // Searches with the session (started where there is none) and waits for
  // the search's ending; its id.
  JobId searchAndWait(const std::string& site, const std::string& keyword,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    if (!session) startSession();
    const JobId id = session->search(site, keyword);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(events.searchEnded(id, deadline));
    return id;
  }

  // A hit as a site's search lists it.
  static ResultRow hit(const std::string& title, const std::string& page, const std::string& site,
                       const std::string& source = "") {
    ResultRow r;
    r.title = title;
    r.pageAddress = page;
    r.site = site;
    r.source = source;
    return r;
  }

  // A new recording window, for the next row of a table of cases.
  void freshWindow() { window = std::make_shared<RecordingWindow>(); }

  std::vector<std::string> openedTargets() {
    std::lock_guard lock(openedMutex);
    return opened;
  }

  // The scratch folder `sub` as the program writes folders: with a separator.
  std::string folder(const std::string& sub) const { return (dir / sub).string() + "/"; }

  std::filesystem::path dir;
  DownloadQueueOptions downloadOptions;
  // The pause between two looks for a search's first page: the program's
  // own, since a page in time ends the wait at once; only the tests about
  // time-outs shorten it.
  std::chrono::milliseconds lookInterval{1000};
  // Where and under which name a test's download goes (GBK).
  std::string saveFolder, downloadFileName;
  std::shared_ptr<RecordingWindow> window;
  RecordingListener events;
  std::unique_ptr<Session> session;
  std::mutex openedMutex;
  std::vector<std::string> opened;  // what the opener was given, in order
};

}  // namespace zumelo::test
