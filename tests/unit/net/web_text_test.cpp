#include <gtest/gtest.h>

#include "gbk.h"
#include "net/address.h"
#include "net/cookies.h"
#include "net/site_access.h"
#include "net/http.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {
using test::g;

TEST(UrlEncode, EscapesPunctuationAndEncodesCharactersAsUtf8) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {g("a b/周"), "a b%2F%E5%91%A8"},
      {"AZaz09", "AZaz09"},
      {"#", "%23"},
      {"\t\n\r", "%09%0A%0D"},
      {"!/:@[`{~", "%21%2F%3A%40%5B%60%7B%7E"},
      // Every control byte, not only tab, LF and CR: none reaches a request raw.
      {std::string("a\x01\x1b\x7f", 4), "a%01%1B%7F"},
      {g("音悅台"), "%E9%9F%B3%E6%82%85%E5%8F%B0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(urlEncode(c.text), c.expected);
  }
}

TEST(UrlSplit, HostPortPath) {
  struct Case {
    std::string url, host, hostPort;
    int port;
    std::string path;
  } cases[] = {
      {"www.example.com/mv?x=1", "www.example.com", "www.example.com", 80, "/mv?x=1"},
      {"https://Host:8443/a", "host", "host:8443", 8443, "/a"},
      {"https://host/", "host", "host", 443, "/"},
      {"http://host", "host", "host", 80, "/"},
      {"http://host:81", "host", "host:81", 81, "/"},
      {"HTTP://Host/P?q=/x", "host", "host", 80, "/P?q=/x"},
      {"http://[::1]:8080/x", "[::1]", "[::1]:8080", 8080, "/x"},
      {"https://[FE80::2]/v", "[fe80::2]", "[fe80::2]", 443, "/v"},
      {"http://host:81:82/x", "host", "host:81:82", 82, "/x"},  // the last ":" names the port
      {"http://host:0/x", "host", "host:0", 80, "/x"},          // 0 is the scheme's port
      {"https://host:/x", "host", "host:", 443, "/x"},
      {"http://host:99999/x", "host", "host:99999", 0, "/x"},  // no port: refused by the request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(urlHost(c.url, false), c.host);
    EXPECT_EQ(urlHost(c.url, true), c.hostPort);
    EXPECT_EQ(urlPort(c.url), c.port);
    EXPECT_EQ(urlPath(c.url), c.path);
  }
}

TEST(ShownAddress, APasswordIsMaskedAndNothingElse) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"http://user:secret@host/v.mp4", "http://user:***@host/v.mp4"},
      {"https://user:p@ss:w@host:8080/a?b=c@d", "https://user:***@host:8080/a?b=c@d"},
      {"ftp://user:secret@host", "ftp://user:***@host"},
      {"http://user@host/v.mp4", "http://user@host/v.mp4"},  // no password to hide
      {"http://host/a:b@c", "http://host/a:b@c"},            // '@' and ':' in the path only
      {"http://host:80/v.mp4", "http://host:80/v.mp4"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownAddress(c.address), c.shown) << c.address;
}

TEST(FileNameOfAnswer, NamedAsBrowsersNameADownload) {
  const struct {
    const char* address;
    const char* disposition;
    const char* type;
    const char* name;
  } cases[] = {
      // RFC 6266: filename* (RFC 5987) before filename, whatever their order.
      {"http://h/get", R"(attachment; filename="fallback.mp4"; filename*=UTF-8''%E6%99%B4%E5%A4%A9%20live.mp4)", "",
       "晴天 live.mp4"},
      {"http://h/get", R"(attachment; filename*=utf-8''a%20b.mp4; filename="x.mp4")", "", "a b.mp4"},
      {"http://h/get", R"(attachment; filename*=iso-8859-1'en'caf%E9.mp4)", "", "café.mp4"},
      {"http://h/get", R"(attachment; filename="say \"hi\".mp4")", "", "say \"hi\".mp4"},
      {"http://h/get", "attachment; filename=plain.flv", "", "plain.flv"},
      // A name is never a path, and one that cannot be read is passed over.
      {"http://h/get", R"(attachment; filename="../../etc/x.mp4")", "", "x.mp4"},
      {"http://h/v.mp4", R"(attachment; filename*=UTF-8''%E6%99)", "", "v.mp4"},
      {"http://h/v.mp4", "inline", "", "v.mp4"},
      // Else the path's last part, percent-decoded as UTF-8.
      {"http://h/videos/%E6%99%B4%E5%A4%A9.mp4", "", "video/mp4", "晴天.mp4"},
      {"http://h/videos/%FF.mp4", "", "", "%FF.mp4"},  // no UTF-8: as it stands
      {"http://h/a%2Fb.mp4?x=1", "", "", "b.mp4"},
      // The type's extension where the name has none.
      {"http://h/watch?v=abc", "", "video/mp4", "watch.mp4"},
      {"http://h/watch", "", "video/x-flv; charset=binary", "watch.flv"},
      {"http://h/watch", "", "application/octet-stream", "watch"},
      {"http://h/", "", "video/mp4", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileNameOfAnswer(c.address, c.disposition, c.type), c.name) << c.address << " " << c.disposition;
  }
}

