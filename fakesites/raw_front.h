#pragma once
// The fake sites' front door: a small loopback TCP relay in front of the
// HTTP server.
//
// It exists for two reasons. Debian's cpp-httplib answers 400 to a request
// target with a second "?", which the parsing service must accept (page
// addresses go into its query unencoded); the relay hands such targets on
// with the later "?" escaped and the original in X-Raw-Target. And it records
// every request head exactly as it arrived, and can answer with raw bytes
// that no HTTP server library would produce (a reply cut inside its headers).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zumelo::fake {

// Sends all `n` bytes on the socket (no SIGPIPE); false when it closed or
// failed first.
bool sendAll(int fd, const char* data, std::size_t n);

struct RawHead {
  std::string requestLine;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
};

class RawFront {
 public:
  // Decides per request: the raw bytes to send back instead of relaying
  // (the connection is closed after them), or "" to relay.
  using RawAnswer = std::function<std::string(const RawHead&)>;
  using Recorder = std::function<void(const RawHead&)>;

  RawFront(Recorder recorder, RawAnswer rawAnswer);
  ~RawFront();

  // Listens on 127.0.0.1:port (0: a free port) and relays to backendPort.
  int start(int port, int backendPort);
  void stop();

 private:
  void acceptLoop();
  void serve(int client);

  Recorder recorder_;
  RawAnswer rawAnswer_;
  int listenFd_ = -1;
  int backendPort_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  // Connection threads with a flag each sets when it is done, so that
  // finished ones are joined as new connections come (a long demo session
  // does not pile them up).
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;
  std::vector<int> openFds_;
};

}  // namespace zumelo::fake
