// Videos served as HLS streams, downloaded by the command line from a
// stream host that misbehaves: every download ends as a video whose decoded
// frames are the source's, or fails naming what could not be had and
// leaves no file; a killed download goes on at the fragments it lacks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli_fixture.h"
#include "demo_content.h"
#include "media_clip.h"
#include "platform/clock.h"
#include "net/net_settings.h"
#include "streams/hls_playlist.h"
#include "streams/stream_fetch.h"
#include "test_paths.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::slurp;

// What one path of the stream host does instead of its normal answer.
struct PathFaults {
  int unavailable = 0;   // the next this many GETs get 503
  bool cutOnce = false;  // the next GET sends half of its body, then closes
  bool missing = false;  // every GET gets 404
  bool hold = false;     // GETs wait until the test lets them go
  bool holdHalfway = false;  // a GET of the whole sends half, then waits until the test lets it go
};

// Serves the files of folders under http://streams.example/NAME, ranges
// and all, with faults, and logs each GET (path and Range).
class StreamHost {
 public:
  explicit StreamHost(fake::FakeSites& sites) : sites_(sites) {}
  ~StreamHost() { release(); }

  void serve(const std::string& path, std::string bytes) {
    {
      std::lock_guard lock(mutex_);
      files_[path] = std::make_shared<const std::string>(std::move(bytes));
    }
    sites_.route("streams.example", path, [this, path](const httplib::Request& req, httplib::Response& res) {
      answer(path, req, res);
    });
  }
  void serveFolder(const fs::path& folder, const std::string& under) {
    for (const auto& e : fs::directory_iterator(folder)) serve(under + e.path().filename().string(), slurp(e.path()));
  }
  void fault(const std::string& path, PathFaults f) {
    std::lock_guard lock(mutex_);
    faults_[path] = f;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  static std::string url(const std::string& path) { return "http://streams.example" + path; }

 private:
  void answer(const std::string& path, const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    log_.push_back(path + " " + req.get_header_value("Range"));
    PathFaults& f = faults_[path];
    if (f.missing) {
      res.status = 404;
      return;
    }
    if (f.unavailable > 0) {
      --f.unavailable;
      res.status = 503;
      return;
    }
    if (f.hold) {
      ++held_;
      changed_.wait(lock, [this] { return released_; });
    }
    const bool cut = std::exchange(f.cutOnce, false);
    const bool halfway = f.holdHalfway && !req.has_header("Range");
    const auto body = files_[path];
    lock.unlock();
    const std::string type = path.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "application/octet-stream";
    res.set_header("Accept-Ranges", "bytes");
    if (halfway) {
      res.set_content_provider(body->size(), type, [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write(body->data(), body->size() / 2);
          std::unique_lock wait(mutex_);
          ++held_;
          changed_.wait(wait, [this] { return released_; });
          return true;
        }
        return sink.write(body->data() + offset, length);
      });
      return;
    }
    if (!cut) {
      res.set_content(*body, type);
      return;
    }
    res.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      sink.write(body->data() + offset, length / 2);
      return false;  // the connection closes with half of what it promised
    });
  }

  fake::FakeSites& sites_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::map<std::string, PathFaults> faults_;
  std::vector<std::string> log_;
  bool released_ = false;
  int held_ = 0;
};

const std::string kKey = "0123456789abcdef";

