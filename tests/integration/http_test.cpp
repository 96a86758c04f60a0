/*
 * Tests drive httpRequest, fetchText and fetchUtf8Text against the fixture's fake server `sites`,
 * which records every request it receives (method, target, version, host and ordered header
 * lines). Each test installs pages or routes and makes calls, then checks what went on the wire
 * and what came back. httpRequest takes its arguments by position: address, method, body, cookie
 * string in and out, set-cookie string out, header text, location out, a flag that stops
 * redirects, then a raw-header block out as the last argument used here. Timeouts are process-wide
 * settings, so the test that changes them puts the saved values back.
 */
#include <gtest/gtest.h>

#include "fake_sites_env.h"
#include "gbk.h"
#include "net/http.h"

namespace zumelo {
namespace {
using test::g;

// Adds nothing to the fixture; each test reaches the fake server through the inherited `sites`.
class HttpRequestTest : public test::FakeSitesTest {};

TEST_F(HttpRequestTest, PlainGetSendsTheDefaultHeaderBlock) {
  sites->setPage("pages.test", "/a", "hello");
  const std::string url = "http://pages.test/a?x=1&y=/z";
  std::string headersSent;
  // Method 0 with both cookie pointers null is a plain GET. The sixth argument starts empty and
  // comes back holding the header block that was added to the request.
  EXPECT_EQ(httpRequest(url, 0, {}, nullptr, nullptr, &headersSent), "hello");
  EXPECT_EQ(headersSent, "Referer: " + url +
                             "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: "
                             "application/x-www-form-urlencoded");
  // One recorded request shows there was no retry and no redirect.
  const auto reqs = sites->requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, "GET");
  // The target keeps the query exactly as given, including the '/' inside a parameter value.
  EXPECT_EQ(r.target, "/a?x=1&y=/z");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.host, "pages.test");
  // Exactly these lines, in this order: the block follows libcurl's own two.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "pages.test"}, {"User-Agent", kPageUserAgent}, {"Referer", url},
      {"Accept", "*/*"},      {"Accept-Language", "zh-cn"},   {"Content-Type", "application/x-www-form-urlencoded"},
  };
  EXPECT_EQ(r.headerLines, expected);
}

TEST_F(HttpRequestTest, UserAgentCookiesAndPost) {
  sites->route("pages.test", "/post", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "a=1; path=/");
    res.set_content(req.method + ":" + req.body, "text/plain");
  });
  std::string extra = "User-Agent: X";
  std::string cookies = "b=9; c=3";
  std::string setCookies;
  std::string location;
  std::string rawHeaders;
  // The address has no scheme and still reaches the page. Method 1 is a POST with body "k=v". The
  // header text "User-Agent: X" replaces the default agent. The 0 before nullptr lets redirects be
  // followed.
  std::string body = httpRequest("pages.test/post", 1, "k=v", &cookies, &setCookies, &extra, &location, 0, nullptr,
                                 std::nullopt, &rawHeaders);
  EXPECT_EQ(body, "POST:k=v");
  const auto r = sites->requests().back();
  EXPECT_EQ(r.header("User-Agent"), "X");
  EXPECT_EQ(r.header("Cookie"), "b=9; c=3");
  // The set-cookie output holds only name=value, without the "path=/" attribute.
  EXPECT_EQ(setCookies, "a=1");
  // The cookie string is merged in place, with the new cookie first and then the ones that were
  // sent: "a=1; b=9; c=3".
  EXPECT_EQ(cookies, "a=1; b=9; c=3");
  // The raw block begins with the final response's status line.
  EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(location, rawHeaders);  // no Location line: the whole block

  // Any other method value: the verb stays GET but the body is sent (the
  // fake server does not read bodies of GET requests, so look at the length).
  sites->route("pages.test", "/get-body", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + ":" + req.body, "text/plain");
  });
  // Method 2 is neither 0 nor 1. It still sends a GET, but with the body attached.
  EXPECT_EQ(httpRequest("http://pages.test/get-body", 2, "q"), "GET:");
  // "1" is the length of the one-byte body "q".
  EXPECT_EQ(sites->requestsTo("/get-body").back().header("Content-Length"), "1");
}

TEST_F(HttpRequestTest, RedirectsFollowedUnlessAsked) {
  sites->route("pages.test", "/from", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/to");
  });
  sites->setPage("pages.test", "/to", "arrived");
  // By default the 302 is followed and the body of /to is returned.
  EXPECT_EQ(httpRequest("http://pages.test/from"), "arrived");

  std::string location;
  std::string rawHeaders;
  // A 1 in the redirect-flag position stops at the 302. The location output gets the bare Location
  // value, and the raw headers are those of the 302 itself.
  httpRequest("http://pages.test/from", 0, {}, nullptr, nullptr, nullptr, &location, 1, nullptr, std::nullopt,
              &rawHeaders);
  EXPECT_EQ(location, "/to");
  EXPECT_EQ(rawHeaders.rfind("HTTP/1.1 302", 0), 0u);
}

TEST_F(HttpRequestTest, RedirectLoopsAndOtherSchemesEnd) {
  sites->route("pages.test", "/loop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://pages.test/loop");
    res.set_content("loop", "text/plain");
  });
  sites->route("pages.test", "/file", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "file:///etc/passwd");
    res.set_content("moved", "text/plain");
  });
  // Once the redirect limit is reached, the last response's own body is returned rather than an
  // empty string.
  EXPECT_EQ(httpRequest("http://pages.test/loop"), "loop");
  // The requests counted are the first one plus kMaxRedirects follow-ups, all to the same path.
  EXPECT_EQ(sites->requestsTo("/loop").size(), static_cast<std::size_t>(kMaxRedirects + 1));
  // A Location with a non-web scheme is not followed, so the 302's own body "moved" is the result.
  EXPECT_EQ(httpRequest("http://pages.test/file"), "moved");
}

