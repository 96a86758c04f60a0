// The user's settings reach every request: the proxy (from the environment
// or the settings), the overall speed limit shared by every connection of
// every download, and how many downloads run at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "core/settings/settings.h"
#include "core/settings/settings_keeper.h"
#include "net/net_settings.h"
#include "platform/clock.h"
#include "core_fixture.h"
#include "demo_content.h"
#include "download_run.h"
#include "recording_proxy.h"
#include "spawn_process.h"
#include "test_paths.h"
#include "wait_until.h"

namespace zumelo {
namespace {
using namespace std::chrono_literals;

TEST(SettingsFile, RatesAndTheFileRoundTrip) {
  const struct {
    const char* text;
    std::optional<std::int64_t> rate;
  } rates[] = {{"0", 0},           {"500", 500},           {"500k", 500 * 1024},       {"2M", 2 * 1024 * 1024},
               {"1g", 1LL << 30},  {" 3K ", 3 * 1024},     {"", std::nullopt},         {"k", std::nullopt},
               {"2MB", std::nullopt}, {"-1", std::nullopt}, {"1.5M", std::nullopt},
               // The largest taken; past it refused, never wrapped round.
               {"1024G", kMaxLimitRate}, {"1025G", std::nullopt}, {"1048577M", std::nullopt},
               {"17592186044417M", std::nullopt}, {"999999999999999G", std::nullopt},
               {"999999999999999", std::nullopt}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parseRate(r.text), r.rate);
  }
  const struct {
    const char* proxy;
    bool ok;
  } proxies[] = {{"http://127.0.0.1:3128", true}, {"socks5h://proxy.example:1080", true}, {"127.0.0.1:3128", true},
                 {"https://p.example", true},     {"::::", false},                     {"ftp://p.example:21", false},
                 {"http://", false},              {"", false}};
  for (const auto& p : proxies) EXPECT_EQ(isProxyAddress(p.proxy), p.ok) << p.proxy;
  EXPECT_EQ(rateText(2 * 1024 * 1024), "2M");
  EXPECT_EQ(rateText(1500), "1500");