class StreamTest : public test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    host = std::make_unique<StreamHost>(*sites);
  }
  void TearDown() override {
    host.reset();
    CliTest::TearDown();
  }

  // A clip of `seconds` at `width`x`height` (the source frames are its own).
  fs::path clip(const std::string& name, int width, int height, double seconds = 4, bool video = true) {
    const fs::path path = dir / "clips" / name;
    fs::create_directories(path.parent_path());
    test::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.seconds = seconds;
    if (!video) spec.video = "";
    EXPECT_TRUE(test::makeClip(path.string(), spec));
    return path;
  }
  // The clip cut into a stream served under `under` ("/NAME/"); its
  // playlist in the scratch folder, which FFmpeg's own reader reads there
  // as the frames the download must end with.
  fs::path stream(const fs::path& source, const std::string& under, const test::HlsSpec& spec = {}) {
    const fs::path folder = dir / ("hls" + std::to_string(++streams_));
    EXPECT_TRUE(test::makeHls(source.string(), folder.string(), spec));
    host->serveFolder(folder, under);
    if (spec.key.empty()) return folder / spec.playlist;
    // The same stream in the clear, unserved: what the decrypted one must
    // decode as (FFmpeg's reader does not read a key from a file).
    test::HlsSpec clear = spec;
    clear.key.clear();
    const fs::path twin = dir / ("clear" + std::to_string(streams_));
    EXPECT_TRUE(test::makeHls(source.string(), twin.string(), clear));
    return twin / spec.playlist;
  }
  // The clip cut into a DASH stream served under `under`; its manifest in
  // the scratch folder, which FFmpeg's own reader reads.
  fs::path dash(const fs::path& source, const std::string& under, const test::DashSpec& spec = {}) {
    const fs::path folder = dir / ("dash" + std::to_string(++streams_));
    EXPECT_TRUE(test::makeDash(source.string(), folder.string(), spec));
    host->serveFolder(folder, under);
    return folder / spec.manifest;
  }
  int download(const std::string& address, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"download", "--to", (dir / "save").string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(address);
    return run(args);
  }
  std::vector<fs::path> saved() const {
    std::vector<fs::path> files;
    if (fs::exists(dir / "save"))
      for (const auto& e : fs::directory_iterator(dir / "save")) files.push_back(e.path());
    return files;
  }

  // A master of three variants at /s/master.m3u8: 320x240, 160x120, and
  // sound alone; the first's and the second's playlists in `best`, `small`.
  void master(const fs::path& bigClip, const fs::path& smallClip, const fs::path& soundClip, fs::path* best = nullptr,
              fs::path* smallest = nullptr) {
    const fs::path b = stream(bigClip, "/s/big/");
    const fs::path s = stream(smallClip, "/s/small/");
    stream(soundClip, "/s/sound/");
    if (best) *best = b;
    if (smallest) *smallest = s;
    host->serve("/s/master.m3u8",
                "#EXTM3U\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS=\"avc1.42c00c,mp4a.40.2\"\n"
                "small/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240,CODECS=\"avc1.42c00d,mp4a.40.2\"\n"
                "big/index.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n"
                "sound/index.m3u8\n");
  }

  std::unique_ptr<StreamHost> host;
  int streams_ = 0;
};

TEST_F(StreamTest, StreamsEndAsTheSourcesFrames) {
  const fs::path big = clip("big.mp4", 320, 240);
  const fs::path small = clip("small.mp4", 160, 120);
  const fs::path sound = clip("sound.mp4", 0, 0, 4, false);
  const struct {
    std::string name;
    // Serves the stream at `address`; the playlist of what it must end as.
    std::function<fs::path()> serve;
    std::string address;
    // The sound to end with where it is not the stream's as FFmpeg's own
    // reader reads it: that reader leaves the sound's edit list (the
    // encoder's delay) in a DASH stream unread; the clip has it read.
    fs::path sound = {};
    // FFmpeg's muxer writes a last sound segment past the duration its
    // manifest gives; counted by that duration (as the standard counts a
    // template's segments), that segment is not in the stream.
    bool lastSoundSegmentOut = false;
  } cases[] = {
      {"a media playlist in MPEG-TS", [&] { return stream(small, "/s/"); }, "/s/index.m3u8"},
      {"AES-128 with the IV left to a media sequence starting at 7",
       [&] { return stream(small, "/s/", {.startNumber = 7, .key = kKey}); }, "/s/index.m3u8"},
      {"AES-128 with an explicit IV",
       [&] { return stream(small, "/s/", {.key = kKey, .ivHex = "000102030405060708090a0b0c0d0e0f"}); },
       "/s/index.m3u8"},
      {"byte ranges of one file", [&] { return stream(small, "/s/", {.singleFile = true}); }, "/s/index.m3u8"},
      {"fMP4 with an init section", [&] { return stream(small, "/s/", {.segmentType = "fmp4"}); }, "/s/index.m3u8"},
      {"a master of three variants: the best is taken",
       [&] {
         fs::path best;
         master(big, small, sound, &best);
         return best;
       },
       "/s/master.m3u8"},
      {"DASH with a timeline", [&] { return dash(small, "/d/"); }, "/d/manifest.mpd", small},
      {"DASH by segment number", [&] { return dash(small, "/d/", {.timeline = false}); }, "/d/manifest.mpd", small,
       true},
      {"a fragment that answers 503 once, and one cut in the middle",
       [&] {
         const fs::path source = stream(small, "/s/");
         host->fault("/s/index-1.ts", {.unavailable = 1});
         host->fault("/s/index-2.ts", {.cutOnce = true});
         return source;
       },
       "/s/index.m3u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "save");
    const std::string source = c.serve().string();
    ASSERT_EQ(download(StreamHost::url(c.address), {"--connections", "4"}), 0) << err;
    const std::vector<fs::path> files = saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".mp4");
    const auto want = test::videoFrameDigests(source);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(test::videoFrameDigests(files[0].string()), want);
    std::vector<std::uint64_t> wantSound = test::audioFrameDigests(c.sound.empty() ? source : c.sound.string());
    const std::vector<std::uint64_t> savedSound = test::audioFrameDigests(files[0].string());
    if (c.lastSoundSegmentOut) {
      ASSERT_LT(savedSound.size(), wantSound.size());
      EXPECT_GE(savedSound.size() + 2, wantSound.size());  // the segment of the last frame or two
      wantSound.resize(savedSound.size());
    }
    EXPECT_EQ(savedSound, wantSound);
    // Nothing of the stream is left in the cache.
    for (const auto& e : fs::directory_iterator(cacheFolder())) EXPECT_EQ(e.path().string().find(".pieces"), std::string::npos) << e.path();
  }
}

