// Cutting hits out of result pages: the program's parse of a normal page and
// of hostile pages, beside a plain memmem pass over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "core/search/search_job.h"
#include "pages.h"
#include "sites/site_definition.h"
#include "test_paths.h"
#include "text/codepage.h"
#include "text/text_extract.h"

namespace {
using namespace zumelo;

// A YinYueTai result page of `hits` hits, in GBK as the worker sees it.
std::string resultPage(int hits) {
  std::vector<fake::Hit> list;
  for (int i = 0; i < hits; ++i) {
    list.push_back({"晴天 &lt;Live&gt; " + std::to_string(i), "周杰伦", std::to_string(100000 + i)});
  }
  return fake::yinyuetaiResultPage(list, hits, 1);
}

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

const std::string& itemRight() {
  static const std::string marker = "上传时间";
  return marker;
}

// The shipped definition of the site whose pages these are.
const SiteDefinition& yinyuetai() {
  static const SiteDefinition d = [] {
    std::ifstream in(std::string(test::paths::sitesSource) + "/yinyuetai.yml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::get<SiteDefinition>(readSiteDefinition(text, "yinyuetai.yml"));
  }();
  return d;
}

// What the worker does with one page: the definition read it.
std::size_t parsePage(const std::string& page) {
  std::size_t bytes = 0;
  for (const ResultRow& r : readRows(yinyuetai(), page)) bytes += r.title.size() + r.detail.size() + r.pageAddress.size();
  return bytes;
}

// The same reading written out in code, as the program had it before its
// sites became data: what reading by definition costs beside it.
std::size_t parsePageInCode(const std::string& page) {
  std::vector<std::string_view> items;
  std::vector<std::string> storage;
  extractAllViews(page, "<li id=", itemRight(), items, storage);
  std::size_t bytes = 0;
  for (const std::string_view item : items) {
    bytes += replacePairs(textBetween(item, "title mv_title\" title=\"", "\">"),
                          {{"&lt;", "《"}, {"&gt;", "》"}, {"\\", "."}, {"/", "."}})
                 .size();
    bytes += textBetween(item, "class=\"c3\" title=\"", "\"").size();
    bytes += ("http://v.yinyuetai.com/video/" + textBetween(item, "parent_per_", "\"")).size();
  }
  return bytes;
}

// The first step alone: cutting the items out of the page.
std::size_t extractItems(const std::string& page) {
  std::vector<std::string> items;
  return extractAll(page, "<li id=", itemRight(), items);
}

std::size_t memmemPass(const std::string& page) {
  std::size_t count = 0;
  const char* p = page.data();
  const char* end = page.data() + page.size();
  while (const void* hit = memmem(p, static_cast<std::size_t>(end - p), "<li id=", 7)) {
    ++count;
    p = static_cast<const char*>(hit) + 7;
  }
  return count;
}

void pageBench(benchmark::State& state, const std::string& page, std::size_t (*pass)(const std::string&)) {
  for (auto _ : state) benchmark::DoNotOptimize(pass(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}

void BM_ParseResultPage(benchmark::State& state) {
  static const std::string page = resultPage(2000);
  pageBench(state, page, parsePage);
}
void BM_ParseResultPageInCode(benchmark::State& state) {
  static const std::string page = resultPage(2000);
  pageBench(state, page, parsePageInCode);
}
void BM_ExtractItemsOnly(benchmark::State& state) {
  static const std::string page = resultPage(2000);
  pageBench(state, page, extractItems);
}
void BM_MemmemResultPage(benchmark::State& state) {
  static const std::string page = resultPage(2000);
  pageBench(state, page, memmemPass);
}

// 100 000 left markers and no right marker, and ten times as many.
void BM_ParseLeftMarkersOnly(benchmark::State& state) {
  const std::string page = repeated("<li id=", static_cast<std::size_t>(state.range(0)) * 7);
  pageBench(state, page, parsePage);
}
void BM_MemmemLeftMarkersOnly(benchmark::State& state) {
  const std::string page = repeated("<li id=", static_cast<std::size_t>(state.range(0)) * 7);
  pageBench(state, page, memmemPass);
}

// Long pages of Chinese text: 5 MB and 50 MB.
void BM_ParseChineseText(benchmark::State& state) {
  const std::string page =
      repeated("周杰伦的晴天和七里香都是好歌。", static_cast<std::size_t>(state.range(0)));
  pageBench(state, page, parsePage);
}
void BM_MemmemChineseText(benchmark::State& state) {
  const std::string page =
      repeated("周杰伦的晴天和七里香都是好歌。", static_cast<std::size_t>(state.range(0)));
  pageBench(state, page, memmemPass);
}

// A marker with a pattern-special character goes to the regular-expression
// engine: still linear on a hostile page.
void BM_PatternLeftMarkersOnly(benchmark::State& state) {
  const std::string page = repeated("<li id=", static_cast<std::size_t>(state.range(0)) * 7);
  for (auto _ : state) {
    std::vector<std::string> items;
    benchmark::DoNotOptimize(extractAll(page, "<li.id=", itemRight(), items));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

BENCHMARK(BM_ParseResultPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseResultPageInCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractItemsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemResultPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseLeftMarkersOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemmemLeftMarkersOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternLeftMarkersOnly)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseChineseText)->Arg(5 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemChineseText)->Arg(5 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
