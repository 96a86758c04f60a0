// Downloads one address into a file with the program's transfer and prints
// the time, the throughput and the peak memory of this process:
//   zumelo_download_bench URL OUTFILE [--plain]
// By default the transfer runs as the download worker runs it, asked now and
// then whether the user stopped it; --plain leaves that out, to show what
// the ability to stop costs.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "net/transfer.h"
#include "platform/files.h"

int main(int argc, char* argv[]) {
  if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "--plain") == 0)) {
    std::fprintf(stderr, "usage: zumelo_download_bench URL OUTFILE [--plain]\n");
    return 2;
  }
  std::atomic<bool> cancelled{false};
  zumelo::TransferOptions options;
  if (argc == 3) options.stop = [&cancelled] { return cancelled.load(); };
  const auto start = std::chrono::steady_clock::now();
  const bool ok = zumelo::downloadToFile(argv[1], argv[2], options).result == zumelo::TransferResult::complete;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mb = static_cast<double>(zumelo::fileSize(argv[2])) / 1048576;
  std::printf("%s %.1f MB in %.3f s = %.1f MB/s, peak RSS %.1f MB\n", ok ? "ok" : "FAILED", mb, seconds, mb / seconds,
              static_cast<double>(usage.ru_maxrss) / 1024);
  return ok ? 0 : 1;
}
