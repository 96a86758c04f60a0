// The mark of hits already downloaded against a history of 100 000
// downloads: a 50-hit search (five pages) to its end, with the marks asked
// for each page of hits as it arrives and without them, in the same run;
// and the one question of the history for a page of 20 hits alone. Ten of
// the hits were downloaded (their files are there), so the question finds
// rows as well as misses.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/history/download_store.h"
#include "core/session/session.h"
#include "fake_sites.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "search_ending.h"

namespace {
using namespace zumelo;
namespace fs = std::filesystem;

constexpr int kHistory = 100000;

struct World {
  fs::path dir = fs::temp_directory_path() / ("zumelo-marks-bench-" + std::to_string(::getpid()));
  fake::FakeSites sites;
  std::unique_ptr<Session> session;
  std::vector<ResultRow> page;  // 20 hits as a search page holds them
  World() {
    fs::remove_all(dir);
    fs::create_directories(dir / "saved");
    std::vector<fake::Hit> hits;
    for (int i = 0; i < 50; ++i) hits.push_back({"Song " + std::to_string(i), "Singer", std::to_string(900000 + i)});
    sites.setYinyuetaiHits("k", hits, 10);
    sites.start();
    setConnectTo(sites.connectTo());
    // The history: years of downloads of other hits, and ten of these.
    {
      DownloadStore store((dir / "history.db").string());
      std::vector<DownloadStore::Change> batch;
      for (int id = 1; id <= kHistory; ++id) {
        DownloadRecord r;
        r.id = id;
        const bool ours = id > kHistory - 10;
        const int video = ours ? 900000 + (id - (kHistory - 10) - 1) * 2 : id;  // 900000, 900002, …, 900018
        r.address = "http://v.example.com/files/" + std::to_string(id) + ".mp4";
        r.folder = (dir / "saved").string() + "/";
        r.fileName = "song " + std::to_string(id) + ".mp4";
        r.savedPath = r.folder + r.fileName;
        r.phase = JobPhase::finished;
        r.site = "yinyuetai";
        r.page = "http://v.yinyuetai.com/video/" + std::to_string(video);
        if (ours) std::ofstream(r.savedPath) << "x";
        batch.push_back({r.id, r});
        if (batch.size() == 1000) {
          store.write(batch);
          batch.clear();
        }
      }
    }
    SessionOptions options;
    options.settings = Settings{};
    options.downloads.databasePath = (dir / "history.db").string();
    options.downloads.tempFolder = (dir / "cache").string() + "/";
    fs::create_directories(dir / "cache");
    session = std::make_unique<Session>(options, std::vector<SessionListener*>{});
    for (int i = 0; i < 20; ++i) {
      ResultRow r;
      r.pageAddress = "http://v.yinyuetai.com/video/" + std::to_string(900000 + i);
      page.push_back(r);
    }
  }
  ~World() { fs::remove_all(dir); }
};

World& world() {
  static World w;
  return w;
}

void searchWith(benchmark::State& state, bool marks) {
  World& w = world();
  Session* asked = w.session.get();
  // With `marks`, each page's marks are asked as it arrives, as the
  // window does (here on the listener's thread, the slowest way).
  bench::SearchEnding ending(marks ? bench::SearchEnding::PageCount([asked](std::span<const ResultRow> hits) {
    std::size_t found = 0;
    for (const std::string& f : asked->downloadedFiles({hits.begin(), hits.end()})) found += !f.empty();
    return found;
  })
                                   : bench::SearchEnding::PageCount());
  SessionOptions options;
  options.withDownloads = false;
  options.settings = Settings{};
  Session searching(options, {&ending});
  std::pair<std::size_t, std::size_t> got;
  for (auto _ : state) {
    ending.reset();
    searching.search("yinyuetai", "k");
    got = ending.wait();
  }
  if (got.first != 50) state.SkipWithError("not 50 hits");
  if (marks && got.second != 10) state.SkipWithError(("marked " + std::to_string(got.second)).c_str());
  state.counters["marked"] = static_cast<double>(got.second);
}

void BM_SearchWithoutMarks(benchmark::State& state) { searchWith(state, false); }
void BM_SearchWithMarks(benchmark::State& state) { searchWith(state, true); }

void BM_MarksOfOnePage(benchmark::State& state) {
  World& w = world();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& f : w.session->downloadedFiles(w.page)) found += !f.empty();
  }
  if (found != 10) state.SkipWithError(("marked " + std::to_string(found)).c_str());
}

}  // namespace

BENCHMARK(BM_SearchWithoutMarks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchWithMarks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MarksOfOnePage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
