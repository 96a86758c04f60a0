// Sites as today's sites are: JSON search APIs (some asked by POST), HTML
// read by structure, paging by offset and by cursor, a header the site
// insists on, the user's cookies, and a video address found by steps of
// requests. Each definition runs against a local site that checks what it
// is sent and logs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core_fixture.h"
#include "fake_sites.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One request as the site saw it.
struct Seen {
  std::string host, method, path, target, body, cookie, referer, key, contentType;
};

constexpr int kHits = 5;

// The catalogue as the API gives it: hit 3 names no singer; the pages are
// on the site's own host, written without their scheme.
json item(int n) {
  json j = {{"id", n},          {"title", "歌 " + std::to_string(n)}, {"seconds", 200 + n}, {"hd", n % 2 == 1},
            {"page", "//www.shape.test/v/" + std::to_string(n)}, {"cover", "/i/" + std::to_string(n) + ".jpg"},
            {"album", "专辑"}, {"year", 2000 + n}};
  if (n != 3) j["artist"] = {{"name", "歌手 " + std::to_string(n)}};
  return j;
}

// The hits from `offset`, `limit` of them, with what leads to the next ones.
json answer(int offset, int limit, const std::string& keyword) {
  json items = json::array();
  for (int n = offset + 1; n <= std::min(kHits, offset + limit); ++n) items.push_back(item(n));
  json data = {{"items", items}, {"total", kHits}};
  if (offset + limit < kHits) {
    data["next"] = "c" + std::to_string(offset + limit);
    // The keyword as the server read it: a page address as sites write
    // them, with its UTF-8 unescaped.
    data["nextUrl"] = "/json?q=" + keyword + "&offset=" + std::to_string(offset + limit) + "&limit=" +
                      std::to_string(limit);
  } else {
    data["next"] = nullptr;
  }
  return {{"data", data}};
}

class ShapeSite {
 public:
  explicit ShapeSite(fake::FakeSites& sites) {
    const auto logged = [this](auto answer) {
      return [this, answer](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard lock(mutex_);
          seen_.push_back({req.get_header_value("Host"), req.method, req.path, req.target, req.body,
                           req.get_header_value("Cookie"), req.get_header_value("Referer"),
                           req.get_header_value("X-Shape-Key"), req.get_header_value("Content-Type")});
        }
        answer(req, res);
      };
    };
    const auto number = [](const httplib::Request& req, const char* name, int otherwise) {
      return req.has_param(name) ? std::stoi(req.get_param_value(name)) : otherwise;
    };
    sites.route("api.shape.test", "/json", logged([number](const httplib::Request& req, httplib::Response& res) {
      res.set_content(answer(number(req, "offset", 0), number(req, "limit", 2), req.get_param_value("q")).dump(),
                      "application/json");
    }));
    sites.route("api.shape.test", "/cursor", logged([](const httplib::Request& req, httplib::Response& res) {
      const std::string cursor = req.get_param_value("cursor");
      res.set_content(answer(cursor.empty() ? 0 : std::stoi(cursor.substr(1)), 2, "").dump(), "application/json");
    }));
    sites.route("api.shape.test", "/post", logged([](const httplib::Request& req, httplib::Response& res) {
      const json asked = json::parse(req.body, nullptr, false);
      if (req.method != "POST" || asked.is_discarded() || asked.value("q", "") != "周杰伦") {
        res.status = 400;
        return;
      }
      res.set_content(answer(asked.value("offset", 0), asked.value("limit", 2), "").dump(), "application/json");
    }));
    sites.route("api.shape.test", "/strict", logged([](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("X-Shape-Key") != "k1") {
        res.status = 403;
        res.set_content("{}", "application/json");
        return;
      }
      res.set_content(answer(0, kHits, "").dump(), "application/json");
    }));
    sites.route("www.shape.test", "/html", logged([](const httplib::Request&, httplib::Response& res) {
      std::string page = "<html><body><ul>";
      for (int n = 1; n <= kHits; ++n) {
        const std::string i = std::to_string(n);
        // Unclosed items and attributes in any order: real pages.
        page += "<li class='hit' data-n=" + i + "><a title=x href=\"/v/" + i + "\">歌 &amp; " + i +
                "</a><span class=by>歌手 " + i + "</span><img src=\"../i/" + i + ".jpg\">";
      }
      res.set_content(page + "</ul></body></html>", "text/html; charset=utf-8");
    }));
    for (int n = 1; n <= kHits; ++n) {
      const std::string i = std::to_string(n);
      sites.route("www.shape.test", "/v/" + i, logged([i](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><script>var x = 1;</script><script id=\"player\" type=\"application/json\">"
                        "{\"src\": \"/play/" + i + "\", \"poster\": \"p.jpg\"}</script></head><body></body></html>",
                        "text/html");
      }));
      sites.route("www.shape.test", "/play/" + i, logged([i](const httplib::Request&, httplib::Response& res) {
        res.set_content(json{{"file", "http://cdn.other.test/f/" + i + ".mp4"}}.dump(), "application/json");
      }));
      // The video host serves only with the site's Referer.
      sites.route("cdn.other.test", "/f/" + i + ".mp4", logged([i](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Referer") != "http://www.shape.test/") {
          res.status = 403;
          return;
        }
        res.set_content("video " + i + std::string(100000, 'v'), "video/mp4");
      }));
    }
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// What every definition of the table shares after its search part.
const char* const kKinds = R"(
kinds:
  - id: v
    source: 曲盒
    steps:
      - fetch: '{page}'
        take: [{xpath: '//script[@id="player"]'}, {json: /src}]
      - fetch: '{value}'
        response: json
        take: {json: /file}
    play: {resolver: steps}
    download: {resolver: steps, extension: .mp4}
)";