TEST_F(HttpRequestTest, TextWrappers) {
  // httpRequest returns bytes unchanged, including the embedded NUL (5 bytes in, 5 bytes out).
  sites->setPage("pages.test", "/zero", std::string("ab\0cd", 5), "application/octet-stream");
  EXPECT_EQ(httpRequest("http://pages.test/zero"), std::string("ab\0cd", 5));
  // fetchText turns the NUL into U+FFFD and leaves the other bytes as they are.
  EXPECT_EQ(fetchText("http://pages.test/zero"), "ab\uFFFDcd");
  // The page is 7 bytes: a 3-byte character, a NUL, and another 3-byte character.
  sites->setPage("pages.test", "/zero8", std::string("周\0晴", 7), "text/html; charset=utf-8");
  EXPECT_EQ(fetchUtf8Text("http://pages.test/zero8"), "周\uFFFD晴");
  sites->setPage("pages.test", "/utf8", "周😀", "text/html; charset=utf-8");
  // A valid 4-byte UTF-8 sequence passes through unchanged.
  EXPECT_EQ(fetchUtf8Text("http://pages.test/utf8"), "周😀");
  sites->setPage("pages.test", "/broken", "a\xff\xc3", "text/html; charset=utf-8");
  // The stray 0xFF and the truncated lead byte 0xC3 each become their own U+FFFD, giving two
  // replacements after "a".
  EXPECT_EQ(fetchUtf8Text("http://pages.test/broken"), "a\uFFFD\uFFFD");
  // A body sent compressed arrives as sent: nothing asked for decoding.
  sites->route("pages.test", "/gz", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(std::string("\x1f\x8b\x08\x00", 4), "text/plain");
  });
  EXPECT_EQ(httpRequest("http://pages.test/gz"), std::string("\x1f\x8b\x08\x00", 4));
  // No Accept-Encoding header was sent, so libcurl did not offer or undo any compression.
  EXPECT_TRUE(sites->requestsTo("/gz").back().header("Accept-Encoding").empty());
}

TEST_F(HttpRequestTest, IpLiteralAndInternationalHostsAreAsked) {
  sites->setPage("", "/where", "here");
  for (const std::string& url : {std::string("http://[::1]:8080/where"), g("http://音乐.test/where")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(httpRequest(url), "here");
  }
  const auto reqs = sites->requestsTo("/where");
  ASSERT_EQ(reqs.size(), 2u);
  // An IPv6 literal keeps its brackets and port in the Host header.
  EXPECT_EQ(reqs[0].header("Host"), "[::1]:8080");
  EXPECT_EQ(reqs[1].header("Host"), "xn--fjq180p.test");  // the name as DNS knows it
}

TEST_F(HttpRequestTest, UnusableAddressesMakeNoRequest) {
  // The four addresses are: empty, scheme only, a space in the host, and CR LF inside the path.
  for (const std::string url : {"", "http://", "http://bad host/", "http://pages.test/a\r\nX-Injected: 1"}) {
    SCOPED_TRACE(url);
    std::string location = "kept";
    // Each call returns "" and leaves the caller's location string as it was.
    EXPECT_EQ(httpRequest(url, 0, {}, nullptr, nullptr, nullptr, &location), "");
    EXPECT_EQ(location, "kept");
  }
  // None of these addresses produced a request at the server.
  EXPECT_TRUE(sites->requests().empty());
}

TEST_F(HttpRequestTest, SilentServerEndsInTimeOut) {
  const HttpTimeouts saved = httpTimeouts();
  // Short limits keep the silent server from holding the test long. The values saved above are
  // restored at the end, because these settings apply to the whole process.
  setHttpTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
  sites->setFault("/silent", {.silent = true});
  std::string rawHeaders;
  EXPECT_EQ(httpRequest("http://pages.test/silent", 0, {}, nullptr, nullptr, nullptr, nullptr, 0, nullptr, std::nullopt,
                        &rawHeaders),
            "");
  // After a timeout the raw-header output is 5000 spaces, the same shape the oversized-header test
  // expects.
  EXPECT_EQ(rawHeaders, std::string(5000, ' '));
  setHttpTimeouts(saved);
}

TEST_F(HttpRequestTest, OversizedHeaderBlockReadsAsSpaces) {
  sites->route("pages.test", "/big", [](const httplib::Request&, httplib::Response& res) {
    // A 6000-byte header makes the header block larger than the 5000-character output.
    res.set_header("X-Big", std::string(6000, 'b'));
    res.set_header("Location", "/elsewhere");
    res.set_content("body", "text/plain");
  });
  std::string location;
  std::string rawHeaders;
  EXPECT_EQ(httpRequest("http://pages.test/big", 0, {}, nullptr, nullptr, nullptr, &location, 1, nullptr, std::nullopt,
                        &rawHeaders),
            "body");
  EXPECT_EQ(rawHeaders, std::string(5000, ' '));
  // Location is not extracted from the oversized block either; it gets the same 5000 spaces, while
  // the body still arrives.
  EXPECT_EQ(location, rawHeaders);
}

TEST_F(HttpRequestTest, ConcurrentRequestsShareNothing) {
  sites->setPage("pages.test", "/c", "same");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) ok += fetchText("http://pages.test/c") == "same";
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 10 fetches gives 80 matching results, so no call saw another's data.
  EXPECT_EQ(ok.load(), 80);
}

}  // namespace
}  // namespace zumelo
