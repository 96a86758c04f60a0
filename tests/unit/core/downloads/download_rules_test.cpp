/*
 * Checks the small rules around a download, each through the function's own result: how byte
 * counts are shown, how a thunder link is built, how folder paths and file names are made usable,
 * which addresses count as web addresses, and how a download's speed is worked out. Each test
 * stands alone and needs no files, network or order of runs. Most tests run a table of cases in a
 * loop, and SCOPED_TRACE names the failing case.
 */
#include <gtest/gtest.h>

#include "core/downloads/download_speed.h"
#include "core/downloads/folder_file.h"
#include "core/downloads/thunder.h"
#include "gbk.h"
#include "net/address.h"
#include "platform/files.h"
#include "text/base64.h"
#include "text/size_text.h"

namespace zumelo {
namespace {
using test::g;

// Sizes up to 102400 bytes are expected in KB and anything above in MB, with no larger unit: 5 GiB
// shows as 5120MB. Trailing zeros are dropped. So 102401 / 1048576 ≈ 0.0977 rounds to 0.10 and
// shows as "0.1MB", while 5000000 / 1048576 ≈ 4.768 shows as "4.77MB".
TEST(SizeDisplay, KilobytesUpTo102400ThenMegabytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {102400, "100KB"},
      {102401, "0.1MB"},
      {5000000, "4.77MB"},
      {1536, "1.5KB"},
      {0, "0KB"},
      {1048576 * 3LL, "3MB"},
      {5LL * 1024 * 1024 * 1024, "5120MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(sizeDisplayText(c.bytes), c.text);
  }
  // 0.125 is exact in binary, so this is a true tie and not a value already just above or below
  // the half.
  EXPECT_EQ(twoDecimals(0.125), "0.13");  // halves away from zero
  EXPECT_EQ(twoDecimals(-0.125), "-0.13");
}

// Wrapping adds four bytes to the address. An empty address therefore still gives a non-empty
// link, and the length of the wrapped text modulo 3 decides the padding seen in the cases.
TEST(ThunderLink, Base64OfTheWrappedAddress) {
  struct Case {
    std::string address, link;
  } cases[] = {
      {"", "thunder://QUFaWg=="},
      {"abc", "thunder://QUFhYmNaWg=="},
      {"ab", "thunder://QUFhYlpa"},        // 6 bytes: no padding
      {"abcd", "thunder://QUFhYmNkWlo="},  // 8 bytes: one "="
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(thunderLink(c.address), c.link);
  }
  EXPECT_EQ(base64Encode(""), "");
  // Two input bytes make 16 bits, which is three base64 characters and one "=".
  EXPECT_EQ(base64Encode("\xD6\xDC"), "1tw=");
  // A Chinese address's bytes in the Chinese code page, as the downloader
  // reads them.
  EXPECT_EQ(thunderLink("周"), "thunder://QUHW3Fpa");
  // A 5000-byte address must come back as one line, with no line breaks added however long the
  // encoded text grows.
  const std::string longLink = thunderLink(std::string(5000, 'x'));
  EXPECT_EQ(longLink.find('\n'), std::string::npos);
}

// A separator is added only when the path already has one and does not end with it. A bare name
// such as "Video" is left alone, and an ending separator is never doubled. textAfterLast gives an
// empty text both when the text ends with the separator and when the separator is absent.
TEST(FolderRules, SeparatorAppendedOnlyAfterALastPart) {
  EXPECT_EQ(withTrailingSeparator("/home/u/Video"), "/home/u/Video/");
  EXPECT_EQ(withTrailingSeparator("/home/u/Video/"), "/home/u/Video/");
  EXPECT_EQ(withTrailingSeparator("Video"), "Video");
  EXPECT_EQ(textAfterLast("a/b/c", "/"), "c");
  EXPECT_EQ(textAfterLast("a/b/", "/"), "");
  EXPECT_EQ(textAfterLast("abc", "/"), "");
}

TEST(SafeFileName, NamesAVisibleFileInsideItsFolder) {
  const std::string untitled = g("未命名视频");
  const std::string longTitle(300, 'a');
  std::string longChinese;
  // 120 copies of one multibyte character make a title too long for one file name, so it must be
  // cut.
  for (int i = 0; i < 120; ++i) longChinese += g("晴");
  const struct {
    const char* why;
    std::string name, safe;
  } cases[] = {
      {"separator bytes", "\x80/\x80/x.mp4", "\x80.\x80.x.mp4"},  // 0x80 stands alone in code page 936
      {"separator", g("晴天/live.mp4"), g("晴天.live.mp4")},
      {"zero byte", std::string("a\0/b.mp4", 9), "a"},
      {"control characters", "a\tb\nc\x1b.mp4", "a b c.mp4"},
      {"empty title", ".mp4", untitled + ".mp4"},
      {"nothing at all", "", untitled},
      {"dot", ".", untitled},
      {"dot dot", "..", untitled},
      {"all dots", "....flv", untitled + ".flv"},
      {"all spaces", "   .mp4", untitled + ".mp4"},
      {"hidden name", ".hidden.mp4", "hidden.mp4"},
      {"only a tab", "\t.mp4", untitled + ".mp4"},
      {"too long", longTitle + ".mp4", std::string(kMaxFileNameBytes - 4, 'a') + ".mp4"},
      {"ordinary", "ok.mp4", "ok.mp4"},
      {"no extension", "ok", "ok"},
  };
  // Each case also checks that no '/' survives, whatever the input held.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string safe = safeFileName(c.name, untitled);
    EXPECT_EQ(safe, c.safe);
    EXPECT_EQ(safe.find('/'), std::string::npos);
  }
  // Long Chinese titles are cut on a character boundary, the extension kept,
  // within the byte limit of the file system's names.
  const std::string cut = safeFileName(longChinese + ".mp4", untitled);
  // Together with the next line, the cut stays within the limit and gives up fewer than three
  // bytes to the character boundary.
  EXPECT_LE(cut.size(), kMaxFileNameBytes);
  EXPECT_GT(cut.size(), kMaxFileNameBytes - 3);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".mp4");
  EXPECT_TRUE(validUtf8(cut));  // no character split
  // rfind with position 0 is a starts-with test: the cut keeps the title's beginning and drops its
  // end.
  EXPECT_EQ(cut.rfind("晴晴", 0), 0u);
}

