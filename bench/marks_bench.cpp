// The mark of hits already downloaded against a history of 100 000
// downloads: a 50-hit search (five pages) to its end, with the marks asked
// for each page of hits as it arrives and without them, in the same run;
// and the one question of the history for a page of 20 hits alone. Ten of
// the hits were downloaded (their files are there), so the question finds
// rows as well as misses.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "core/history/download_store.h"
#include "core/session/session.h"
#include "fake_sites.h"
#include "net/curl_handle.h"
#include "platform/folders.h"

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

// Wakes the benchmark the moment a search ends; with `marks`, asks for
// each page's marks as it arrives, as the window does.
class Ending : public SessionListener {
 public:
  Ending(Session*& session, bool marks) : session_(session), marks_(marks) {}
  void hitsAdded(JobId, std::size_t, std::span<const ResultRow> hits) override {
    std::size_t found = 0;
    if (marks_) {
      for (const std::string& f : session_->downloadedFiles({hits.begin(), hits.end()})) found += !f.empty();
    }
    std::lock_guard lock(m_);
    hits_ += hits.size();
    marked_ += found;
  }
  void searchEnded(JobId, const SearchEnd&) override {
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(m_);
    done_ = false;
    hits_ = marked_ = 0;
  }
  std::pair<std::size_t, std::size_t> wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return done_; });
    return {hits_, marked_};
  }

 private:
  Session*& session_;
  bool marks_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::size_t hits_ = 0, marked_ = 0;
};

void searchWith(benchmark::State& state, bool marks) {
  World& w = world();
  Session* asked = w.session.get();
  Ending ending(asked, marks);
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