// Two clips one after the other, an EXT-X-DISCONTINUITY between them (as
// a site splices in another clip): both start their timestamps anew, and
// the video holds the first clip's pictures, then the second's.
TEST_F(StreamTest, ADiscontinuityIsLaidAfterWhatCameBefore) {
  const fs::path first = stream(clip("first.mp4", 160, 120, 2), "/s/a/");
  const fs::path second = stream(clip("second.mp4", 160, 120, 3), "/s/b/");
  // The fragments of each clip's playlist, under its folder's name.
  const auto fragments = [](const fs::path& playlist, const std::string& folder) {
    std::string lines;
    std::istringstream in(slurp(playlist));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("#EXTINF:", 0) == 0) lines += line + "\n";
      if (!line.empty() && line[0] != '#') lines += folder + line + "\n";
    }
    return lines;
  };
  host->serve("/s/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + fragments(first, "a/") +
                                   "#EXT-X-DISCONTINUITY\n" + fragments(second, "b/") + "#EXT-X-ENDLIST\n");
  ASSERT_EQ(download(StreamHost::url("/s/index.m3u8"), {"--connections", "3"}), 0) << err;
  const std::vector<fs::path> files = saved();
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::uint64_t> want = test::videoFrameDigests(first.string());
  const std::vector<std::uint64_t> after = test::videoFrameDigests(second.string());
  ASSERT_FALSE(want.empty());
  ASSERT_FALSE(after.empty());
  want.insert(want.end(), after.begin(), after.end());
  EXPECT_EQ(test::videoFrameDigests(files[0].string()), want);
  // The sound: the first clip's frames as they were, then as many as the
  // second has (decoded after the first clip's, the second's come out
  // otherwise than decoded alone: each AAC frame overlaps the one before).
  const std::vector<std::uint64_t> sound = test::audioFrameDigests(files[0].string());
  const std::vector<std::uint64_t> firstSound = test::audioFrameDigests(first.string());
  ASSERT_EQ(sound.size(), firstSound.size() + test::audioFrameDigests(second.string()).size());
  EXPECT_TRUE(std::equal(firstSound.begin(), firstSound.end(), sound.begin()));
}

