// Site definitions: what the reader refuses and where, how a definition
// reads pages, and how the registry is filled from folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sites/site.h"
#include "sites/site_definition.h"
#include "test_paths.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;

// A small definition that uses every part; tests change one line of it.
const char* const kGood = R"(id: mvbox
name: MV盒
order: 30
detail: {title: 歌手, kind: singer}
encoding: gbk
search:
  first: 'http://search.mvbox.example/s?q={keyword}'
  keyword: gbk
  noResult: 没有找到
rows: {pattern: '<li class="hit">(.*?)</li>'}
fields:
  title: {pattern: 'class="t"[^>]*>([^<]*)</a>', filters: [unescape, trim, {replace: ['/', '.']}]}
  detail: {between: ['<span class="by">', '</span>']}
  page: {between: ['href="', '"'], filters: [{prefix: 'http:'}]}
kinds:
  - id: live
    source: 现场
    when: {page-contains: /live/}
    play: {resolver: page, notice: 500}
    download: {resolver: parse-service, extension: .flv}
  - id: mv
    source: MV盒
    play: {resolver: file}
    download: {resolver: file, extension: .mp4}
addresses:
  - {domain: mvbox.example, path: /v/, kind: mv}
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

SiteDefinition good() { return std::get<SiteDefinition>(readSiteDefinition(kGood, "mv.yml")); }

TEST(SiteDefinition, EachBrokenDefinitionIsRefusedWithItsPlaceAndWhatIsWrong) {
  const struct {
    const char* name;
    std::string yaml;
    int line, column;
    const char* said;  // in the English message
  } cases[] = {
      {"a missing field", replaced(kGood, "fields:\n  title:", "fields:\n  heading:"), 12, 3,
       "unknown key fields.heading"},
      {"no kinds", replaced(kGood, "kinds:", "kindz:"), 15, 1, "unknown key kindz"},
      {"an unknown resolver", replaced(kGood, "resolver: file}", "resolver: magic}"), 23, 22,
       "resolver is unknown: magic"},
      {"a bad pattern", replaced(kGood, "(.*?)</li>", "(.*?</li>"), 10, 17, "the pattern is wrong"},
      {"a wrong type", replaced(kGood, "order: 30", "order: [30]"), 3, 8, "order must be a text"},
      {"a number that is none", replaced(kGood, "order: 30", "order: thirty"), 3, 8, "order must be a whole number"},
      {"a template without the keyword", replaced(kGood, "s?q={keyword}", "s?q="), 7, 10, "has no {keyword}"},
      {"an unknown placeholder", replaced(kGood, "s?q={keyword}", "s?q={keyword}&p={pg}"), 7, 10,
       "unknown placeholder {pg}"},
      {"a kind named nowhere", replaced(kGood, "kind: mv}", "kind: film}"), 26, 46, "not one of kinds: film"},
      {"no kind for every hit", replaced(kGood, "    play: {resolver: file}", "    when: {page-contains: x}\n    play: {resolver: file}"),
       16, 3, "one kind without when"},
      {"a key twice", replaced(kGood, "order: 30", "order: 30\norder: 31"), 4, 1, "key order appears twice"},
      {"broken YAML", replaced(kGood, "name: MV盒", "name: [MV盒"), 3, 6, "YAML error"},
      {"an id for every site", replaced(kGood, "id: mvbox", "id: all"), 1, 5, "id must be"},
      {"a pointer without its slash", replaced(kGood, "rows: {pattern: '<li class=\"hit\">(.*?)</li>'}", "rows: {json: data}"),
       10, 14, "rows.json must be a JSON Pointer"},
      {"a pointer's stray ~", replaced(kGood, "rows: {pattern: '<li class=\"hit\">(.*?)</li>'}", "rows: {json: /a~2}"),
       10, 14, "~ must be followed by 0 or 1"},
      {"JSON rows of an HTML answer", replaced(kGood, "rows: {pattern: '<li class=\"hit\">(.*?)</li>'}", "rows: {json: /a}"),
       10, 7, "rows.json needs search.response: json"},
      {"a broken XPath", replaced(kGood, "detail: {between: ['<span class=\"by\">', '</span>']}", "detail: {xpath: 'span[@'}"),
       13, 19, "fields.detail.xpath is wrong"},
      {"a header line that would split", replaced(kGood, "encoding: gbk", "encoding: gbk\nheaders: {Referer: \"a\\r\\nX: b\"}"),
       6, 20, "headers.Referer must hold no control characters"},
      {"a header the program sets", replaced(kGood, "encoding: gbk", "encoding: gbk\nheaders: {Host: a}"), 6, 11,
       "headers cannot set Host"},
      {"a body without POST", replaced(kGood, "  keyword: gbk", "  keyword: gbk\n  body: 'q={keyword}'"), 9, 9,
       "search.body needs method: post"},
      {"steps no resolver runs", replaced(kGood, "    source: MV盒", "    source: MV盒\n    steps: [{fetch: '{page}', take: {json: /u}}]"),
       23, 12, "steps is unused"},
      {"the steps resolver without steps", replaced(kGood, "download: {resolver: file,", "download: {resolver: steps,"),
       21, 5, "uses resolver: steps but has no steps"},
      {"a step's unknown field", replaced(replaced(kGood, "download: {resolver: file,", "download: {resolver: steps,"),
                                          "    source: MV盒", "    source: MV盒\n    steps: [{fetch: '{page}?t={name}', take: {json: /u}}]"),
       23, 21, "unknown placeholder {name}"},
      {"offset paging without its placeholder",
       replaced(kGood, "  noResult: 没有找到", "  noResult: 没有找到\n  page: 'http://s.mvbox.example/s?q={keyword}'\n  pages: {perPage: 20}"),
       10, 9, "has no {offset} or {page}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readSiteDefinition(c.yaml, "/defs/mv.yml");
    ASSERT_TRUE(std::holds_alternative<DefinitionProblem>(read));
    const DefinitionProblem& p = std::get<DefinitionProblem>(read);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.column, c.column);
    const std::string place = "/defs/mv.yml:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
    EXPECT_EQ(p.text(true).rfind(place, 0), 0u) << p.text(true);
    EXPECT_NE(p.text(true).find(c.said), std::string::npos) << p.text(true);
    EXPECT_EQ(p.text(false).rfind(place, 0), 0u) << p.text(false);
  }
  // Not text at all, and empty: the whole file is the place.
  EXPECT_EQ(std::get<DefinitionProblem>(readSiteDefinition("id: \xff\xfe", "b.yml")).text(true),
            "b.yml: the file is not UTF-8 text");
  EXPECT_EQ(std::get<DefinitionProblem>(readSiteDefinition("", "e.yml")).line, 0);
}