const char* const kJsonFields = R"(
rows: {json: /data/items}
fields:
  title: {json: /title}
  detail: {json: /artist/name}
  page: {json: /page}
  thumbnail: {json: /cover}
  duration: {json: /seconds}
  album: {json: /album}
  year: {json: /year}
)";

std::string definition(const std::string& head, const std::string& rest = kJsonFields) {
  return "id: shape\nname: 曲盒\ndetail: {title: 歌手, kind: singer}\n" + head + rest + kKinds;
}

class SiteShapesTest : public test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    site = std::make_unique<ShapeSite>(*sites);
    // The user's cookies: one for the API's host alone, one for a whole
    // other domain, one expired, one for another path.
    cookies = dir / "cookies.txt";
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                           << "api.shape.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
                           << ".other.test\tTRUE\t/\tFALSE\t0\ttheirs\txyz\n"
                           << "api.shape.test\tFALSE\t/\tFALSE\t1\told\tgone\n"
                           << "#HttpOnly_api.shape.test\tFALSE\t/private\tFALSE\t0\tpriv\t1\n"
                           << "www.shape.test\tFALSE\t/\tTRUE\t0\tsecure\tonly\n";
  }
  void TearDown() override {
    session.reset();
    site.reset();
    CoreTest::TearDown();
  }
  // A session whose only site is `yaml`, with the cookie file in its settings.
  void startWith(const std::string& yaml) {
    const fs::path folder = dir / "defs";
    fs::create_directories(folder);
    std::ofstream(folder / "shape.yml") << yaml;
    SessionOptions o = sessionOptions();
    o.sites = loadSites({folder.string()});
    ASSERT_TRUE(o.sites.problems().empty()) << o.sites.problems()[0].text(true);
    ASSERT_TRUE(o.sites.find("shape"));
    Settings settings;
    settings.cookieFile = cookies.string();
    o.settings = settings;
    startSession(o);
  }
  std::vector<Seen> seenAt(const std::string& host) const {
    std::vector<Seen> out;
    for (const Seen& s : site->seen()) {
      if (s.host == host) out.push_back(s);
    }
    return out;
  }

  std::unique_ptr<ShapeSite> site;
  fs::path cookies;
};