TEST(HeaderValue, TrimsAfterFirstColon) {
  EXPECT_EQ(headerValue("Location:  http://a/b "), "http://a/b");
  EXPECT_EQ(headerValue("no colon"), "");
  EXPECT_EQ(trimText(g("　 x y　 ")), "x y");
  EXPECT_EQ(trimText(" \tx\t "), "\tx\t");
}

TEST(Cookies, ResponseCookiesFirstDeletedOnesDropped) {
  std::string cookies = "b=9; c=3";
  std::string response = "a=1; b=2";
  EXPECT_EQ(mergeCookies(cookies, response), "a=1; b=2; c=3");
  EXPECT_EQ(cookies, "a=1; b=2; c=3");
  EXPECT_EQ(response, "a=1;b=2");

  std::string deletedCookies = "a=1; c=3";
  std::string deleting = "a=deleted";
  mergeCookies(deletedCookies, deleting);
  EXPECT_EQ(deletedCookies, "c=3");

  std::string withEmpty = "x=1;;y=2;";
  std::string none;
  mergeCookies(withEmpty, none);
  EXPECT_EQ(withEmpty, "x=1; ; y=2");

  EXPECT_EQ(cookieName(" sid = 5"), "sid");
  EXPECT_EQ(cookieName(" flag "), "flag");
  EXPECT_TRUE(hasCookieNamed({"a=1", "B=2"}, "B"));
  EXPECT_FALSE(hasCookieNamed({"a=1", "B=2"}, "b"));
}

TEST(CookieJar, EachCookieGoesToItsOwnHostsAndPathsAlone) {
  std::size_t skipped = 0;
  const CookieJar jar = CookieJar::parse(
      "# Netscape HTTP Cookie File\r\n"
      "shape.test\tFALSE\t/\tFALSE\t0\tsid\tabc\r\n"
      ".shape.test\tTRUE\t/api\tFALSE\t4102444800\tapi\t1\n"
      "#HttpOnly_Shape.Test\tFALSE\t/\tTRUE\t0\tsecure\ts\n"
      "shape.test\tFALSE\t/\tFALSE\t100\told\tgone\n"
      "127.0.0.1\tTRUE\t/\tFALSE\t0\tip\t1\n"
      "shape.test\tFALSE\t/\tFALSE\t0\tbad;name\tx\n"
      "shape.test\tFALSE\t/\tFALSE\t0\tsplit\tx\r\ny\n"
      "too\tfew\tfields\n",
      &skipped);
  EXPECT_EQ(jar.size(), 6u);
  // Skipped: the ";" in a name, three fields, and the "y" after a CR LF
  // inside a value (which ends the line there: no header line is split).
  EXPECT_EQ(skipped, 3u);
  const std::int64_t now = 1000000000;
  const struct {
    const char* address;
    const char* cookie;
  } cases[] = {
      {"http://shape.test/", "sid=abc; split=x"},
      {"http://shape.test/api", "api=1; sid=abc; split=x"},          // the longer path first
      {"http://shape.test/api/v1?x=/other", "api=1; sid=abc; split=x"},
      {"http://shape.test/apis", "sid=abc; split=x"},                // not under /api
      {"http://www.shape.test/api/x", "api=1"},                    // the domain and its hosts
      {"https://SHAPE.test/", "sid=abc; secure=s; split=x"},        // secure over https alone
      {"http://evil-shape.test/", ""},
      {"http://shape.test.evil/", ""},
      {"http://1.127.0.0.1/", ""},
      {"http://127.0.0.1/", "ip=1"},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.headerFor(c.address, now), c.cookie) << c.address;
  // Expired at its time, not before.
  const CookieJar old = CookieJar::parse("shape.test\tFALSE\t/\tFALSE\t100\told\tgone\n");
  EXPECT_EQ(old.headerFor("http://shape.test/", 99), "old=gone");
  EXPECT_EQ(old.headerFor("http://shape.test/", 100), "");
}

