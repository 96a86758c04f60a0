/*
 * Tests the session's play and download-resolution paths against the fake sites, with opened
 * targets and job events recorded by the CoreTest fixture. PlayDownloadTest's helpers start a
 * session on first use and wait on `events` for each job's Resolution. Tests cover parse-page
 * address extraction, failure kinds, a notice held on a manual clock, concurrent jobs held at a
 * test::Gate, ending a session mid-request, the multi-request download chain, the HEAD size probe,
 * and numbered file names. A Site subclass known only to this file shows that a registered site
 * takes part in search, play and download through the same calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/downloads/folder_file.h"
#include "sites/search_attempt.h"
#include "core_fixture.h"
#include "download_run.h"
#include "fake_sites.h"
#include "gate.h"
#include "gbk.h"
#include "net/http.h"
#include "net/size_probe.h"
#include "platform/clock.h"
#include "process_counts.h"
#include "sites/flvcd.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using test::g;

// Plays and resolves hits through the session against the fake sites.
class PlayDownloadTest : public test::CoreTest {
 protected:
  // Answers /parse.php with `body`.
  void parseAnswers(const std::string& body) {
    // Routing the same path again replaces the earlier answer.
    // FailedOrUnsafeResolutionsOpenNothing relies on this when it calls this twice.
    sites->route("www.flvcd.com", "/parse.php",
                 [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); });
  }
  // Waits for the job's resolution. If none arrives, the test is marked failed and an empty
  // Resolution is returned so the test can go on.
  Resolution play(const ResultRow& hit) {
    if (!session) startSession();
    const auto r = events.resolution(session->play(hit));
    EXPECT_TRUE(r);
    return r.value_or(Resolution{});
  }
  Resolution resolve(const std::vector<ResultRow>& hits) {
    if (!session) startSession();
    const auto r = events.resolution(session->resolveForDownload(hits));
    EXPECT_TRUE(r);
    return r.value_or(Resolution{});
  }
  // Builds a hit for the built-in site with that id; the source text is fixed.
  static ResultRow yinyuetai(const std::string& title, const std::string& page) {
    return hit(title, page, "yinyuetai", "音悅台");
  }
  static ResultRow iqiyi(const std::string& title, const std::string& page, const std::string& source) {
    return hit(title, page, "iqiyi", source);
  }
};

TEST_F(PlayDownloadTest, PlayYinyuetaiSendsThePageAddressUnencoded) {
  const Resolution r = play(yinyuetai("T", "http://v.yinyuetai.com/video/5?a=1&b=2"));
  const auto reqs = sites->requestsTo("/parse.php");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].host, "www.flvcd.com");
  // The page address goes into kw with its '?' and '&' left raw, so the server sees them as
  // separate parameters. The sbt value is a fixed percent-encoded string.
  EXPECT_EQ(reqs[0].target, "/parse.php?format=&kw=http://v.yinyuetai.com/video/5?a=1&b=2&sbt=%BF%AA%CA%BCGO%21");
  // The fake parse answer names the file after the text following the page address's last '/':
  // "5?a=1&b=2" becomes "5?a=1&b=2.mp4".
  EXPECT_EQ(openedTargets(), std::vector<std::string>{fileUrl("5?a=1&b=2.mp4")});
  EXPECT_EQ(r.played, fileUrl("5?a=1&b=2.mp4"));
  EXPECT_EQ(r.kind, ResolutionKind::play);
  // A started event was sent for this job only.
  EXPECT_EQ(events.started(), std::vector<JobId>{r.id});
}

TEST_F(PlayDownloadTest, FirstAddressOfTheParsePage) {
  struct Case {
    const char* name;
    std::string page, expected;
  } cases[] = {
      {"first of three", "<input name=\"inf\" value=\"http://a/1|http://a/2|http://a/3|\">", "http://a/1"},
      {"marker in capitals", "<INPUT NAME=\"INF\" VALUE=\"http://a/1|\">", "http://a/1"},
      {"no bar runs on", "<x inf\" value=\"http://a/1\"><y>|z", "http://a/1\"><y>"},
      {"no bar at all", "<x inf\" value=\"http://a/1\">", ""},
      {"no marker", "<html>nothing</html>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flvcdFirstAddress(c.page), c.expected);
  }
}

TEST_F(PlayDownloadTest, FailedOrUnsafeResolutionsOpenNothing) {
  // A parse page without a video, one whose address is no web address, an
  // iQiyi link that is none, and a hit of a site nobody registered.
  parseAnswers("<html>no video here</html>");
  // The parse page answers but holds no address, so the failure is noAddress.
  const Resolution none = play(yinyuetai("T", "http://v.yinyuetai.com/video/6"));
  EXPECT_EQ(none.played, "");
  EXPECT_EQ(none.playFailure, ResolveFailure::noAddress);
  parseAnswers("<input name=\"inf\" value=\"file:///etc/passwd|\">");
  // A file: address from the parse page is not played.
  EXPECT_EQ(play(yinyuetai("T", "http://v.yinyuetai.com/video/7")).played, "");
  // A page address that is no web address is not opened.
  EXPECT_EQ(play(iqiyi("T", "javascript:alert(1)", "爱奇艺")).played, "");
  const std::size_t asked = sites->requests().size();
  const Resolution unknown = play(hit("T", "http://v.yinyuetai.com/video/1", "gone"));
  EXPECT_EQ(unknown.played, "");
  EXPECT_EQ(unknown.playFailure, ResolveFailure::unknownSite);
  EXPECT_EQ(sites->requests().size(), asked);
  EXPECT_TRUE(openedTargets().empty());
}

TEST_F(PlayDownloadTest, PlayIqiyiOpensThePageAndHoldsTheNoticeASecondOnTheClock) {
  auto clock = std::make_shared<ManualClock>();
  SessionOptions o = sessionOptions();
  o.clock = clock;
  startSession(o);
  const JobId id = session->play(iqiyi("T", "http://www.iqiyi.com/v_1.html", "爱奇艺"));
  while (clock->waiting() == 0) std::this_thread::yield();
  // The page is opened before the one-second hold ends.
  EXPECT_EQ(openedTargets(), std::vector<std::string>{"http://www.iqiyi.com/v_1.html"});
  clock->advance(std::chrono::milliseconds(999));
  // At 999 ms no resolution arrives within 50 ms of real time.
  EXPECT_FALSE(events.resolution(id, std::chrono::milliseconds(50)));  // still held
  // The last millisecond completes the second, and the resolution is sent.
  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(events.resolution(id));
  const JobId pps = session->play(iqiyi("T", "http://www.pps.tv/w_2.html", "PPS"));
  while (clock->waiting() == 0) std::this_thread::yield();
  clock->advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(events.resolution(pps)->played, "http://www.pps.tv/w_2.html");
  EXPECT_EQ(openedTargets(), (std::vector<std::string>{"http://www.iqiyi.com/v_1.html", "http://www.pps.tv/w_2.html"}));
  // These plays open the page address directly and ask no server.
  EXPECT_TRUE(sites->requests().empty());
}

TEST_F(PlayDownloadTest, TwoPlaysAtOnceWithASlowParsingServiceBothOpenTheirOwn) {
  // Both plays (and a download's resolution) wait at the parsing service
  // at the same time; each ends with its own address.
  test::Gate service;
  sites->route("www.flvcd.com", "/parse.php", [&](const httplib::Request& req, httplib::Response& res) {
    // Each handler blocks at the gate, so all three jobs are inside the service at once until
    // open() is called.
    service.pass();
    const std::string kw = req.get_param_value("kw");
    // The id is the text after kw's last '/': ".../video/2" gives "2", answered as
    // fileUrl("2.mp4").
    const std::string id = kw.substr(kw.rfind('/') + 1);
    res.set_content("<input name=\"inf\" value=\"" + fileUrl(id + ".mp4") + "|\">", "text/html");
  });
  startSession();
  const JobId first = session->play(yinyuetai("First", "http://v.yinyuetai.com/video/1"));
  const JobId second = session->play(yinyuetai("Second", "http://v.yinyuetai.com/video/2"));
  const JobId third = session->resolveForDownload({yinyuetai("Third", "http://v.yinyuetai.com/video/3")});
  service.waitForArrivals(3);
  service.open();
  EXPECT_EQ(events.resolution(first)->played, fileUrl("1.mp4"));
  EXPECT_EQ(events.resolution(second)->played, fileUrl("2.mp4"));
  const Resolution download = *events.resolution(third);
  ASSERT_EQ(download.resolved.size(), 1u);
  // The download's file name is the hit's title with ".mp4" added.
  EXPECT_EQ(download.resolved[0].target.fileName, "Third.mp4");
  // Only the two plays open anything. Their order is not fixed, so the list is sorted first.
  std::vector<std::string> both = openedTargets();
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{fileUrl("1.mp4"), fileUrl("2.mp4")}));
}

TEST_F(PlayDownloadTest, EndingTheSessionDuringAResolutionStopsAndJoinsEverything) {
  test::Gate service;
  sites->route("www.flvcd.com", "/parse.php", [&](const httplib::Request&, httplib::Response& res) {
    service.pass();
    res.set_content("<input name=\"inf\" value=\"http://late/|\">", "text/html");
  });
  // One request first, so that the server's own threads are up before the
  // baseline is taken.
  fetchText("http://warm.test/");
  // The baseline thread count, taken before the session starts any threads.
  const int before = test::threadCount();
  startSession();
  const JobId id = session->play(yinyuetai("T", "http://v.yinyuetai.com/video/1"));
  // The play is now blocked inside the server handler.
  service.waitForArrivals(1);
  const auto start = std::chrono::steady_clock::now();
  session->end();
  // The parsing service's request gives up at its next progress call
  // (libcurl asks at least once a second).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A zero wait means the resolution must already be there by the time end() returns, marked as
  // stopped.
  const auto r = events.resolution(id, std::chrono::milliseconds(0));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->stopped);
  EXPECT_TRUE(openedTargets().empty());
  // Once the server has answered the abandoned request, nothing of the
  // session's is left.
  service.open();
  // The handler thread stays blocked at the gate until open(); after it answers, the count should
  // drop back to the baseline.
  EXPECT_TRUE(test::waitUntil([&] { return test::threadCount() <= before; }))
      << test::threadCount() << " threads, " << before << " before";
}

TEST_F(PlayDownloadTest, DownloadYinyuetaiAndPpsByOneRequest) {
  const Resolution a = resolve({yinyuetai("A/B?", "http://v.yinyuetai.com/video/9")});
  ASSERT_EQ(a.resolved.size(), 1u);
  EXPECT_EQ(a.resolved[0].target.address, fileUrl("9.mp4"));
  // '/' and '?' in the title are kept; nothing is escaped in the name.
  EXPECT_EQ(a.resolved[0].target.fileName, "A/B?.mp4");  // the title unchanged
  // 3 * 1024 * 1024 + 12345 = 3158073 bytes, the size the probe read for the default fake file.
  EXPECT_EQ(a.resolved[0].size, 3 * 1024 * 1024 + 12345);
  const Resolution p = resolve({iqiyi("P", "http://www.pps.tv/v_10.html", "PPS")});
  ASSERT_EQ(p.resolved.size(), 1u);
  EXPECT_EQ(p.resolved[0].target.address, fileUrl("10.flv"));
  EXPECT_EQ(p.resolved[0].target.fileName, "P.flv");
  EXPECT_EQ(sites->requestsTo("/parse.php").size(), 2u);
  // Neither hit needed the download-parse step.
  EXPECT_EQ(sites->requestsTo("/downparse.php").size(), 0u);
  // The probe: a HEAD request with the three headers.
  const auto heads = sites->requestsTo("/files/");
  // One HEAD probe per resolution.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].method, "HEAD");
  // Exactly the three header lines beside Host: nothing libcurl would add.
  std::vector<std::pair<std::string, std::string>> lines = heads[0].headerLines;
  // Host is removed before comparing because it names the test server.
  std::erase_if(lines, [](const auto& line) { return line.first == "Host"; });
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                       {"User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"},
                       {"Accept-Language", "zh-cn"},
                       {"Connection", "Keep-Alive"}}));
}

TEST_F(PlayDownloadTest, DownloadIqiyiRunsTheFiveRequestChain) {
  const Resolution r = resolve({iqiyi("Q", "http://www.iqiyi.com/v_31.html", "爱奇艺")});
  ASSERT_EQ(r.resolved.size(), 1u);
  EXPECT_EQ(r.resolved[0].target.address, fileUrl("31.flv"));
  EXPECT_EQ(r.resolved[0].target.fileName, "Q.flv");
  std::vector<std::string> chain;
  for (const auto& req : sites->requests()) {
    // Only GETs are kept, which drops the HEAD size probe at the end of the chain. Each step's id
    // comes from the 31 in the page address.
    if (req.method == "GET") chain.push_back(req.host + req.target);
  }
  EXPECT_EQ(chain, (std::vector<std::string>{
                       "www.flvcd.com/parse.php?format=&kw=http://www.iqiyi.com/v_31.html&sbt=%BF%AA%CA%BCGO%21",
                       "vip.flvcd.com/downparse.php?t=0&name=v31&url=http://www.iqiyi.com/v_31.html&tsn=t31&msKey=k31"
                       "&passport=",
                       "vip.flvcd.com/step3.php?id=31",
                       "www.flvcd.com/diy/31.htm",
                       "www.flvcd.com/final.php?id=31",
                   }));
}

TEST_F(PlayDownloadTest, BrokenChainRunsToItsEndAndFails) {
  // The download-parse page has no send(" ... "): the third request has an
  // empty address and fails, and every later step still runs.
  sites->route("vip.flvcd.com", "/downparse.php",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("nothing", "text/html"); });
  const ResultRow q = iqiyi("Q", "http://www.iqiyi.com/v_32.html", "爱奇艺");
  const Resolution r = resolve({q});
  // The hit is reported under failed, not resolved.
  EXPECT_TRUE(r.resolved.empty());
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].hit.title, "Q");
  EXPECT_EQ(r.failed[0].cause, ResolveFailure::noAddress);
  EXPECT_EQ(sites->requestsTo("/diy/.htm").size(), 1u);  // the script page with an empty id
}

TEST_F(PlayDownloadTest, SizeProbeResults) {
  sites->setFile("five.mp4", 5000000);
  sites->setFile("empty.mp4", 0);
  // 5 GiB is larger than a 32-bit count can hold, and the probe reports it whole.
  sites->setFile("huge.mp4", 5LL * 1024 * 1024 * 1024);
  sites->route("files.test", "/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "ftp://elsewhere/file");
  });
  sites->route("files.test", "/redirect-ok", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", fileUrl("five.mp4"));
  });
  sites->route("files.test", "/no-length", [](const httplib::Request&, httplib::Response& res) {
    // A chunked response carries no Content-Length, which the probe reports as 0.
    res.set_chunked_content_provider("video/mp4", [](size_t, httplib::DataSink& sink) {
      sink.done();
      return true;
    });
  });
  struct Case {
    std::string address;
    std::int64_t expected;
  } cases[] = {
      {fileUrl("five.mp4"), 5000000},
      {fileUrl("empty.mp4"), 0},
      {fileUrl("huge.mp4"), 5LL * 1024 * 1024 * 1024},
      {"http://files.test/no-length", 0},
      {fileUrl("missing.mp4"), -1},
      {"http://files.test/moved", -1},
      {"http://files.test/redirect-ok", 5000000},
      {"", -1},
      {"file:///etc/passwd", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(probeDownloadSize(c.address), c.expected);
  }
}

TEST_F(PlayDownloadTest, SizeProbeGivesUpOnSilence) {
  // Short limits let the silent server end the probe quickly. {} restores the defaults for later
  // tests.
  setProbeTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(1000)});
  sites->setFault("/files/", {.silent = true});
  EXPECT_EQ(probeDownloadSize(fileUrl("x.mp4")), -1);
  setProbeTimeouts({});
}

TEST_F(PlayDownloadTest, UnknownSizeIsNoFailure) {
  parseAnswers("<input name=\"inf\" value=\"http://files.test/gone|\">");
  const Resolution r = resolve({yinyuetai("T", "http://v.yinyuetai.com/video/1")});
  ASSERT_EQ(r.resolved.size(), 1u);
  EXPECT_EQ(r.resolved[0].target.address, "http://files.test/gone");
  // An unknown size still counts as resolved.
  EXPECT_EQ(r.resolved[0].size, -1);  // shown as 未知大小
}

TEST_F(PlayDownloadTest, SeveralHitsResolveInTurnAndGoIntoTheListUnderFreeNames) {
  // Only the parse request for the "Bad" hit answers 404, so only that hit fails.
  sites->setFault("/parse.php?format=&kw=http://v.yinyuetai.com/video/404", {.status = 404});
  sites->setFile("24.flv", 3 * 1024 * 1024 + 12345);
  const Resolution r = resolve({yinyuetai("Song", "http://v.yinyuetai.com/video/21"),
                                yinyuetai("Bad", "http://v.yinyuetai.com/video/404"),
                                yinyuetai("Song", "http://v.yinyuetai.com/video/23"),
                                iqiyi("Other", "http://www.pps.tv/v_24.html", "PPS")});
  // Each in turn, saying which of how many.
  EXPECT_EQ(events.progress(r.id), (std::vector<std::string>{"1/4", "2/4", "3/4", "4/4"}));
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].hit.title, "Bad");
  ASSERT_EQ(r.resolved.size(), 3u);

  // The folder the download window would propose holds a "Song.mp4".
  writeFolderFile(folder("save"));
  EXPECT_EQ(Session::proposedFolder(), folder("save"));
  // A file of the user's that already holds the plain name.
  std::ofstream(dir / "save" / "Song.mp4") << "the user's own";
  std::vector<DownloadRequest> requests;
  for (const ResolvedHit& h : r.resolved) {
    requests.push_back(requestFor(h, folder("save")));
  }
  // An empty result is expected when every request was added.
  EXPECT_EQ(session->addNumbered(requests), "");
  // All three in the list with numbered names where a file or another
  // download has the name; none replaces anything.
  const auto list = session->downloads();
  ASSERT_EQ(list.size(), 3u);
  // The first "Song" takes (2) because Song.mp4 exists; the second takes (3) because (2) already
  // belongs to the first download.
  EXPECT_EQ(list[0].fileName, "Song (2).mp4");
  EXPECT_EQ(list[1].fileName, "Song (3).mp4");
  EXPECT_EQ(list[2].fileName, "Other.flv");
  for (const DownloadRecord& d : list) {
    EXPECT_FALSE(d.replace);
    EXPECT_EQ(d.folder, folder("save"));
    ASSERT_TRUE(events.downloadReaches(d.id, JobPhase::finished));
  }
  for (const char* name : {"Song (2).mp4", "Song (3).mp4", "Other.flv"}) {
    EXPECT_TRUE(test::holdsFilePattern(dir / "save" / name, 3 * 1024 * 1024 + 12345)) << name;
  }
  std::ifstream in(dir / "save" / "Song.mp4");
  // The user's file is left untouched.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
}

TEST_F(PlayDownloadTest, OneDecisionForAddingADownload) {
  startSession();
  std::ofstream(dir / "save" / "a.mp4") << "x";
  DownloadRequest request;
  request.address = fileUrl("1.mp4");
  request.folder = (dir / "save").string();
  request.fileName = "a.mp4";
  // The window's rule: the separator added, and a question over a file that is there.
  const AddDecision ask = session->decideDownload(request, TakenName::ask);
  EXPECT_EQ(ask.kind, AddDecision::askReplace);
  EXPECT_EQ(ask.text, g(" 文件已存在，是否继续下载？"));
  EXPECT_EQ(ask.request.folder, folder("save"));
  // The command line's and several rows': the next free name.
  const AddDecision numbered = session->decideDownload(request, TakenName::numbered);
  EXPECT_EQ(numbered.kind, AddDecision::add);
  // In numbered mode the next free name is used: a.mp4 exists, so "a (2).mp4".
  EXPECT_EQ(numbered.request.fileName, "a (2).mp4");
  // A folder that is not there is refused with the reason.
  DownloadRequest gone = request;
  gone.folder = folder("gone");
  // The decision is made twice to check both the kind and that the reason text is not empty.
  EXPECT_EQ(session->decideDownload(gone, TakenName::ask).kind, AddDecision::refused);
  EXPECT_FALSE(session->decideDownload(gone, TakenName::ask).text.empty());
}

// A third site, known to this test alone: its search reads one line per hit
// ("title|detail|id") from its own page, its hits play and download the
// fake file host's files. Nothing else in the program knows of it.
class LineSite : public Site {
 public:
  // The file-host prefix to which each hit's id and ".mp4" are appended.
  explicit LineSite(std::string files) : files_(std::move(files)) {}
  std::string id() const override { return "lines"; }
  std::string name() const override { return "Lines"; }
  std::string detailTitle() const override { return "Detail"; }
  void search(SearchAttempt& attempt) const override {
    std::string page;
    // If the first page cannot be fetched, the search returns without adding rows.
    if (!attempt.firstPage("http://lines.test/search?q=" + attempt.keyword(), page)) return;
    std::vector<ResultRow> rows;
    std::size_t at = 0;
    while (at < page.size()) {
      // Taking the minimum with the page size turns npos into the end of the page, so a last line
      // without '\n' is still read.
      const std::size_t end = std::min(page.find('\n', at), page.size());
      const std::string line = page.substr(at, end - at);
      // Moves past the newline. A page ending in '\n' leaves at == size and ends the loop with no
      // empty extra line.
      at = end + 1;
      const std::size_t a = line.find('|'), b = line.rfind('|');
      // A line needs two different bars. "One|Singer A|77" gives title "One", detail "Singer A",
      // and page ".../v/77".
      if (a == std::string::npos || a == b) continue;
      ResultRow r;
      r.title = line.substr(0, a);
      r.detail = line.substr(a + 1, b - a - 1);
      r.pageAddress = "http://lines.test/v/" + line.substr(b + 1);
      r.source = "Lines";
      rows.push_back(r);
    }
    // The count is announced first, then the rows are added, then the search is marked done.
    attempt.expect(static_cast<std::int32_t>(rows.size()));
    attempt.addRows(rows);
    attempt.end(SearchEnding::done);
  }
  PlayTarget playTarget(const ResultRow& hit, const RequestScope&) const override {
    // The id after the page's last '/' becomes the file: "77" gives files_ + "77.mp4".
    return {files_ + hit.pageAddress.substr(hit.pageAddress.rfind('/') + 1) + ".mp4", {}};
  }
  DownloadTarget downloadTarget(const ResultRow& hit, const RequestScope&) const override {
    // The download saves under the hit's title: "Two" becomes "Two.mp4".
    return {files_ + hit.pageAddress.substr(hit.pageAddress.rfind('/') + 1) + ".mp4", hit.title + ".mp4"};
  }

 private:
  std::string files_;
};

TEST_F(PlayDownloadTest, AThirdSiteRegisteredByTheTestSearchesPlaysAndDownloads) {
  sites->setPage("lines.test", "/search", "One|Singer A|77\nTwo|Singer B|78\n");
  sites->setFile("78.mp4", 3 * 1024 * 1024 + 12345);
  SessionOptions o = sessionOptions();
  // fileUrl("") gives the file host's prefix with no name.
  o.sites.add(std::make_shared<LineSite>(fileUrl("")));
  startSession(o);
  // The added site comes after the two built-in ids.
  EXPECT_EQ(session->sites().ids(), (std::vector<std::string>{"yinyuetai", "iqiyi", "lines"}));
  const JobId search = searchAndWait("lines", "k");
  const auto found = events.hits(search);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].title, "Two");
  EXPECT_EQ(found[1].site, "lines");
  EXPECT_EQ(sites->requestsTo("/search").at(0).host, "lines.test");

  EXPECT_EQ(events.resolution(session->play(found[0]))->played, fileUrl("77.mp4"));
  const Resolution r = *events.resolution(session->resolveForDownload({found[1]}));
  ASSERT_EQ(r.resolved.size(), 1u);
  EXPECT_EQ(r.resolved[0].size, 3 * 1024 * 1024 + 12345);
  // The resolved hit becomes a download into the save folder; its id is then followed to the
  // finished phase.
  const std::int64_t id = session->addDownload(requestFor(r.resolved[0], folder("save")));
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "Two.mp4", 3 * 1024 * 1024 + 12345));
}

}  // namespace
}  // namespace zumelo
