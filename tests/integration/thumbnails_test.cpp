// The pictures of hits for the result list: asked as the hit's site wants
// (its lines, the user's proxy), made small, kept in the user's cache for
// the next start within the cache's cap; pictures that cannot be had are
// told as none and not asked again; those no longer wanted not fetched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/thumbnails/thumbnail_cache.h"
#include "core/thumbnails/thumbnail_loader.h"
#include "core_fixture.h"
#include "gate.h"
#include "media_clip.h"
#include "recording_proxy.h"
#include "sites/site.h"
#include "test_paths.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;

// What a loader told, by address; waited for, never timed.
class Told {
 public:
  ThumbnailLoader::Done done() {
    return [this](const std::string& address, const std::string& png) {
      std::lock_guard lock(mutex_);
      told_[address].push_back(png);
      cv_.notify_all();
    };
  }
  // What it was told the `times`th time of `address`.
  std::string waitFor(const std::string& address, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return told_[address].size() >= times; });
    return told_[address][times - 1];
  }
  // How many addresses it was told of.
  std::size_t count() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [address, pngs] : told_) n += !pngs.empty();
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::string>> told_;
};

// A PNG's width and height, from its header.
std::pair<int, int> pngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return {0, 0};
  const auto at = [&](std::size_t i) {
    return static_cast<int>(static_cast<unsigned char>(png[i]) << 24 | static_cast<unsigned char>(png[i + 1]) << 16 |
                            static_cast<unsigned char>(png[i + 2]) << 8 | static_cast<unsigned char>(png[i + 3]));
  };
  return {at(16), at(20)};
}

class ThumbnailsTest : public test::CoreTest {
 protected:
  // A picture at http://pics.example/NAME that counts its requests.
  void servePicture(const std::string& name, std::string bytes) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    sites->route("pics.example", "/" + name, [this, name, shared](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        ++asked[name];
      }
      res.set_content(*shared, "image/png");
    });
  }
  int timesAsked(const std::string& name) {
    std::lock_guard lock(mutex);
    return asked[name];
  }
  ThumbnailOptions options(int workers = 2) {
    ThumbnailOptions o;
    o.workers = workers;
    return o;
  }
  std::mutex mutex;
  std::map<std::string, int> asked;
};

TEST_F(ThumbnailsTest, APictureComesSmallThroughItsSitesLinesAndTheProxyAndIsKeptForTheNextStart) {
  // 乐库's pictures answer only to its own Referer, which its definition
  // gives every request of the site.
  setConnectTo("");
  test::RecordingProxy proxy(sites->port());
  SessionOptions o = sessionOptions();
  o.settings = Settings{.proxy = proxy.url()};
  o.sites = loadSites({test::paths::demoSites});
  ASSERT_TRUE(o.sites.find("yueku"));
  startSession(o);
  const std::string cover = test::makePicture("mjpeg", 320, 180);
  std::atomic<int> served{0};
  sites->route("api.yueku.example", "/covers/7.jpg", [&](const httplib::Request& req, httplib::Response& res) {
    ++served;
    if (req.get_header_value("Referer") != fake::FakeSites::kYuekuReferer) {
      res.status = 403;
      return;
    }
    res.set_content(cover, "image/jpeg");
  });
  const std::string address = "http://api.yueku.example/covers/7.jpg";
  std::string png;
  {
    Told told;
    ThumbnailLoader loader(session->thumbnailOptions(), told.done());
    loader.want({{address, "yueku"}});
    png = told.waitFor(address);
  }
  // 320×180 in the box of 72×40, its aspect kept.
  EXPECT_EQ(pngSize(png), std::make_pair(71, 40));
  EXPECT_TRUE(proxy.saw("GET " + address));
  EXPECT_EQ(served, 1);
  const std::string kept = ThumbnailCache(thumbnailFolder(), kThumbnailCacheCap).pathOf(address);
  EXPECT_EQ(kept.rfind(folder("cache") + "thumbnails/", 0), 0u) << kept;
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start finds it kept: no request goes out.
  Told again;
  ThumbnailLoader next(session->thumbnailOptions(), again.done());
  next.want({{address, "yueku"}});
  EXPECT_EQ(again.waitFor(address), png);
  EXPECT_EQ(served, 1);
}

TEST_F(ThumbnailsTest, WhatIsNoPictureIsToldAsNoneKeptNowhereAndNotAskedAgain) {
  servePicture("page.png", "<html>not found</html>");
  // Twenty megabytes that begin as a PNG does: given up at the cap.
  servePicture("huge.png", "\x89PNG\r\n\x1A\n" + std::string(20 << 20, 'x'));
  servePicture("good.png", test::makePicture("png", 40, 40));
  servePicture("later.png", test::makePicture("png", 40, 40));
  Told told;
  // One thread: what is wanted is fetched in its order.
  ThumbnailLoader loader(options(1), told.done());
  const std::vector<std::string> none = {"http://pics.example/missing.png", "http://pics.example/page.png",
                                         "http://pics.example/huge.png"};
  std::vector<ThumbnailWant> wants;
  for (const std::string& a : none) wants.push_back({a, ""});
  wants.push_back({"http://pics.example/good.png", ""});
  loader.want(wants);
  for (const std::string& a : none) EXPECT_EQ(told.waitFor(a), "") << a;
  EXPECT_EQ(pngSize(told.waitFor("http://pics.example/good.png")), std::make_pair(40, 40));
  // Only the picture is kept.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "cache" / "thumbnails")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  // Wanted again, those are not asked for; the picture after them comes.
  wants.back() = {"http://pics.example/later.png", ""};
  loader.want(wants);
  told.waitFor("http://pics.example/later.png");
  EXPECT_EQ(timesAsked("page.png"), 1);
  EXPECT_EQ(timesAsked("huge.png"), 1);
  EXPECT_EQ(sites->requestsTo("/missing.png").size(), 1u);

  // Forgotten (a new search), they are asked for once more.
  loader.forgetFailures();
  loader.want({{"http://pics.example/page.png", ""}});
  EXPECT_EQ(told.waitFor("http://pics.example/page.png", 2), "");
  EXPECT_EQ(timesAsked("page.png"), 2);
}

