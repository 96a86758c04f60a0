// What the program opens reaches the desktop's handler intact: Debian's own
// xdg-open runs a recording handler registered in a scratch home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/event_pump.h"
#include "app/play_command.h"
#include "app/texts.h"
#include "app/thunder.h"
#include "fake_sites_env.h"
#include "gbk.h"
#include "platform/opener.h"
#include "recording_window.h"
#include "sites/site_texts.h"
#include "text/codepage.h"
#include "wait_until.h"
#include "xdg_recorder.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

class RealOpenerTest : public test::FakeSitesTest {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-utils is not installed";
    home = fs::temp_directory_path() / ("zumelo-opener-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    recorder = std::make_unique<test::XdgRecorder>(home);
    FakeSitesTest::SetUp();
    setOpener(nullptr);  // the real one
  }
  void TearDown() override {
    if (sites) FakeSitesTest::TearDown();
    recorder.reset();
    fs::remove_all(home);
  }

  // Waits until the handler has been started `n` times; returns what it got.
  std::vector<std::string> opened(std::size_t n) {
    EXPECT_TRUE(test::waitUntil([&] { return recorder->opened().size() >= n; }));
    return recorder->opened();
  }

  fs::path home;
  std::unique_ptr<test::XdgRecorder> recorder;
};

TEST_F(RealOpenerTest, ThunderLinksAndFileNamesArriveByteForByte) {
  // Base64 with "+", "/" and "=" in it, in both cases: a URL class would read
  // it as a host name, lower-case it or refuse it.
  const std::string addresses[] = {"http://127.0.0.1/files/a.mp4?x=~~>", g("http://v.test/视频/清晰版.mp4?k=>>?")};
  std::vector<std::string> expected;
  for (const std::string& address : addresses) {
    const std::string link = thunderLink(address);
    openWithDefaultHandler(link);
    expected.push_back(link);
    ASSERT_EQ(opened(expected.size()), expected);
  }
  EXPECT_EQ(expected[0], "thunder://QUFodHRwOi8vMTI3LjAuMC4xL2ZpbGVzL2EubXA0P3g9fn4+Wlo=");
  EXPECT_EQ(expected[1], "thunder://QUFodHRwOi8vdi50ZXN0L8rTxrUvx+XO+rDmLm1wND9rPT4+P1pa");

  // A downloaded file whose name holds spaces, CJK, "#" and "%".
  fs::create_directories(home / "Desktop");
  const fs::path file = home / "Desktop" / "晴天 (live) #1 100%25.mp4";
  std::ofstream(file) << "not really a video";
  openWithDefaultHandler(g(file.string()));
  expected.push_back(file.string());
  EXPECT_EQ(opened(expected.size()), expected);
}

TEST_F(RealOpenerTest, PlayedAddressesArriveWithSpacesEscaped) {
  auto window = std::make_shared<test::RecordingWindow>();
  AppContext ctx;
  ctx.window = window;
  ctx.pump = std::make_shared<BlockingPump>();
  sites->route("www.flvcd.com", "/parse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<input name=\"inf\" value=\"http://v.test/a b/Clip%41.mp4?t=1&u=Q|x\">", "text/html");
  });
  const struct {
    std::string address, source, handed;
  } rows[] = {
      {"http://v.yinyuetai.com/video/1", siteTexts().sourceYinyuetai, "http://v.test/a%20b/Clip%41.mp4?t=1&u=Q"},
      {"http://www.iqiyi.com/v_1.html?A=B C#Top", siteTexts().sourceIqiyi, "http://www.iqiyi.com/v_1.html?A=B%20C#Top"},
  };
  std::vector<std::string> expected;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.address);
    const int row = window->insertRow();
    window->setCellText(row, 3, r.address);
    window->setCellText(row, 4, r.source);
    window->selected = row;
    playSelectedRow(ctx);
    expected.push_back(r.handed);
    EXPECT_EQ(opened(expected.size()), expected);
  }
  EXPECT_TRUE(window->boxes().empty());
}

}  // namespace
}  // namespace zumelo