TEST_F(SiteShapesTest, EachShapeOfSearchFindsEveryHitAndAsksAsTheSiteWants) {
  const std::string api = "http://api.shape.test";
  const struct {
    const char* name;
    std::string yaml;
    std::vector<std::string> targets;  // the search's requests, in order
    std::size_t hits;
  } cases[] = {
      {"JSON rows and fields", definition("search: {first: '" + api + "/json?q={keyword}&limit=5', response: json}\n"),
       {"/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&limit=5"}, 5},
      {"a POST search with a JSON body",
       definition("headers: {Content-Type: application/json}\nsearch:\n  first: '" + api +
                  "/post'\n  method: post\n  body: '{\"q\": \"{keyword}\", \"limit\": 5}'\n  response: json\n"),
       {"/post"}, 5},
      {"offset paging: a full page asks for the next",
       definition("search:\n  first: '" + api + "/json?q={keyword}'\n  page: '" + api +
                  "/json?q={keyword}&offset={offset}'\n  response: json\n  pages: {perPage: 2}\n"),
       {"/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6", "/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&offset=2",
        "/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&offset=4"},
       5},
      {"the cap holds for offsets",
       definition("search:\n  first: '" + api + "/json?q={keyword}'\n  page: '" + api +
                  "/json?q={keyword}&offset={offset}'\n  response: json\n  pages: {perPage: 2, cap: 2}\n"),
       {"/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6", "/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&offset=2"}, 4},
      {"paging by cursor",
       definition("search:\n  first: '" + api + "/cursor?q={keyword}'\n  page: '" + api +
                  "/cursor?q={keyword}&cursor={cursor}'\n  response: json\n  pages: {next: {json: /data/next}}\n"),
       {"/cursor?q=%E5%91%A8%E6%9D%B0%E4%BC%A6", "/cursor?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&cursor=c2",
        "/cursor?q=%E5%91%A8%E6%9D%B0%E4%BC%A6&cursor=c4"},
       5},
      {"paging by the next page's address, relative",
       definition("search:\n  first: '" + api + "/json?q={keyword}'\n  response: json\n"
                  "  pages: {next: {json: /data/nextUrl}}\n"),
       {"/json?q=%E5%91%A8%E6%9D%B0%E4%BC%A6", "/json?q=%e5%91%a8%e6%9d%b0%e4%bc%a6&offset=2&limit=2",
        "/json?q=%e5%91%a8%e6%9d%b0%e4%bc%a6&offset=4&limit=2"},
       5},
      {"a header the site insists on",
       definition("headers: {X-Shape-Key: k1}\nsearch: {first: '" + api + "/strict?q={keyword}', response: json}\n"),
       {"/strict?q=%E5%91%A8%E6%9D%B0%E4%BC%A6"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site->forget();
    startWith(c.yaml);
    const JobId id = searchAndWait("shape", "周杰伦");
    const std::vector<ResultRow> found = events.hits(id);
    ASSERT_EQ(found.size(), c.hits);
    std::vector<std::string> targets;
    for (const Seen& s : seenAt("api.shape.test")) {
      targets.push_back(s.target);
      // Every request carries the API host's own cookie, and no other.
      EXPECT_EQ(s.cookie, "sid=abc") << s.target;
    }
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(found[0].title, "歌 1");
    EXPECT_EQ(found[0].detail, "歌手 1");
    EXPECT_EQ(found[2].detail, "");  // a missing member reads nothing
    EXPECT_EQ(found[0].pageAddress, "http://www.shape.test/v/1");  // "//www.shape.test/v/1" against the API's
    EXPECT_EQ(found[0].thumbnail, api + "/i/1.jpg");
    EXPECT_EQ(found[0].duration, "201");  // a number as its text
    EXPECT_EQ(found[1].year, "2002");
    EXPECT_EQ(found[0].album, "专辑");
    EXPECT_EQ(found.back().title, "歌 " + std::to_string(c.hits));
  }
  // The POST went as JSON, the keyword inside it as it is.
  const auto posted = [&] {
    site->forget();
    startWith(cases[1].yaml);
    searchAndWait("shape", "周杰伦");
    return seenAt("api.shape.test");
  }();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].contentType, "application/json");
  EXPECT_EQ(json::parse(posted[0].body), (json{{"q", "周杰伦"}, {"limit", 5}}));
}