TEST_F(ThumbnailsTest, PicturesNoLongerWantedAreNotFetched) {
  test::Gate gate;
  sites->route("pics.example", "/slow.png", [&](const httplib::Request&, httplib::Response& res) {
    gate.pass();
    res.set_content(test::makePicture("png", 40, 40), "image/png");
  });
  for (const char* name : {"b.png", "c.png", "d.png"}) servePicture(name, test::makePicture("png", 40, 40));
  Told told;
  ThumbnailLoader loader(options(1), told.done());
  loader.want({{"http://pics.example/slow.png", ""}});
  gate.waitForArrivals(1);
  // Scrolled on past two rows, then to a third: only its picture is fetched.
  loader.want({{"http://pics.example/b.png", ""}, {"http://pics.example/c.png", ""}});
  loader.want({{"http://pics.example/d.png", ""}});
  gate.open();
  EXPECT_FALSE(told.waitFor("http://pics.example/slow.png").empty());
  EXPECT_FALSE(told.waitFor("http://pics.example/d.png").empty());
  EXPECT_EQ(timesAsked("b.png"), 0);
  EXPECT_EQ(timesAsked("c.png"), 0);
  EXPECT_EQ(told.count(), 2u);
}

TEST_F(ThumbnailsTest, ALoaderGoingStopsAFetchThatHangs) {
  // A server that takes the request and never answers while the loader
  // lives: the window's end must not wait for it.
  test::Gate gate;
  sites->route("pics.example", "/hangs.png", [&](const httplib::Request&, httplib::Response& res) {
    gate.pass();
    res.set_content(test::makePicture("png", 40, 40), "image/png");
  });
  Told told;
  {
    ThumbnailLoader loader(options(1), told.done());
    loader.want({{"http://pics.example/hangs.png", ""}});
    gate.waitForArrivals(1);
  }  // stopped and joined here, the gate still shut
  EXPECT_EQ(told.count(), 0u);
  EXPECT_FALSE(fs::exists(dir / "cache" / "thumbnails"));
}

TEST(ThumbnailCache, StaysWithinItsCapDroppingTheLeastRecentlyUsedFirstAndWhatAKilledProgramLeft) {
  const fs::path dir = fs::temp_directory_path() / ("zumelo-thumbs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string folder = (dir / "thumbnails").string() + "/";
  ThumbnailCache cache(folder, 10000);
  const std::string picture(3000, 'p');
  // Used in the order a, b, c (their times set, not waited for); a read
  // is a use, so a is the newest when d comes.
  const auto usedAt = [&](const std::string& address, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, cache.pathOf(address).c_str(), times, 0), 0);
  };
  for (const char* a : {"a", "b", "c"}) cache.write(a, picture);
  usedAt("a", 1000);
  usedAt("b", 2000);
  usedAt("c", 3000);
  ASSERT_EQ(cache.read("a"), picture);
  std::ofstream(folder + "notes.txt") << "the user's own";
  // Half written by a program killed before its rename (no such process),
  // and one being written by a program that runs (this one's parent).
  const std::string leftOver = folder + "." + cache.pathOf("e").substr(folder.size()) + ".99999999.0.part";
  const std::string writing =
      folder + "." + cache.pathOf("f").substr(folder.size()) + "." + std::to_string(::getppid()) + ".0.part";
  std::ofstream(leftOver) << "cut";
  std::ofstream(writing) << "under way";
  cache.write("d", std::string(4000, 'd'));
  // 13 000 bytes past 10 000: the oldest go until three quarters remain.
  EXPECT_FALSE(cache.read("b"));
  EXPECT_FALSE(cache.read("c"));
  EXPECT_EQ(cache.read("a"), picture);
  EXPECT_EQ(cache.read("d"), std::string(4000, 'd'));
  EXPECT_TRUE(fs::exists(folder + "notes.txt"));
  EXPECT_FALSE(fs::exists(leftOver));
  EXPECT_TRUE(fs::exists(writing));
  std::uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".png") total += e.file_size();
  EXPECT_LE(total, 10000u);

  // A cache folder that is a link to somewhere else is not written through.
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
  ThumbnailCache linked((dir / "linked").string(), 10000);
  linked.write("a", picture);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_FALSE(linked.read("a"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zumelo
