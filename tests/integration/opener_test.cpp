// What the program opens reaches the desktop's handler intact: Debian's own
// xdg-open runs a recording handler registered in a scratch home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/words/texts.h"
#include "core/downloads/thunder.h"
#include "core_fixture.h"
#include "gbk.h"
#include "platform/opener.h"
#include "recording_window.h"
#include "text/codepage.h"
#include "wait_until.h"
#include "xdg_recorder.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::g;

class RealOpenerTest : public test::CoreTest {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-utils is not installed";
    CoreTest::SetUp();
    recorder = std::make_unique<test::XdgRecorder>(dir / "home");
    setOpener(nullptr);  // the real one
  }
  void TearDown() override {
    recorder.reset();
    if (sites) CoreTest::TearDown();
  }

  // Waits until the handler has been started `n` times; returns what it got.
  std::vector<std::string> handed(std::size_t n) {
    EXPECT_TRUE(test::waitUntil([&] { return recorder->opened().size() >= n; }));
    return recorder->opened();
  }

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
    ASSERT_EQ(handed(expected.size()), expected);
  }
  EXPECT_EQ(expected[0], "thunder://QUFodHRwOi8vMTI3LjAuMC4xL2ZpbGVzL2EubXA0P3g9fn4+Wlo=");
  EXPECT_EQ(expected[1], "thunder://QUFodHRwOi8vdi50ZXN0L8rTxrUvx+XO+rDmLm1wND9rPT4+P1pa");

  // A downloaded file whose name holds spaces, CJK, "#" and "%".
  const fs::path file = dir / "Desktop" / "晴天 (live) #1 100%25.mp4";
  std::ofstream(file) << "not really a video";
  openWithDefaultHandler(g(file.string()));
  expected.push_back(file.string());
  EXPECT_EQ(handed(expected.size()), expected);
}

TEST_F(RealOpenerTest, ThunderHandOffWithoutAHandlerHandsNothingOver) {
  const std::string address = "http://127.0.0.1/files/a.mp4";
  {
    test::XdgRecorder noThunder(dir / "no-thunder", false);
    EXPECT_FALSE(handOffToThunder(address));
    EXPECT_TRUE(noThunder.opened().empty());
  }
  // The same desktop with a handler for the scheme takes it.
  test::XdgRecorder withThunder(dir / "with-thunder");
  EXPECT_TRUE(handOffToThunder(address));
  EXPECT_TRUE(test::waitUntil([&] { return withThunder.opened() == std::vector<std::string>{thunderLink(address)}; }));
}

TEST_F(RealOpenerTest, PlayedAddressesArriveWithSpacesEscaped) {
  sites->route("www.flvcd.com", "/parse.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<input name=\"inf\" value=\"http://v.test/a b/Clip%41.mp4?t=1&u=Q|x\">", "text/html");
  });
  const struct {
    std::string address, site, source, handed;
  } rows[] = {
      {"http://v.yinyuetai.com/video/1", "yinyuetai", "音悅台",
       "http://v.test/a%20b/Clip%41.mp4?t=1&u=Q"},
      {"http://www.iqiyi.com/v_1.html?A=B C#Top", "iqiyi", "爱奇艺",
       "http://www.iqiyi.com/v_1.html?A=B%20C#Top"},
  };
  startSession();
  std::vector<std::string> expected;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.address);
    const auto played = events.resolution(session->play(hit("T", r.address, r.site, r.source)));
    ASSERT_TRUE(played);
    EXPECT_EQ(played->played, r.handed);
    expected.push_back(r.handed);
    EXPECT_EQ(handed(expected.size()), expected);
  }
}

}  // namespace
}  // namespace zumelo