  const std::string dir = ::testing::TempDir() + "zumelo-settings-" + std::to_string(::getpid());
  const std::string path = dir + "/zumelo/settings.ini";
  const Settings s{.proxy = "socks5h://127.0.0.1:1080", .limitRate = 768 * 1024, .jobs = 5, .audioFormat = "mp3"};
  ASSERT_TRUE(writeSettings(path, s));
  EXPECT_EQ(readSettings(path), s);
  // What cannot be read keeps its default; the rest is taken.
  // What cannot be read keeps its default; the rest is taken, and the
  // first line not used is told with its number.
  std::ofstream(path) << "[zumelo]\n# a comment\njobs=11\nlimit-rate=fast\nproxy=http://p:3128\ngarbage\naudio-format=ogg\n";
  SettingsProblem problem;
  EXPECT_EQ(readSettings(path, &problem), (Settings{.proxy = "http://p:3128", .limitRate = 0, .jobs = 3}));
  EXPECT_EQ(problem.line, 3);
  EXPECT_EQ(problem.text, "jobs=11");
  EXPECT_EQ(problem.path, path);
  ASSERT_TRUE(writeSettings(path, s));
  readSettings(path, &problem);
  EXPECT_FALSE(problem);  // what the program writes is read back whole
  EXPECT_EQ(readSettings(dir + "/missing.ini"), Settings{});
  std::filesystem::remove_all(dir);
}

TEST(SettingsKeeperTest, KeepsWhatItAppliesInRangeAndNeverWritesThisRunsSettings) {
  const std::string dir = ::testing::TempDir() + "zumelo-keeper-" + std::to_string(::getpid());
  const std::string path = dir + "/settings.ini";
  std::filesystem::create_directories(dir);
  std::ofstream(path) << "jobs=4\nlimit-rate=1M\ncolour=blue\n";
  SettingsProblem problem;
  SettingsKeeper kept(path, std::nullopt, &problem);
  EXPECT_EQ(kept.get().jobs, 4);
  EXPECT_EQ(problem.line, 3);
  // The budget the transfers draw from carries the overall limit.
  EXPECT_EQ(kept.bandwidth()->limit(), 1024 * 1024);
  const Settings applied = kept.set({.proxy = "", .limitRate = -5, .jobs = 99});
  EXPECT_EQ(applied, (Settings{.proxy = "", .limitRate = 0, .jobs = kMaxJobs}));
  EXPECT_EQ(kept.bandwidth()->limit(), 0);
  EXPECT_EQ(readSettings(path), applied);
  // This run's settings (the command line's) are applied, not written.
  SettingsKeeper given(path, Settings{.proxy = "", .limitRate = 2048, .jobs = 2}, nullptr);
  EXPECT_EQ(given.bandwidth()->limit(), 2048);
  given.set({.proxy = "", .limitRate = 4096, .jobs = 1});
  EXPECT_EQ(given.get().jobs, 1);
  EXPECT_EQ(readSettings(path), applied);
  std::filesystem::remove_all(dir);
}

class SettingsTest : public test::CoreTest {
 protected:
  void TearDown() override {
    // The session's threads are gone before the environment changes.
    CoreTest::TearDown();
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
  }
  // A search, a resolution for download and the download itself, through
  // whatever proxy the settings or the environment name. The connections
  // go straight to where the addresses say (the proxy), not to the fake
  // sites' port. The hit as resolved goes into `resolved` where one is given.
  void searchResolveAndDownload(Settings settings, ResolvedHit* resolved = nullptr) {
    setConnectTo("");
    SessionOptions o = sessionOptions();
    o.settings = settings;
    o.downloads.minSegment = 256 * 1024;
    startSession(o);
    sites->setYinyuetaiHits("love", test::hits(1));
    const JobId search = searchAndWait("yinyuetai", "love");
    ASSERT_EQ(events.hits(search).size(), 1u);
    const auto r = events.resolution(session->resolveForDownload(events.hits(search)));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->resolved.size(), 1u);
    if (resolved) *resolved = r->resolved[0];
    const std::int64_t id = session->addDownload(
        {.address = r->resolved[0].target.address, .folder = folder("save"), .fileName = "proxied.mp4"});
    ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  }
};

TEST_F(SettingsTest, EveryRequestGoesThroughTheProxyOfTheEnvironmentOrTheSettings) {
  for (const bool fromSettings : {false, true}) {
    SCOPED_TRACE(fromSettings ? "the settings' proxy" : "http_proxy");
    test::RecordingProxy proxy(sites->port());
    Settings settings;
    if (fromSettings) {
      settings.proxy = proxy.url();
    } else {
      ::setenv("http_proxy", proxy.url().c_str(), 1);
    }
    searchResolveAndDownload(settings);
    EXPECT_TRUE(test::holdsFilePattern(dir / "save" / "proxied.mp4", 3 * 1024 * 1024 + 12345));
    // The search page, the parsing service, the size probe and the
    // transfer's connections (ranged, several).
    EXPECT_TRUE(proxy.saw("GET http://so.yinyuetai.com/mv?keyword=love"));
    EXPECT_TRUE(proxy.saw("GET http://www.flvcd.com/parse.php?"));
    EXPECT_TRUE(proxy.saw("HEAD http://127.0.0.1:" + std::to_string(sites->port()) + "/files/1001.mp4"));
    EXPECT_TRUE(proxy.saw("GET http://127.0.0.1:" + std::to_string(sites->port()) + "/files/1001.mp4"));
    session.reset();
    ::unsetenv("http_proxy");
  }
}

