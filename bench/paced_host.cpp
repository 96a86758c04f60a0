// A file host that keeps every answer to RATE bytes a second, from its first
// byte (nginx's limit_rate lets the first second's worth go at once, which
// for fragments of a stream is most of each): serves the files of FOLDER on
// 127.0.0.1, ranges too, prints "port N" once it listens, and stops after
// LIFETIME seconds or when its parent goes away.
//   zumelo_paced_host FOLDER RATE [LIFETIME]
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char* argv[]) {
  if (argc < 3 || std::atol(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: zumelo_paced_host FOLDER RATE [LIFETIME]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const double rate = std::atof(argv[2]);
  const long lifetime = argc > 3 ? std::atol(argv[3]) : 600;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.Get(R"(/([^/]+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::ifstream in(folder / name, std::ios::binary);
    if (name.find("..") != std::string::npos || !in) {
      res.status = 404;
      return;
    }
    auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const char* type = name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl"
                       : name.ends_with(".ts") ? "video/mp2t"
                                               : "application/octet-stream";
    // Each answer (its range, where one was asked) is paced on its own: the
    // bytes sent so far never run ahead of the rate since its first.
    res.set_header("Accept-Ranges", "bytes");
    auto start = std::make_shared<std::chrono::steady_clock::time_point>();
    auto sent = std::make_shared<std::size_t>(0);
    res.set_content_provider(body->size(), type,
                             [body, start, sent, rate](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (*sent == 0) *start = std::chrono::steady_clock::now();
                               const std::size_t piece = std::min<std::size_t>(length, 8192);
                               const auto due = *start + std::chrono::duration<double>((*sent + piece) / rate);
                               std::this_thread::sleep_until(due);
                               *sent += piece;
                               return sink.write(body->data() + offset, piece);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("port %d\n", port);
  std::fflush(stdout);
  const pid_t parent = getppid();
  std::thread serving([&] { server.listen_after_bind(); });
  for (long tenths = 0; tenths < lifetime * 10 && getppid() == parent; ++tenths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server.stop();
  serving.join();
  return 0;
}