TEST_F(StreamTest, QualityTakesTheVariantAskedForAndAudioFetchesNoVideo) {
  fs::path smallest;
  master(clip("big.mp4", 320, 240, 2), clip("small.mp4", 160, 120, 2), clip("sound.mp4", 0, 0, 2, false), nullptr,
         &smallest);
  const struct {
    std::vector<std::string> options;
    std::string extension;
    bool video;  // video fragments were fetched
  } cases[] = {
      {{"--quality", "200"}, ".mp4", true},  // the best not taller than 200 lines: 160x120
      {{"--quality", "worst"}, ".mp4", true},
      {{"--audio"}, ".m4a", false},  // the rendition of sound alone, not a variant's sound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    fs::remove_all(dir / "save");
    const std::size_t before = host->log().size();
    ASSERT_EQ(download(StreamHost::url("/s/master.m3u8"), c.options), 0) << err;
    const std::vector<fs::path> files = saved();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), c.extension);
    const std::vector<std::string> log = host->log();
    bool big = false, small = false;
    for (std::size_t i = before; i < log.size(); ++i) {
      big = big || log[i].rfind("/s/big/index-", 0) == 0;
      small = small || log[i].rfind("/s/small/index-", 0) == 0;
    }
    EXPECT_FALSE(big);
    EXPECT_EQ(small, c.video);
    if (c.video) {
      EXPECT_EQ(test::videoFrameDigests(files[0].string()), test::videoFrameDigests(smallest.string()));
    }
  }
  EXPECT_NE(download(StreamHost::url("/s/master.m3u8"), {"--quality", "tall"}), 0);
}

// The demo's own streams, as the build cut them from its clips: HLS in two
// sizes with the sound apart (AES-128 throughout), DASH in two sizes.
TEST_F(StreamTest, TheDemosStreamsComeInEachOfTheirQualities) {
  const std::vector<fake::DemoStream> demo = fake::demoStreams();
  std::map<std::string, std::string> entries;
  for (const fake::DemoStream& s : demo) entries[s.id] = s.entry;
  ASSERT_EQ(demo.size(), 2u);
  ASSERT_TRUE(demo[0].hls && !demo[1].hls);
  const std::string hls = demo[0].entry, dash = demo[1].entry;
  sites->useSampleStreams(test::paths::demoStreams, entries);
  const struct {
    std::string entry, quality;
    std::pair<int, int> size;
  } cases[] = {
      {hls, "best", {640, 360}},
      {hls, "300", {320, 180}},
      {dash, "worst", {320, 180}},
      {dash, "360", {640, 360}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry + " --quality " + c.quality);
    const fs::path to = dir / ("demo" + std::to_string(++n));
    ASSERT_EQ(run({"download", "--to", to.string(), "--quality", c.quality, "http://demo.example/streams/" + c.entry}), 0)
        << err;
    const fs::path video = to / (fs::path(c.entry).stem().string() + ".mp4");
    EXPECT_EQ(test::videoSizeOf(video.string()), c.size);
    EXPECT_EQ(test::videoFrameDigests(video.string()).size(), 100u);  // four seconds at 25 frames a second
    EXPECT_GE(test::audioFrameDigests(video.string()).size(), 170u);
  }
  // The song alone: the sound's variant, not a byte of either picture.
  sites->clearRequests();
  ASSERT_EQ(run({"download", "--to", (dir / "song").string(), "--audio", "http://demo.example/streams/" + hls}), 0)
      << err;
  EXPECT_GE(test::audioPacketsOf((dir / "song" / "master.m4a").string()).packets.size(), 170u);
  const std::string folder = "/streams/" + demo[0].id + "/";
  EXPECT_TRUE(sites->requestsTo(folder + "index-0").empty());
  EXPECT_TRUE(sites->requestsTo(folder + "index-1").empty());
  EXPECT_FALSE(sites->requestsTo(folder + "index-2-").empty());
}

