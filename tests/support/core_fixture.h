#pragma once
// The one fixture of the core's integration suites: the fake sites on a free
// loopback port, a recording main window and event pump, the program's
// context, a scratch home installed as the special folders (Documents,
// Desktop, Downloads, the program's directory, a save folder), and an opener
// that records instead of opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "fake_sites_env.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "recording_pump.h"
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
    pump = std::make_shared<RecordingPump>();
    ctx = std::make_shared<AppContext>();
    ctx->pump = pump;
    // The program's own interval: a page in time ends the wait at once, so
    // only the tests about time-outs shorten it.
    ctx->lookInterval = std::chrono::milliseconds(1000);
    // The history of the program's download queue, in the scratch home;
    // short pauses.
    ctx->downloadOptions.databasePath = (dir / "history.db").string();
    ctx->downloadOptions.retryPause = std::chrono::milliseconds(20);
    ctx->downloadOptions.checkpointEvery = std::chrono::milliseconds(50);
    ctx->downloadOptions.progressEvery = std::chrono::milliseconds(20);
    freshWindow();
    setOpener([this](const std::string& target) { opened.push_back(target); });
  }
  void TearDown() override {
    setOpener(nullptr);
    std::filesystem::remove_all(dir);
    FakeSitesTest::TearDown();
  }

  // The options of a download queue of the test's own: the context's (its
  // history in the scratch home, short pauses), its temporary files in the
  // scratch "cache" folder.
  DownloadQueueOptions queueOptions() const {
    DownloadQueueOptions o = ctx->downloadOptions;
    o.tempFolder = folder("cache");
    std::filesystem::create_directories(dir / "cache");
    return o;
  }

  // The scratch folder `sub` as the program writes folders: with a separator.
  std::string folder(const std::string& sub) const { return (dir / sub).string() + "/"; }

  // A new recording window, for the next row of a table of cases.
  void freshWindow() {
    window = std::make_shared<RecordingWindow>();
    ctx->window = window;
  }

  // Puts one row in the list and selects it.
  void selectRow(const std::string& title, const std::string& address, const std::string& source) {
    const int row = window->insertRow();
    window->setCellText(row, static_cast<int>(Column::title), title);
    window->setCellText(row, static_cast<int>(Column::pageAddress), address);
    window->setCellText(row, static_cast<int>(Column::source), source);
    window->selected = row;
  }

  std::filesystem::path dir;
  std::shared_ptr<RecordingWindow> window;
  std::shared_ptr<RecordingPump> pump;
  AppContextPtr ctx;
  std::vector<std::string> opened;  // what the opener was given, in order
};

}  // namespace zumelo::test