// A hit served as a stream (the demo's HLS: a master, its variant's and
// its sound's playlists, a key, fragments): every one of its requests goes
// through the settings' proxy too.
TEST_F(SettingsTest, AStreamsPlaylistsKeyAndFragmentsGoThroughTheProxy) {
  test::RecordingProxy proxy(sites->port());
  const fake::DemoStream hls = fake::demoStreams().front();
  sites->useSampleStreams(test::paths::demoStreams, {{"1001", hls.entry}});
  ResolvedHit resolved;
  ASSERT_NO_FATAL_FAILURE(searchResolveAndDownload(Settings{.proxy = proxy.url()}, &resolved));
  EXPECT_FALSE(resolved.qualities.empty());
  EXPECT_GT(std::filesystem::file_size(dir / "save" / "proxied.mp4"), 50'000u);
  const std::string streams = "GET http://127.0.0.1:" + std::to_string(sites->port()) + "/streams/" + hls.id + "/";
  for (const char* file : {"master.m3u8", "index-0.m3u8", "index-2.m3u8", "key.bin", "index-0-0.ts", "index-2-0.ts"}) {
    EXPECT_TRUE(proxy.saw(streams + file)) << file;
  }
}

TEST_F(SettingsTest, EachSessionsRequestsGoThroughItsOwnProxy) {
  // Two sessions of one process, each with a proxy of its own: a search
  // and a resolution of one never reach the other's proxy; a changed
  // setting holds for what starts after it.
  setConnectTo("");
  test::RecordingProxy first(sites->port());
  test::RecordingProxy second(sites->port());
  sites->setYinyuetaiHits("love", test::hits(1));
  sites->setYinyuetaiHits("rain", test::hits(1));
  SessionOptions a = sessionOptions();
  a.withDownloads = false;
  a.settings = Settings{.proxy = first.url()};
  SessionOptions b = a;
  b.settings = Settings{.proxy = second.url()};
  test::RecordingListener heardByB;
  startSession(a);
  Session other(b, {&heardByB});
  const JobId love = session->search("yinyuetai", "love");
  const JobId rain = other.search("yinyuetai", "rain");
  ASSERT_TRUE(events.searchEnded(love));
  ASSERT_TRUE(heardByB.searchEnded(rain));
  ASSERT_EQ(events.hits(love).size(), 1u);
  ASSERT_TRUE(events.resolution(session->resolveForDownload(events.hits(love))));
  EXPECT_TRUE(first.saw("keyword=love"));
  EXPECT_TRUE(first.saw("GET http://www.flvcd.com/parse.php?"));
  EXPECT_FALSE(first.saw("keyword=rain"));
  EXPECT_TRUE(second.saw("keyword=rain"));
  EXPECT_FALSE(second.saw("keyword=love"));
  EXPECT_FALSE(second.saw("flvcd"));

  session->applySettings(Settings{.proxy = second.url()});
  const JobId again = session->search("yinyuetai", "love");
  ASSERT_TRUE(events.searchEnded(again));
  EXPECT_TRUE(second.saw("keyword=love"));
}

TEST_F(SettingsTest, NoProxyFromTheEnvironmentIsHonoured) {
  test::RecordingProxy proxy(sites->port());
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  setConnectTo("");
  startSession();
  sites->setYinyuetaiHits("love", test::hits(1));
  const JobId search = searchAndWait("yinyuetai", "love");
  const auto r = events.resolution(session->resolveForDownload(events.hits(search)));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->resolved.size(), 1u);
  // The file host on 127.0.0.1 is reached directly; the rest through the proxy.
  EXPECT_EQ(r->resolved[0].size, 3 * 1024 * 1024 + 12345);
  EXPECT_TRUE(proxy.saw("so.yinyuetai.com"));
  EXPECT_FALSE(proxy.saw("127.0.0.1"));
}

