// Search latency: from the session's search command to its ending event for a
// five-page YinYueTai search against the fake sites, beside the same six page
// fetches made one after another with plain libcurl. Server delay per page:
// 0 ms and 100 ms. The worker looks for its first page with the production
// interval of one second, so any polling delay would show.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "core/session/session.h"
#include "fake_sites.h"
#include "net/curl_handle.h"
#include "search_ending.h"
#include "test_paths.h"

namespace {
using namespace zumelo;

struct Sites {
  fake::FakeSites sites;
  Sites() {
    std::vector<fake::Hit> hits;
    for (int i = 0; i < 50; ++i) hits.push_back({"Song " + std::to_string(i), "Singer", std::to_string(5000 + i)});
    sites.setYinyuetaiHits("k", hits, 10);  // five pages
    // Two more sites for the search of every site: 爱奇艺 and the demo's
    // third (its definition read from the demo's folder).
    std::vector<fake::Hit> iqiyi;
    for (int i = 0; i < 20; ++i) iqiyi.push_back({"Song " + std::to_string(i), "03:00", "http://www.iqiyi.com/v_1.html"});
    sites.setIqiyiHits("k", iqiyi);
    sites.setMvboxHits("k", std::vector<fake::Hit>(hits.begin(), hits.begin() + 30));
    sites.start();
    setConnectTo(sites.connectTo());
    ::setenv("ZUMELO_SITES_PATH", test::paths::demoSites, 1);
  }
};

Sites& sites() {
  static Sites s;
  return s;
}

void setDelay(int ms) {
  sites().sites.clearFaults();
  if (ms > 0) sites().sites.setFault("/mv", {.delayMs = ms});
}

// Searches `site` for "k" again and again with one session, each time to
// its end; `expected` is how many hits each search lists.
void searchBench(benchmark::State& state, const std::string& site, std::size_t expected) {
  bench::SearchEnding ending;
  SessionOptions options;
  options.withDownloads = false;
  options.settings = Settings{};
  Session session(options, {&ending});
  std::size_t hits = 0;
  for (auto _ : state) {
    ending.reset();
    session.search(site, "k");
    hits = ending.wait().first;
  }
  if (hits != expected) state.SkipWithError(("the search listed " + std::to_string(hits) + " hits").c_str());
}

void BM_SearchCommandToCompletion(benchmark::State& state) {
  setDelay(static_cast<int>(state.range(0)));
  searchBench(state, "yinyuetai", 50);
}

// Each site alone, and every site at once, each site's pages answered
// after its own delay (音悅台 20 ms a page over six requests, 爱奇艺
// 60 ms, the third site 150 ms): the search of every site should take
// the slowest site's time, not the sum.
void slowSites() {
  sites().sites.clearFaults();
  sites().sites.setFault("/mv", {.delayMs = 20});
  sites().sites.setFault("/so/q_", {.delayMs = 60});
  sites().sites.setFault("/s?q=", {.delayMs = 150});
}

void BM_SearchOneSite(benchmark::State& state) {
  const char* const ids[] = {"yinyuetai", "iqiyi", "mvbox"};
  const std::size_t counts[] = {50, 20, 30};
  slowSites();
  searchBench(state, ids[state.range(0)], counts[state.range(0)]);
}
void BM_SearchEverySite(benchmark::State& state) {
  slowSites();
  searchBench(state, kAllSites, 100);
}

// What reading the definitions adds to a start: the shipped ones, the
// demo's, and an empty user folder.
void BM_LoadSiteDefinitions(benchmark::State& state) {
  sites();
  std::size_t count = 0;
  for (auto _ : state) {
    const SiteRegistry registry = installedSites();
    count = registry.all().size();
  }
  if (count != 3) state.SkipWithError("not three sites");
}

void BM_SequentialCurlFetches(benchmark::State& state) {
  setDelay(static_cast<int>(state.range(0)));
  ensureCurlReady();
  std::vector<std::string> urls = {"http://so.yinyuetai.com/mv?keyword=k"};
  for (int n = 1; n <= 5; ++n) urls.push_back("http://so.yinyuetai.com/mv?page=" + std::to_string(n) + "&keyword=k");
  for (auto _ : state) {
    for (const std::string& url : urls) {
      CURL* curl = curl_easy_init();
      curl_slist* connect = curl_slist_append(nullptr, connectTo().c_str());
      curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect);
      std::string body;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(
          curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
            static_cast<std::string*>(u)->append(d, s * n);
            return s * n;
          });
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      curl_easy_perform(curl);
      curl_easy_cleanup(curl);
      curl_slist_free_all(connect);
      benchmark::DoNotOptimize(body);
    }
  }
}

BENCHMARK(BM_SearchCommandToCompletion)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SearchOneSite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SearchEverySite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LoadSiteDefinitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequentialCurlFetches)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