TEST(SiteDefinition, APageIsReadByPatternFiltersAndKindsAndTheKeywordGoesInItsEncoding) {
  const SiteDefinition d = good();
  // 周杰伦 in GBK, percent-encoded as the site expects it.
  EXPECT_EQ(searchAddress(d, "周杰伦 a&b"), "http://search.mvbox.example/s?q=%D6%DC%BD%DC%C2%D7 a%26b");
  const std::string page =
      "<ul><li class=\"hit\"><a class=\"t\" href=\"//mvbox.example/v/1.mp4\"> Tom &amp; Jerry/2 </a>"
      "<span class=\"by\">Duo</span></li>\n<li class=\"hit\"><a class=\"t\" href=\"//mvbox.example/live/2.flv\">"
      "&#26228;&#x5929;</a></li>\n<li class=\"hit\">nothing here</li></ul>";
  const std::vector<ResultRow> rows = readRows(d, page);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Tom & Jerry.2");
  EXPECT_EQ(rows[0].detail, "Duo");
  EXPECT_EQ(rows[0].pageAddress, "http://mvbox.example/v/1.mp4");
  EXPECT_EQ(rows[0].kind, "mv");
  EXPECT_EQ(rows[0].source, "MV盒");
  EXPECT_EQ(rows[0].site, "mvbox");
  EXPECT_EQ(rows[1].title, "晴天");
  EXPECT_EQ(rows[1].kind, "live");
  EXPECT_EQ(rows[1].source, "现场");
  // A hit whose markers are missing is there all the same, its fields empty
  // but for what the filters add.
  EXPECT_EQ(rows[2].title, "");
  EXPECT_EQ(rows[2].pageAddress, "http:");
  const PageReport report = reportPage(d, page);
  EXPECT_EQ(report.emptyTitles, 1u);
  EXPECT_EQ(report.emptyDetails, 2u);
  EXPECT_FALSE(readFirstPage(d, page).noResult);
  EXPECT_TRUE(readFirstPage(d, "<p>没有找到</p>").noResult);
  EXPECT_EQ(readFirstPage(d, page).announced, -1);
  EXPECT_FALSE(readFirstPage(d, page).pages.has_value());
}