TEST(SiteAccess, TheSitesLinesTakeThePlaceOfTheProgramsAndCookiesJoinTheLine) {
  SiteAccess access;
  access.headers = {"referer: http://site/", "X-Key: 1"};
  access.cookies = std::make_shared<const CookieJar>(CookieJar::parse("site\tFALSE\t/\tFALSE\t0\ta\t1\n"));
  EXPECT_EQ(withSiteAccess({"Referer: http://mine/", "Accept: */*", "Cookie: x=2"}, "http://site/p", access),
            (std::vector<std::string>{"referer: http://site/", "Accept: */*", "Cookie: x=2; a=1", "X-Key: 1"}));
  EXPECT_EQ(withSiteAccess({"Accept:"}, "http://other/", access),
            (std::vector<std::string>{"Accept:", "referer: http://site/", "X-Key: 1"}));
  EXPECT_EQ(withSiteAccess({"Accept:"}, "http://site/", {}), (std::vector<std::string>{"Accept:"}));
}

TEST(CodePage, TheChineseCodePageBothWaysLosesNothing) {
  const struct {
    std::string utf8, gb18030;
  } cases[] = {
      {"", ""},
      {"周abc", "\xD6\xDC" "abc"},
      {"音悅台", "\xD2\xF4\x90\x82\xCC\xA8"},  // GBK's own bytes where GBK holds the character
      {"a😀b", "a\x94\x39\xFC\x36" "b"},    // four bytes beyond GBK
      {"Motörhead", "Mot\x81\x30\x8B\x32rhead"},
      // Code page 936's own bytes where it differs from GB18030: the euro
      // sign is 0x80 (GB18030 has A2 E3 for it).
      {"€5", "\x80" "5"},
      {"周€😀", "\xD6\xDC\x80\x94\x39\xFC\x36"},
      {"a\uFFFDb", "a\x84\x31\xA4\x37" "b"},  // the replacement character is one too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCodePage(c.utf8), c.gb18030) << c.utf8;
    EXPECT_EQ(codePageToUtf8(c.gb18030), c.utf8) << c.utf8;
  }
  // A byte that is not UTF-8 is kept; one that names nothing is read as U+FFFD.
  EXPECT_EQ(utf8ToCodePage("a\xFF" "b"), "a\xFF" "b");
  EXPECT_EQ(codePageToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(TextValidity, EachCodeTellsItsOwnTexts) {
  const struct {
    std::string text;
    bool gbk, utf8;
  } cases[] = {
      {"", true, true},
      {"ascii.mp4", true, true},
      {"\xD2\xF4\x90\x82\xCC\xA8", true, false},  // 音悅台 in GBK
      {"音悅台", false, true},                        // ... in UTF-8: E9 9F B3 is no GBK pair
      {"\x80", true, false},                          // the euro sign of code page 936
      {"\xC7", false, false},                         // a lead byte cut off
      {"\xFF\x41", false, false},
      {"\xEF\xBF\xBD", false, true},                 // U+FFFD written as such
      {"\xC0\xAF", true, false},                     // an overlong "/" in UTF-8; a GBK pair
      {"\xED\xA0\x80", true, false},                  // a surrogate in UTF-8; GBK ED A0 and the euro
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validGbk(c.text), c.gbk) << testing::PrintToString(c.text);
    EXPECT_EQ(validUtf8(c.text), c.utf8) << c.text;
  }
}

}  // namespace
}  // namespace zumelo
