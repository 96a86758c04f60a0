// Video addresses that expire: a download made from a hit resolves the hit
// again when its address is refused, once each time it runs, and lands
// byte-identical; a site that stops giving the video ends it with the cause.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/window/download_view.h"
#include "core/session/session.h"
#include "core/words/texts.h"
#include "core/words/wording.h"
#include "core_fixture.h"
#include "download_run.h"
#include "wait_until.h"
#include "text/codepage.h"

namespace zumelo {
namespace {

using test::CoreTest;

constexpr std::int64_t kSize = 3 * 1024 * 1024 + 12345;  // the parsing service's .mp4 files

class ExpiringTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    sites->setExpiringAddresses(true);
    startSession();
  }
  // A download of the video page `id`, pasted as a user would paste it.
  std::int64_t addPage(const std::string& id) {
    const JobId job = session->resolveAddresses({"http://v.yinyuetai.com/video/" + id});
    const auto r = events.resolution(job);
    EXPECT_TRUE(r && r->resolved.size() == 1u);
    if (!r || r->resolved.empty()) return 0;
    EXPECT_EQ(r->resolved[0].hit.site, "yinyuetai");
    return session->addDownload(requestFor(r->resolved[0], folder("save")));
  }
  std::size_t parses() const { return sites->requestsTo("/parse.php").size(); }
  std::size_t rangedGets(const std::string& file) const {
    std::size_t n = 0;
    for (const auto& q : sites->requestsTo("/files/" + file)) n += q.method == "GET" && !q.header("Range").empty();
    return n;
  }
};

TEST_F(ExpiringTest, APausedAndARestartedDownloadEachResolveAgainOnceAndLandWhole) {
  sites->setFileFaults("41.mp4", {.holdAt = 1024 * 1024});
  const std::int64_t id = addPage("41");
  // Held part-way by the server: surely under way.
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::running));
  ASSERT_TRUE(test::waitUntil([&] { return sites->bytesServed("41.mp4") >= 1024 * 1024; }));
  session->pause(id);
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::paused));
  sites->release("41.mp4");
  const std::string firstAddress = events.download(id)->address;
  EXPECT_EQ(parses(), 1u);

  // Continued: its address is refused now; resolved again, it goes on from
  // its bytes (a ranged request), once.
  session->resume(id);
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  EXPECT_EQ(parses(), 2u);
  // The old address's refused request, then the new one's from the bytes.
  EXPECT_EQ(rangedGets("41.mp4"), 2u);
  EXPECT_NE(events.download(id)->address, firstAddress);
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "41.mp4", kSize));

  // 重新下载: the address of the last run has served its one request.
  std::filesystem::remove(dir / "save" / "41.mp4");
  const std::size_t seen = events.changes().size();
  session->restart(id);
  // It waits again (for a moment only: looked for among the changes, not
  // waited for, which a loaded machine could miss) and lands.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto changes = events.changes();
    return std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(seen), changes.end(),
                       [&](const DownloadRecord& r) { return r.id == id && r.phase == JobPhase::finished; });
  }, std::chrono::seconds(60)));
  const auto changes = events.changes();
  EXPECT_TRUE(std::any_of(changes.begin() + static_cast<std::ptrdiff_t>(seen), changes.end(),
                          [&](const DownloadRecord& r) { return r.id == id && r.phase == JobPhase::waiting; }));
  EXPECT_EQ(parses(), 3u);
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "41.mp4", kSize));
}

