// Search latency: from the session's search command to its ending event for a
// five-page YinYueTai search against the fake sites, beside the same six page
// fetches made one after another with plain libcurl. Server delay per page:
// 0 ms and 100 ms. The worker looks for its first page with the production
// interval of one second, so any polling delay would show.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>

#include "app/session.h"
#include "fake_sites.h"
#include "net/curl_handle.h"
#include "sites/yinyuetai.h"

namespace {
using namespace zumelo;

// Wakes the benchmark the moment a search ends.
class Ending : public SessionListener {
 public:
  void hitsAdded(JobId, std::size_t, std::span<const ResultRow> hits) override {
    std::lock_guard lock(m_);
    hits_ += hits.size();
  }
  void searchEnded(JobId, const SearchEnd&) override {
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(m_);
    done_ = false;
    hits_ = 0;
  }
  std::size_t wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return done_; });
    return hits_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::size_t hits_ = 0;
};

struct Sites {
  fake::FakeSites sites;
  Sites() {
    std::vector<fake::Hit> hits;
    for (int i = 0; i < 50; ++i) hits.push_back({"Song " + std::to_string(i), "Singer", std::to_string(5000 + i)});
    sites.setYinyuetaiHits("k", hits, 10);  // five pages
    sites.start();
    setConnectTo(sites.connectTo());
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

void BM_SearchCommandToCompletion(benchmark::State& state) {
  setDelay(static_cast<int>(state.range(0)));
  Ending ending;
  SessionOptions options;
  options.withDownloads = false;
  options.settings = Settings{};
  Session session(options, {&ending});
  std::size_t hits = 0;
  for (auto _ : state) {
    ending.reset();
    session.search("yinyuetai", "k");
    hits = ending.wait();
  }
  if (hits != 50) state.SkipWithError("the search did not list 50 hits");
}

void BM_SequentialCurlFetches(benchmark::State& state) {
  setDelay(static_cast<int>(state.range(0)));
  ensureCurlReady();
  std::vector<std::string> urls = {yinyuetaiFirstPageAddress("k")};
  for (int n = 1; n <= 5; ++n) urls.push_back(yinyuetaiResultPageAddress("k", n));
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
BENCHMARK(BM_SequentialCurlFetches)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