TEST(BandwidthBudget, GrantsNoMoreThanTheLimitOnTheClockAndFollowsAChange) {
  // One taker draws 1000-byte pieces from a 20 000 B/s budget while the
  // test moves the clock 100 ms at a time, each once the taker waits: by
  // then it holds exactly what the elapsed time allows, less at most one
  // piece. Doubling the limit mid-way doubles the pace from then on.
  auto clock = std::make_shared<ManualClock>();
  Bandwidth budget(clock);
  budget.setLimit(20000);
  std::atomic<std::int64_t> granted{0};
  std::atomic<bool> stop{false};
  std::thread taker([&] {
    while (budget.take(1000, [&] { return stop.load(); })) granted += 1000;
  });
  int begun = 0;
  const auto step = [&] {
    // The taker is waiting on the clock again, with what it was granted.
    EXPECT_TRUE(test::waitUntil([&] { return clock->waiting() == 1 && clock->begun() > begun; }));
    begun = clock->begun();
    clock->advance(100ms);
  };
  for (int i = 0; i < 30; ++i) step();  // 3 s
  EXPECT_TRUE(test::waitUntil([&] { return clock->waiting() == 1 && clock->begun() > begun; }));
  EXPECT_LE(granted.load(), 60000);
  EXPECT_GE(granted.load(), 59000);
  const std::int64_t atChange = granted.load();
  budget.setLimit(40000);
  for (int i = 0; i < 20; ++i) step();  // 2 s more at twice the rate
  EXPECT_TRUE(test::waitUntil([&] { return clock->waiting() == 1 && clock->begun() > begun; }));
  EXPECT_LE(granted.load() - atChange, 80000 + 1000);
  EXPECT_GE(granted.load() - atChange, 79000 - 1000);
  // A stop ends a wait at its next look.
  stop = true;
  clock->advance(100ms);
  taker.join();
  // No limit: taken at once, whatever the clock.
  budget.setLimit(0);
  EXPECT_TRUE(budget.take(1 << 30, {}));
}

// The bytes the downloads of `ids` hold now, by their latest events.
std::int64_t bytesOf(const test::RecordingListener& events, const std::vector<std::int64_t>& ids) {
  std::int64_t sum = 0;
  for (const std::int64_t id : ids) {
    if (const auto r = events.download(id)) sum += r->phase == JobPhase::finished ? r->total : r->liveBytes;
  }
  return sum;
}

TEST_F(SettingsTest, OneSpeedLimitHoldsForAllDownloadsTogetherAndChangesAtOnce) {
  // Three downloads of four connections each against a server far faster
  // than the limit. The limit is measured over ten seconds once every
  // download runs, then doubled while they run.
  constexpr std::int64_t kLimit = 2 * 1024 * 1024;
  SessionOptions o = sessionOptions();
  o.settings = Settings{.proxy = "", .limitRate = kLimit};
  o.downloads.minSegment = 256 * 1024;
  o.downloads.connections = 4;
  startSession(o);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    sites->setFile(name, 40LL * 1024 * 1024);
    ids.push_back(session->addDownload({.address = fileUrl(name), .folder = folder("save"), .fileName = name}));
  }
  // Every download under way, its connections open.
  ASSERT_TRUE(test::waitUntil([&] {
    for (int i = 0; i < 3; ++i) {
      if (sites->mostConnections("big" + std::to_string(i) + ".bin") < 2) return false;
    }
    return true;
  }));
  const auto measure = [&](std::chrono::seconds span) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t before = bytesOf(events, ids);
    std::this_thread::sleep_for(span);
    const std::int64_t after = bytesOf(events, ids);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(after - before) / seconds;
  };
  const double limited = measure(10s);
  EXPECT_GT(limited, 0.9 * kLimit);
  EXPECT_LT(limited, 1.1 * kLimit);
  session->applySettings(Settings{.proxy = "", .limitRate = 2 * kLimit});
  std::this_thread::sleep_for(500ms);  // the budget refills at the new rate
  const double raised = measure(4s);
  EXPECT_GT(raised, 0.85 * 2 * kLimit);
  EXPECT_LT(raised, 1.15 * 2 * kLimit);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sites->mostConnections("big" + std::to_string(i) + ".bin"), 4);
  session->applySettings(Settings{});
}

}  // namespace
}  // namespace zumelo