TEST_F(StreamTest, TheFourthDemoSitesStreamIsFoundByItsStepsAndEachOfItsRequestsCarriesTheSitesReferer) {
  fake::loadDemoContent(*sites);
  std::map<std::string, std::string> entries;
  for (const fake::DemoStream& s : fake::demoStreams()) entries[s.id] = s.entry;
  sites->useSampleStreams(test::paths::demoStreams, entries);
  moreEnv["ZUMELO_SITES_PATH"] = test::paths::demoSites;
  // 倔强 is the first of 五月天's twelve hits, which come in two pages.
  ASSERT_EQ(run({"search", "--site", "yueku", "--json", "五月天"}), 0) << err;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 12);
  EXPECT_NE(out.find(R"("title":"倔强","singer":"五月天")"), std::string::npos) << out;
  sites->clearRequests();
  ASSERT_EQ(run({"download", "--site", "yueku", "--to", (dir / "save").string(), "五月天", "1"}), 0) << err;
  EXPECT_EQ(test::videoSizeOf((dir / "save" / "倔强.mp4").string()), (std::pair<int, int>{640, 360}));
  // Tagged as the hit says, its cover the hit's picture made square.
  const test::AudioPackets saved = test::audioPacketsOf((dir / "save" / "倔强.mp4").string());
  ASSERT_TRUE(saved.readable);
  EXPECT_EQ(saved.tags.at("title"), "倔强");
  EXPECT_EQ(saved.tags.at("artist"), "五月天");
  EXPECT_EQ(saved.tags.at("album").rfind("五月天 精选 ", 0), 0u);
  EXPECT_EQ(saved.tags.at("comment").rfind("http://www.yueku.example/video/", 0), 0u);
  const test::FileCover cover = test::coverOf((dir / "save" / "倔强.mp4").string());
  EXPECT_TRUE(cover.decodes);
  EXPECT_EQ(cover.width, 270);
  EXPECT_EQ(cover.height, 270);
  EXPECT_EQ(sites->requestsTo("/covers/").size(), 1u);
  const auto streamed = sites->requestsTo("/streams/" + entries.begin()->first + "/");
  EXPECT_GT(streamed.size(), 10u);  // the playlists, the key and the fragments
  for (const auto& r : sites->requests()) {
    EXPECT_EQ(r.header("Referer"), fake::FakeSites::kYuekuReferer) << r.host << r.target;
  }
}