TEST_F(ExpiringTest, ASiteThatNoLongerGivesTheVideoEndsItWithTheCauseKeptAndAFailedOneGoesOnLater) {
  // The first connection drops; its retry finds the address expired and the
  // site no longer gives the video.
  sites->setFileFaults("42.mp4", {.dropAt = {500000}});
  const std::int64_t id = addPage("42");
  sites->setVideoGone("42", true);
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::failed));
  DownloadRecord failed = *events.download(id);
  EXPECT_EQ(failed.failureCode, FailureCode::noVideo);
  EXPECT_EQ(failureCause(failed, Language::chinese), texts().noVideo);
  // The window's own words stay as they were.
  EXPECT_EQ(failureSentence(failed), texts().downloadFailed);
  EXPECT_EQ(parses(), 2u);

  // Kept with the download: the next start lists the cause.
  startSession();
  ASSERT_EQ(session->downloads().size(), 1u);
  EXPECT_EQ(session->downloads()[0].failureCode, FailureCode::noVideo);

  // The site gives it again: 继续 resolves once more and goes on from the
  // bytes that arrived.
  sites->setVideoGone("42", false);
  session->resume(id);
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  EXPECT_EQ(parses(), 3u);
  EXPECT_GE(rangedGets("42.mp4"), 1u);
  EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "42.mp4", kSize));
}

TEST_F(ExpiringTest, ANewAddressThatCannotProveItServesTheSameFileStartsAgainFromTheFirstByte) {
  // Two files of one length, served without an ETag or Last-Modified and
  // with byte ranges: the first address sends half of the first file and
  // breaks off, then refuses the retry (expired); resolved again, the new
  // address serves the second file. Nothing proves that its bytes continue
  // the first file's, so the download starts again and holds the second
  // file alone, never half of each.
  static constexpr std::size_t kLength = 1500000;
  const std::string first(kLength, 'a');
  const std::string second(kLength, 'b');
  std::mutex mutex;
  std::vector<std::string> ranges;  // of each GET, in order
  sites->route("", "/files/44.mp4", [&](const httplib::Request& req, httplib::Response& res) {
    int n = 0;
    {
      std::lock_guard lock(mutex);
      if (req.method == "GET") ranges.push_back(req.get_header_value("Range"));
      n = static_cast<int>(ranges.size());
    }
    if (n == 2) {
      res.status = 403;  // the first address has expired
      return;
    }
    const std::string& body = n <= 1 ? first : second;
    res.set_header("Accept-Ranges", "bytes");
    std::size_t from = 0;
    if (!req.ranges.empty()) {
      from = static_cast<std::size_t>(req.ranges.front().first);
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(from) + "-" + std::to_string(kLength - 1) + "/" + std::to_string(kLength));
    }
    const bool breaksOff = n == 1;
    res.set_content_provider(kLength - from, "video/mp4",
                             [&body, from, breaksOff](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (breaksOff && offset >= kLength / 2) return false;
                               const std::size_t at = from + offset;
                               return sink.write(body.data() + at, std::min<std::size_t>(64 * 1024, kLength - at));
                             });
  });
  const std::int64_t id = addPage("44");
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  EXPECT_EQ(parses(), 2u);
  std::lock_guard lock(mutex);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[2], "");  // the new address: the whole file
  EXPECT_TRUE(test::readAll(dir / "save" / "44.mp4") == second) << "the saved file is not the second file alone";
}

TEST_F(ExpiringTest, RefusedAddressesEndWithTheirCause) {
  struct Case {
    const char* what;
    bool fromHit;
    FailureCode code;
    std::size_t parses;
  };
  const Case cases[] = {
      // Refused again after resolving anew.
      {"a hit's address", true, FailureCode::refused, 2},
      // Nothing to resolve again from.
      {"an address given as it is", false, FailureCode::http, 0},
  };
  sites->setFault("/files/", {.status = 403});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sites->clearRequests();
    std::int64_t id = 0;
    if (c.fromHit) {
      id = addPage("43");
    } else {
      DownloadRequest request;
      request.address = fileUrl("43.mp4");
      request.folder = folder("save");
      request.fileName = "given.mp4";
      id = session->addDownload(request);
    }
    ASSERT_TRUE(events.downloadReaches(id, JobPhase::failed));
    const DownloadRecord r = *events.download(id);
    EXPECT_EQ(r.failureCode, c.code);
    EXPECT_EQ(r.httpStatus, 403);
    EXPECT_NE(failureCause(r, Language::chinese).find("HTTP 403"), std::string::npos);
    EXPECT_EQ(parses(), c.parses);
  }
}

}  // namespace
}  // namespace zumelo
