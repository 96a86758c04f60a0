// Fills a download history with finished downloads, as years of use leave
// it: `zumelo_history_fill DB COUNT` (the database is created where missing).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/history/download_store.h"

int main(int argc, char** argv) {
  using namespace zumelo;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DB COUNT\n", argv[0]);
    return 2;
  }
  DownloadStore store(argv[1]);
  if (!store.ok()) return 1;
  // A COUNT that is not a number reads as 0, so the loop never runs, nothing is written and the
  // exit status is still 0.
  const long count = std::strtol(argv[2], nullptr, 10);
  // Numbering continues one past the store's last id: after ids 1 to 5, COUNT 3 writes ids 6, 7
  // and 8.
  std::int64_t id = store.lastId();
  std::vector<DownloadStore::Change> batch;
  for (long i = 0; i < count; ++i) {
    DownloadRecord r;
    r.id = ++id;
    r.address = "http://v.example.com/files/" + std::to_string(r.id) + ".mp4";
    r.folder = "/home/user/Videos/";
    r.fileName = "A song of " + std::to_string(r.id) + ".mp4";
    r.savedPath = r.folder + r.fileName;
    r.phase = JobPhase::finished;
    // Sizes differ per row and match a whole file, e.g. id 6 gives 10000006 for both.
    r.total = r.bytes = 10'000'000 + r.id;
    r.validator = "\"etag-" + std::to_string(r.id) + "\"";
    r.site = "yinyuetai";
    r.page = "http://v.yinyuetai.com/video/" + std::to_string(r.id);
    r.addedMs = 1'700'000'000'000 + r.id;
    batch.push_back({r.id, r});
    // Rows go in batches of 1000, and the final partial batch is flushed too: COUNT 2500 makes
    // writes of 1000, 1000 and 500.
    if (batch.size() == 1000 || i + 1 == count) {
      if (!store.write(batch)) return 1;
      batch.clear();
    }
  }
  return 0;
}