TEST(SiteDefinition, JsonAndXPathRulesReadValuesMembersAndChains) {
  const auto rule = [](const std::string& yaml) {
    const std::string file = replaced(kGood, "  title: {pattern: 'class=\"t\"[^>]*>([^<]*)</a>', filters: [unescape, trim, {replace: ['/', '.']}]}",
                                      "  title: " + yaml);
    const auto read = readSiteDefinition(file, "t.yml");
    EXPECT_TRUE(std::holds_alternative<SiteDefinition>(read)) << std::get<DefinitionProblem>(read).text(true);
    return std::holds_alternative<SiteDefinition>(read) ? std::get<SiteDefinition>(read).title : TextRule{};
  };
  const std::string answer =
      R"({"a": {"b/c": [10, 2.5, true, null, "x", {"k": 1}], "m~n": "tilde", "": "empty", "big": 18446744073709551615}})";
  const struct {
    const char* rule;
    const char* text;
    const char* taken;
  } cases[] = {
      {"{json: /a/b~1c/0}", "", "10"},
      {"{json: /a/b~1c/1}", "", "2.5"},
      {"{json: /a/b~1c/2}", "", "true"},
      {"{json: /a/b~1c/3}", "", ""},  // null reads nothing
      {"{json: /a/b~1c/5}", "", R"({"k":1})"},
      {"{json: /a/b~1c/6}", "", ""},   // past the end
      {"{json: /a/b~1c/01}", "", ""},  // not an index
      {"{json: /a/m~0n}", "", "tilde"},
      {"{json: /a/}", "", "empty"},
      {"{json: /a/big}", "", "18446744073709551615"},
      {"{json: /a/none/deeper}", "", ""},
      {"{json: /a/m~0n, filters: [{prefix: 'x-'}]}", "", "x-tilde"},
      // An element's text, an attribute, an expression's own string.
      {"{xpath: '//p[2]'}", "<div><p>one</p><p>t<b>w</b>o</p>", "two"},
      {"{xpath: '//a/@href'}", "<a href='/v/1?x=1&amp;y=2'>", "/v/1?x=1&y=2"},
      {"{xpath: 'count(//p)'}", "<p>1<p>2<p>3", "3"},
      {"{xpath: '//none'}", "<p>1", ""},
      // A chain: the script's text, then the JSON in it, then a pattern.
      {"[{xpath: '//script[@id=\"p\"]'}, {json: /src}, {pattern: 'v=(\\d+)'}]",
       "<script>x</script><script id=p>{\"src\": \"/play?v=42\"}</script>", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(applyRule(rule(c.rule), std::string(*c.text ? c.text : answer.c_str())), c.taken);
  }
  // Text that is no JSON, or too deep to be an answer, reads nothing.
  EXPECT_EQ(applyRule(rule("{json: /a}"), "{\"a\": 1"), "");
  EXPECT_EQ(applyRule(rule("{json: /a}"), "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}"), "");
}

TEST(SiteDefinition, AHitsKindComesFromTheHitItsPageOrItsAddressNeverFromItsLabel) {
  const SiteDefinition d = good();
  const struct {
    const char* kind;
    const char* page;
    const char* source;
    const char* expected;
  } cases[] = {
      {"live", "http://mvbox.example/v/1", "MV盒", "live"},     // named by the hit
      {"", "http://mvbox.example/live/3", "MV盒", "live"},     // its page meets the condition
      {"", "http://www.mvbox.example/v/9.html", "现场", "mv"},  // a pasted address's kind; the label counts for nothing
      {"gone", "http://elsewhere.example/x", "", "mv"},       // a kind the file no longer has: the catch-all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ResultRow hit;
    hit.kind = c.kind;
    hit.pageAddress = c.page;
    hit.source = c.source;
    const SiteKind* kind = kindOf(d, hit);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->id, c.expected);
  }
  const auto pasted = hitOfAddress(d, "http://WWW.mvbox.example/v/77.html");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->title, "77");
  EXPECT_EQ(pasted->kind, "mv");
  EXPECT_FALSE(hitOfAddress(d, "http://mvbox.example/v/"));
  EXPECT_FALSE(hitOfAddress(d, "http://notmvbox.example/v/1"));
}

TEST(SiteRegistry, UsersDefinitionsAddAndReplaceAndABrokenOneLeavesTheOthers) {
  const fs::path root = fs::temp_directory_path() / ("zumelo-sites-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path user = root / "user";
  fs::create_directories(user);
  const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
  write(user / "mv.yml", kGood);
  write(user / "iqiyi.yml", replaced(replaced(kGood, "id: mvbox", "id: iqiyi"), "order: 30", "order: 5"));
  write(user / "broken.yml", replaced(kGood, "id: mvbox", "id: Bad Id"));
  write(user / "notes.txt", "not a definition");
  fs::create_directory(user / "dir.yml");  // not a file: said, not read
  const SiteRegistry sites = loadSites({std::string(test::paths::sitesSource), user.string(), (root / "none").string()});
  ASSERT_EQ(sites.ids(), (std::vector<std::string>{"iqiyi", "yinyuetai", "mvbox"}));
  EXPECT_EQ(sites.find("iqiyi")->origin(), (user / "iqiyi.yml").string());
  EXPECT_EQ(sites.find("iqiyi")->name(), "MV盒");
  EXPECT_EQ(sites.find("yinyuetai")->origin(), std::string(test::paths::sitesSource) + "/yinyuetai.yml");
  ASSERT_EQ(sites.problems().size(), 2u);
  EXPECT_EQ(sites.problems()[0].text(true).rfind((user / "broken.yml").string() + ":1:5: id must be", 0), 0u);
  EXPECT_EQ(sites.problems()[1].path, (user / "dir.yml").string());
  fs::remove_all(root);
}

}  // namespace
}  // namespace zumelo
