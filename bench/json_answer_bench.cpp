// A JSON search answer of 2 000 hits read by a definition (the demo's
// fourth site: rows by pointer, seven fields each, addresses made
// absolute), beside nlohmann-json's parse of the same bytes alone, which
// the reading cannot do without. The goal: at most twice the parse.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "sites/site_definition.h"
#include "test_paths.h"

namespace {
using namespace zumelo;
using Json = nlohmann::json;

// Each hit carries ten fields, some nested (a tags array and a stats object), with a
// protocol-relative url and a root-relative cover. The whole answer is wrapped as code 0 with
// data.total and data.list.
std::string answer(int hits) {
  Json list = Json::array();
  for (int i = 0; i < hits; ++i) {
    const std::string id = std::to_string(100000 + i);
    list.push_back({{"id", 100000 + i},
                    {"title", "倔强 (Live) " + std::to_string(i)},
                    {"singer", "五月天"},
                    {"url", "//www.yueku.example/video/" + id},
                    {"cover", "/covers/" + id + ".jpg"},
                    {"duration", "04:20"},
                    {"album", "五月天 精选 2004"},
                    {"year", 2004},
                    {"tags", {"摇滚", "现场"}},
                    {"stats", {{"plays", 123456 + i}, {"likes", 789}}}});
  }
  return Json{{"code", 0}, {"data", {{"total", hits}, {"list", list}}}}.dump();
}

const SiteDefinition& yueku() {
  // The definition is read once per process. If reading does not yield a SiteDefinition, std::get
  // throws std::bad_variant_access.
  static const SiteDefinition d = [] {
    std::ifstream in(std::string(test::paths::demoSites) + "/yueku.yml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::get<SiteDefinition>(readSiteDefinition(text, "yueku.yml"));
  }();
  return d;
}

void JsonParseAlone(benchmark::State& state) {
  // The answer is built outside the timed loop, so only the parse is measured.
  const std::string page = answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json parsed = Json::parse(page);
    // The parsed value goes to DoNotOptimize so that the parse cannot be dropped as unused.
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void JsonAnswerReadByDefinition(benchmark::State& state) {
  const std::string page = answer(static_cast<int>(state.range(0)));
  const SiteDefinition& d = yueku();
  std::size_t hits = 0;
  for (auto _ : state) {
    const SearchPage read = readSearchPage(d, page, "http://api.yueku.example/search?kw=x&offset=0&limit=8");
    hits = read.rows.size();
    benchmark::DoNotOptimize(read);
  }
  // Only the last iteration's row count is checked: with Arg 2000, anything other than 2000 rows
  // marks the run as an error instead of reporting its time.
  if (hits != static_cast<std::size_t>(state.range(0))) state.SkipWithError("not every hit was read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Both run on the same 2000-hit answer in milliseconds, and bytes processed gives each a
// throughput, so the two can be set side by side.
BENCHMARK(JsonParseAlone)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonAnswerReadByDefinition)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