TEST_F(StreamTest, WhatCannotBeHadFailsTheDownloadNamingItAndLeavesNoFile) {
  const fs::path small = clip("small.mp4", 160, 120, 3);
  const struct {
    std::string name;
    std::function<void()> serve;
    std::string said;  // in the command's words
  } cases[] = {
      {"a fragment that answers 404 every time",
       [&] {
         stream(small, "/s/");
         host->fault("/s/index-1.ts", {.missing = true});
       },
       "视频流的第 2 个片段无法下载（HTTP 404）：http://streams.example/s/index-1.ts"},
      {"a key that answers 404",
       [&] {
         stream(small, "/s/", {.key = kKey});
         host->fault("/s/key.bin", {.missing = true});
       },
       "视频流的密钥无法下载：http://streams.example/s/key.bin"},
      {"a live playlist",
       [&] {
         host->serve("/s/index.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nlive-1.ts\n#EXTINF:2,\nlive-2.ts\n");
       },
       "这是直播流"},
      {"a playlist that points at file://",
       [&] {
         host->serve("/s/index.m3u8", "#EXTM3U\n#EXTINF:2,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n");
       },
       "不是 http 或 https 的地址"},
      {"SAMPLE-AES",
       [&] {
         host->serve("/s/index.m3u8",
                     "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\"\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n");
       },
       "受加密保护"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    EXPECT_NE(download(StreamHost::url("/s/index.m3u8")), 0);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_TRUE(saved().empty());
  }
  // Nothing is asked of a file:// address.
  for (const std::string& line : host->log()) EXPECT_EQ(line.find("passwd"), std::string::npos) << line;
}

TEST_F(StreamTest, AKilledDownloadGoesOnAtTheFragmentsItLacks) {
  const fs::path small = clip("small.mp4", 160, 120, 6);
  const fs::path source = stream(small, "/s/");
  // The fourth fragment holds its connection until the command is killed.
  host->fault("/s/index-3.ts", {.hold = true});
  const pid_t first = start({"download", "--connections", "2", "--to", (dir / "save").string(),
                             StreamHost::url("/s/index.m3u8")});
  ASSERT_TRUE(test::waitUntil([&] { return host->held() > 0; }, std::chrono::seconds(60)));
  // The fragments before it are whole by now, or on their way.
  ASSERT_TRUE(test::waitUntil(
      [&] {
        int whole = 0;
        for (const auto& e : fs::recursive_directory_iterator(cacheFolder())) {
          const std::string name = e.path().filename().string();
          whole += name.rfind("t0-", 0) == 0 && name.find('.') == std::string::npos;
        }
        return whole >= 3;
      },
      std::chrono::seconds(60)));
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  host->fault("/s/index-3.ts", {});
  host->release();
  const std::size_t before = host->log().size();
  ASSERT_EQ(download(StreamHost::url("/s/index.m3u8"), {"--connections", "2"}), 0) << err;
  // The second run fetched the playlist again, and only the fragments the
  // first did not finish: none of index-0 to index-2 twice.
  std::multiset<std::string> fetched;
  for (const std::string& line : host->log()) fetched.insert(line.substr(0, line.find(' ')));
  for (const char* f : {"/s/index-0.ts", "/s/index-1.ts", "/s/index-2.ts"}) EXPECT_EQ(fetched.count(f), 1u) << f;
  EXPECT_GT(host->log().size(), before);
  const std::vector<fs::path> files = saved();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(test::videoFrameDigests(files[0].string()), test::videoFrameDigests(source.string()));
}

// A connection that frees up takes the second half of what another is
// still fetching of a fragment, learnt from that answer's length; the
// fragment is then put together from both, byte for byte.
TEST_F(StreamTest, AFreeConnectionTakesHalfOfAFragmentAnotherIsStillOn) {
  const fs::path source = stream(clip("small.mp4", 160, 120, 3), "/s/");
  host->fault("/s/index-0.ts", {.holdHalfway = true});
  std::string text;
  std::string address = StreamHost::url("/s/index.m3u8");
  ASSERT_EQ(fetchStreamText(address, text, 1 << 20, {}).result, TransferResult::complete);
  StreamPlan plan;
  ASSERT_EQ(readHlsMedia(text, address, plan), StreamProblem::none);
  const std::string first = slurp(source.parent_path() / "index-0.ts");
  const fs::path folder = dir / "pieces";
  StreamFetchOptions o;
  o.connections = 2;
  o.minSplit = 1024;
  ASSERT_GT(first.size(), 4 * 1024u);
  const auto split = [&] {
    for (const std::string& r : host->log())
      if (r.rfind("/s/index-0.ts bytes=", 0) == 0) return true;
    return false;
  };
  std::thread letGo([&] {
    // The first fragment's own answer goes on once its other half was asked.
    test::waitUntil(split, std::chrono::seconds(20));
    host->release();
  });
  const StreamFetchOutcome outcome = fetchStream(plan, folder.string(), o);
  letGo.join();
  ASSERT_EQ(outcome.result, TransferResult::complete);
  ASSERT_TRUE(split()) << "no connection took a part of the first fragment";
  for (const std::string& r : host->log()) {
    if (r.rfind("/s/index-0.ts bytes=", 0) != 0) continue;
    const long long from = std::atoll(r.c_str() + r.find('=') + 1);
    EXPECT_GE(from, static_cast<long long>(first.size() / 2)) << r;  // from what the held answer had not sent
    EXPECT_LT(from, static_cast<long long>(first.size())) << r;
  }
  for (std::size_t i = 0; i < plan.tracks[0].pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slurp(streamPieceFile(folder.string(), 0, static_cast<std::int64_t>(i))),
              slurp(source.parent_path() / ("index-" + std::to_string(i) + ".ts")));
  }
}