TEST_F(SiteShapesTest, HtmlByXPathGivesTheElementsTextsAndAttributesMadeAbsolute) {
  startWith(definition("search: {first: 'http://www.shape.test/html?q={keyword}'}\n", R"(
rows: {xpath: '//li[@class="hit"]'}
fields:
  title: {xpath: a}
  detail: {xpath: 'span[@class="by"]', filters: [trim]}
  page: {xpath: a/@href}
  thumbnail: {xpath: img/@src}
  year: {xpath: 'string(@data-n)'}
)"));
  const std::vector<ResultRow> found = events.hits(searchAndWait("shape", "周杰伦"));
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].title, "歌 & 1");
  EXPECT_EQ(found[0].detail, "歌手 1");
  EXPECT_EQ(found[0].pageAddress, "http://www.shape.test/v/1");
  EXPECT_EQ(found[0].thumbnail, "http://www.shape.test/i/1.jpg");  // "../i/1.jpg" against /html
  EXPECT_EQ(found[4].year, "5");
  EXPECT_EQ(found[4].pageAddress, "http://www.shape.test/v/5");
}

TEST_F(SiteShapesTest, StepsFindTheVideoAndItsDownloadCarriesTheSitesHeaderAndOnlyItsOwnCookies) {
  startWith(definition("headers: {Referer: 'http://www.shape.test/'}\nsearch: {first: 'http://api.shape.test/json?q={keyword}&limit=5', "
                       "response: json}\n"));
  const std::vector<ResultRow> found = events.hits(searchAndWait("shape", "周杰伦"));
  ASSERT_EQ(found.size(), 5u);
  site->forget();
  // Two fetches: the video's page (its player's JSON in a script), then
  // the address the player names; the last one's file, absolute.
  EXPECT_EQ(session->playAddress(found[1]), "http://cdn.other.test/f/2.mp4");
  std::vector<std::string> steps;
  for (const Seen& s : site->seen()) steps.push_back(s.host + s.path);
  EXPECT_EQ(steps, (std::vector<std::string>{"www.shape.test/v/2", "www.shape.test/play/2"}));
  for (const Seen& s : site->seen()) {
    EXPECT_EQ(s.referer, "http://www.shape.test/") << s.path;  // the site's, in place of the program's own
    EXPECT_EQ(s.cookie, "") << s.path;                         // a secure cookie goes over https alone
  }

  site->forget();
  const Resolution r = *events.resolution(session->resolveForDownload({found[1]}));
  ASSERT_EQ(r.resolved.size(), 1u);
  EXPECT_EQ(r.resolved[0].size, 100007);  // the probe got past the host's check
  const std::int64_t id = session->addDownload(requestFor(r.resolved[0], folder("save")));
  ASSERT_TRUE(events.downloadReaches(id, JobPhase::finished));
  EXPECT_EQ(slurp(dir / "save" / "歌 2.mp4"), "video 2" + std::string(100000, 'v'));
  const std::vector<Seen> video = seenAt("cdn.other.test");
  ASSERT_GE(video.size(), 2u);  // the probe and the download
  for (const Seen& s : video) {
    EXPECT_EQ(s.referer, "http://www.shape.test/") << s.method;
    EXPECT_EQ(s.cookie, "theirs=xyz") << s.method;
  }
  EXPECT_TRUE(seenAt("api.shape.test").empty());
  // The history keeps the cookie file's path and what the hit said, read
  // back by the next start; no cookie is in it.
  session.reset();
  startWith(definition("search: {first: 'http://api.shape.test/json?q={keyword}', response: json}\n"));
  const auto record = session->download(id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->cookieFile, cookies.string());
  EXPECT_EQ(record->album, "专辑");
  EXPECT_EQ(record->year, "2002");
  EXPECT_EQ(record->thumbnail, "http://api.shape.test/i/2.jpg");
  session.reset();
  const std::string history = slurp(downloadOptions.databasePath) + slurp(downloadOptions.databasePath + "-wal");
  EXPECT_NE(history.find("cookies.txt"), std::string::npos);
  EXPECT_EQ(history.find("xyz"), std::string::npos);
  EXPECT_EQ(history.find("abc"), std::string::npos);
}

}  // namespace
}  // namespace zumelo