// Only http and https addresses with a non-empty host pass. Spaces in the path are allowed because
// escapeSpaces deals with them. A bracketed IPv6 host with a port passes. CR/LF, a space in the
// host, an empty host and the file and thunder schemes are refused.
TEST(WebAddress, SpacesAreEscapedControlCharactersRefused) {
  const struct {
    std::string address;
    bool web;
  } cases[] = {
      {"http://v.test/a b.mp4", true},    {"https://[::1]:8080/x", true}, {g("http://音乐.test/x"), true},
      {"http://v.test/a\r\nX: 1", false}, {"file:///etc/passwd", false},  {"http:///x", false},
      {"http:// v.test/", false},         {"thunder://QUFa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(isWebAddress(c.address), c.web);
  }
  // Each space becomes %20 and nothing else changes.
  EXPECT_EQ(escapeSpaces("http://v.test/a b/c d.mp4"), "http://v.test/a%20b/c%20d.mp4");
}

TEST(DownloadSpeed, OverTheLastSecondsAndAfterARestart) {
  using Clock = DownloadSpeed::Clock;
  // A default time point is enough, because only the differences between the samples' times
  // matter.
  const Clock::time_point t0{};
  DownloadSpeed speed;
  // With no samples at all the speed is 0.
  EXPECT_EQ(speed.bytesPerSecond(), 0);
  // 1 MB/s for ten seconds, then 4 MB/s: after three seconds at the new
  // pace only the new pace counts.
  for (int s = 0; s <= 10; ++s) speed.add(t0 + std::chrono::seconds(s), s * 1048576LL);
  EXPECT_DOUBLE_EQ(speed.bytesPerSecond(), 1048576);
  // At 11, 12 and 13 s the totals are 14, 18 and 22 MiB. Exactly 4 MiB/s comes out only if the
  // window is the last three seconds: (22 − 10) MiB over 3 s.
  for (int s = 1; s <= 3; ++s) speed.add(t0 + std::chrono::seconds(10 + s), (10 + 4 * s) * 1048576LL);
  EXPECT_DOUBLE_EQ(speed.bytesPerSecond(), 4 * 1048576.0);
  // Fewer bytes than before: the transfer started again.
  speed.add(t0 + std::chrono::seconds(14), 1000);
  EXPECT_EQ(speed.bytesPerSecond(), 0);
}

}  // namespace
}  // namespace zumelo
