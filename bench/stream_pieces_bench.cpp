// A stream of many fragments through the fetching engine: a media playlist
// of N fragments (each a byte range of one file, as a site's single-file
// HLS has them) served on 127.0.0.1, read into a plan and fetched into a
// folder over the connections. Prints, per N, the time, the peak memory of
// this process (the served file's bytes too) and what each fragment adds
// to it beside the served file: the memory grows with the playlist (its
// plan), never with the bytes fetched.
//   zumelo_stream_pieces_bench [N...] (default: 1000 10000 100000)
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "streams/hls_playlist.h"
#include "streams/stream_fetch.h"

namespace {

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
  if (counts.empty()) counts = {1000, 10000, 100000};
  constexpr long kPiece = 376;  // two transport stream packets
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  std::string body;
  std::string playlist;
  server.Get("/media.ts", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Accept-Ranges", "bytes");
    // Only the range asked for is copied out.
    res.set_content_provider(body.size(), "video/mp2t", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      return sink.write(body.data() + offset, length);
    });
  });
  server.Get("/index.m3u8", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(playlist, "application/vnd.apple.mpegurl");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "zumelo-stream-pieces-bench";
  std::printf("| fragments | seconds | peak MB | KB / fragment, less the served file |\n|---|---|---|---|\n");
  const long before = peakKb();
  for (const long n : counts) {
    body.assign(static_cast<std::size_t>(n * kPiece), 'G');
    playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-VERSION:4\n";
    for (long i = 0; i < n; ++i)
      playlist += "#EXTINF:0.04,\n#EXT-X-BYTERANGE:" + std::to_string(kPiece) + "@" + std::to_string(i * kPiece) +
                  "\nmedia.ts\n";
    playlist += "#EXT-X-ENDLIST\n";
    std::filesystem::remove_all(scratch);
    const auto start = std::chrono::steady_clock::now();
    std::string address = base + "/index.m3u8";
    std::string text;
    zumelo::StreamFetchOptions options;
    options.connections = 8;
    if (zumelo::fetchStreamText(address, text, 64u << 20, options).result != zumelo::TransferResult::complete) return 1;
    zumelo::StreamPlan plan;
    if (zumelo::readHlsMedia(text, address, plan) != zumelo::StreamProblem::none) return 1;
    text.clear();
    text.shrink_to_fit();
    const auto got = zumelo::fetchStream(plan, scratch.string(), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got.result != zumelo::TransferResult::complete || got.bytes != n * kPiece) {
      std::fprintf(stderr, "the stream of %ld fragments did not arrive whole\n", n);
      return 1;
    }
    const long peak = peakKb();
    std::printf("| %ld | %.2f | %.1f | %.3f |\n", n, seconds, static_cast<double>(peak) / 1024,
                (static_cast<double>(peak - before) - static_cast<double>(body.size()) / 1024) / static_cast<double>(n));
    std::fflush(stdout);
  }
  std::filesystem::remove_all(scratch);
  server.stop();
  serving.join();
  return 0;
}