// A speed limit holds for a stream's fragments as for a file: on a clock
// the test moves, the bytes had never run ahead of what the elapsed time
// allows by more than one write a connection, and the stream arrives.
TEST_F(StreamTest, TheSpeedLimitHoldsForTheFragments) {
  stream(clip("small.mp4", 320, 240, 4), "/s/");
  std::string text;
  std::string address = StreamHost::url("/s/index.m3u8");
  ASSERT_EQ(fetchStreamText(address, text, 1 << 20, {}).result, TransferResult::complete);
  StreamPlan plan;
  ASSERT_EQ(readHlsMedia(text, address, plan), StreamProblem::none);
  constexpr std::int64_t kLimit = 20'000;
  constexpr std::int64_t kAhead = 2 * CURL_MAX_WRITE_SIZE;  // a write of each connection, taken ahead
  auto clock = std::make_shared<ManualClock>();
  StreamFetchOptions o;
  o.connections = 2;
  o.limit = std::make_shared<Bandwidth>(clock);
  o.limit->setLimit(kLimit);
  std::atomic<std::int64_t> bytes{0};
  o.progress = [&](const StreamProgress& p) { bytes = p.bytes; };
  std::atomic<bool> ended{false};
  StreamFetchOutcome outcome;
  std::thread fetching([&] {
    outcome = fetchStream(plan, (dir / "pieces").string(), o);
    ended = true;
  });
  int begun = 0;
  std::int64_t elapsedMs = 0;
  while (!ended) {
    if (!test::waitUntil([&] { return ended || (clock->waiting() > 0 && clock->begun() > begun); })) break;
    if (ended) break;
    EXPECT_LE(bytes.load(), kLimit * elapsedMs / 1000 + kAhead) << "at " << elapsedMs << " ms";
    begun = clock->begun();
    // A little past the 100 ms a wait lasts at most, so that it ends.
    clock->advance(std::chrono::milliseconds(101));
    elapsedMs += 101;
  }
  EXPECT_TRUE(ended) << "the fetch stopped moving at " << elapsedMs << " ms";
  if (!ended) o.limit->setLimit(0);  // its waits end, so that the thread does
  fetching.join();
  ASSERT_EQ(outcome.result, TransferResult::complete);
  EXPECT_GT(outcome.bytes, 3 * kAhead);  // enough of a stream for the limit to show
  EXPECT_GE(kLimit * elapsedMs / 1000 + kAhead, outcome.bytes);
  EXPECT_LE(kLimit * (elapsedMs - 101) / 1000, outcome.bytes + kAhead);  // and no longer than it needs
}

TEST_F(StreamTest, PartsAnEarlierRunLeftAreTakenUpWithoutFetchingTheirBytesAgain) {
  stream(clip("small.mp4", 160, 120, 3), "/s/", {.singleFile = true});
  std::string text;
  std::string address = StreamHost::url("/s/index.m3u8");
  ASSERT_EQ(fetchStreamText(address, text, 1 << 20, {}).result, TransferResult::complete);
  StreamPlan plan;
  ASSERT_EQ(readHlsMedia(text, address, plan), StreamProblem::none);
  ASSERT_GE(plan.tracks[0].pieces.size(), 3u);
  const StreamPiece& first = plan.tracks[0].pieces[0];
  const StreamPiece& second = plan.tracks[0].pieces[1];
  ASSERT_GT(second.length, 10);
  const std::string file = slurp(dir / "hls1" / "index.ts");
  // The first piece's part is whole (killed before it was put together),
  // the second's holds its first ten bytes.
  const fs::path folder = dir / "pieces";
  fs::create_directories(folder);
  std::ofstream(streamPieceFile(folder.string(), 0, 0) + ".part0", std::ios::binary)
      << file.substr(static_cast<std::size_t>(first.offset), static_cast<std::size_t>(first.length));
  std::ofstream(streamPieceFile(folder.string(), 0, 1) + ".part0", std::ios::binary)
      << file.substr(static_cast<std::size_t>(second.offset), 10);
  const std::size_t before = host->log().size();
  StreamFetchOptions o;
  o.connections = 1;
  ASSERT_EQ(fetchStream(plan, folder.string(), o).result, TransferResult::complete);
  const std::vector<std::string> log = host->log();
  std::vector<std::string> ranges(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
  // No request for the first piece; the second's from its eleventh byte.
  for (const std::string& r : ranges) EXPECT_EQ(r.find("bytes=" + std::to_string(first.offset) + "-"), std::string::npos) << r;
  EXPECT_NE(std::find(ranges.begin(), ranges.end(),
                      "/s/index.ts bytes=" + std::to_string(second.offset + 10) + "-" +
                          std::to_string(second.offset + second.length - 1)),
            ranges.end());
  for (std::size_t i = 0; i < plan.tracks[0].pieces.size(); ++i) {
    const StreamPiece& p = plan.tracks[0].pieces[i];
    EXPECT_EQ(slurp(streamPieceFile(folder.string(), 0, static_cast<std::int64_t>(i))),
              file.substr(static_cast<std::size_t>(p.offset), static_cast<std::size_t>(p.length)));
  }
}

}  // namespace
}  // namespace zumelo
