// The demo sites: the fake video sites, parsing service and file host with
// sample content, on 127.0.0.1. Prints "port N" once it listens, then serves
// until it is told to stop (SIGINT, SIGTERM), its parent process goes away,
// or --lifetime seconds (default 8 hours) have passed. With --log every
// request is printed to standard error; --file NAME:SIZE adds a file of SIZE
// bytes at /files/NAME; --videos DIR serves the sample clips from DIR
// (default: the repository's data/demo-videos); --streams DIR serves the
// sample streams made from them (default: the build's demo-streams), the
// songs among them then given as streams; --drip MS:BYTES sends the
// files' bodies in pieces of BYTES with a pause of MS before each, as a
// slow connection would. --list-songs prints the sample songs (id, title,
// singer, tab-separated) and ends.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "build_paths.h"
#include "demo_content.h"
#include "fake_sites.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char* argv[]) {
  int port = 0;
  long lifetime = 8 * 3600;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--lifetime") == 0) lifetime = std::atol(argv[i + 1]);
  }
  std::vector<std::pair<std::string, long long>> files;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--file") != 0) continue;
    const std::string spec = argv[i + 1];  // NAME:SIZE
    const std::size_t colon = spec.rfind(':');
    if (colon != std::string::npos) files.emplace_back(spec.substr(0, colon), std::atoll(spec.c_str() + colon + 1));
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  const pid_t parent = getppid();

  std::string videos = ZUMELO_DEMO_VIDEOS;
  std::string streams = ZUMELO_DEMO_STREAMS;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list-songs") == 0) {
      for (const auto& song : zumelo::fake::demoSongs()) {
        std::printf("%s\t%s\t%s\n", song.id.c_str(), song.title.c_str(), song.singer.c_str());
      }
      return 0;
    }
    if (std::strcmp(argv[i], "--videos") == 0 && i + 1 < argc) videos = argv[i + 1];
    if (std::strcmp(argv[i], "--streams") == 0 && i + 1 < argc) streams = argv[i + 1];
  }
  zumelo::fake::FakeSites sites;
  zumelo::fake::loadDemoContent(sites);
  sites.useSampleVideos(videos);
  std::map<std::string, std::string> entries;
  for (const auto& stream : zumelo::fake::demoStreams()) {
    if (std::filesystem::exists(std::filesystem::path(streams) / stream.entry)) entries[stream.id] = stream.entry;
  }
  sites.useSampleStreams(streams, entries);
  for (const auto& [name, size] : files) sites.setFile(name, size);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--drip") != 0) continue;
    const std::string drip = argv[i + 1];  // MS:BYTES
    const std::size_t colon = drip.find(':');
    if (colon == std::string::npos) continue;
    sites.setFault("/files/", {.dripMs = std::atoi(drip.c_str()), .dripBytes = std::atoi(drip.c_str() + colon + 1)});
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0) {
      sites.setRequestLogger([](const zumelo::fake::RecordedRequest& r) {
        const std::string range = r.header("Range");
        std::fprintf(stderr, "%s %s %s%s%s\n", r.method.c_str(), r.host.c_str(), r.target.c_str(),
                     range.empty() ? "" : " ", range.c_str());
      });
    }
  }
  const int bound = sites.start(port);
  if (bound <= 0) {
    std::fprintf(stderr, "demo sites: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("port %d\n", bound);
  std::fflush(stdout);
  for (long tenths = 0; !g_stop && tenths < lifetime * 10 && getppid() == parent; ++tenths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sites.stop();
  return 0;
}
