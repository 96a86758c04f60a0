// Downloads one address into a file with the program's transfer and prints
// the time, the throughput and the peak memory of this process:
//   zumelo_download_bench URL OUTFILE [--plain] [--connections N]
// By default the transfer runs as the download worker runs it, asked now and
// then whether the user stopped it; --plain leaves that out, to show what
// the ability to stop costs. --connections allows segments over up to N
// connections (default 1).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/transfer.h"
#include "platform/files.h"

int main(int argc, char* argv[]) {
  bool plain = false;
  int connections = 1;
  bool wrong = argc < 3;
  for (int i = 3; i < argc && !wrong; ++i) {
    if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[i], "--connections") == 0 && i + 1 < argc) {
      connections = std::atoi(argv[++i]);
      wrong = connections < 1 || connections > 16;
    } else {
      wrong = true;
    }
  }
  if (wrong) {
    std::fprintf(stderr, "usage: zumelo_download_bench URL OUTFILE [--plain] [--connections N]\n");
    return 2;
  }
  std::atomic<bool> cancelled{false};
  zumelo::TransferOptions options;
  options.connections = connections;
  if (!plain) options.stop = [&cancelled] { return cancelled.load(); };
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
