#pragma once
// A forward HTTP proxy on loopback that records the request line of every
// request it is given and passes the request on to one upstream server (the
// fake sites, which tell the sites apart by the Host header). Each request
// gets a connection of its own upstream and the answer is passed back until
// the upstream closes. Stops (and joins every thread) when it goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_front.h"

namespace zumelo::test {

class RecordingProxy {
 public:
  explicit RecordingProxy(int upstreamPort) : upstream_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~RecordingProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
    ::close(listener_);
  }
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "GET http://host/path HTTP/1.1", in the order the requests came.
  std::vector<std::string> requestLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // True when a request line holds `part`.
  bool saw(const std::string& part) const {
    for (const std::string& l : requestLines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  void acceptLoop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      open_.push_back(client);
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return finish(client, -1);
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = head.find("\r\n\r\n") + 4;
    const std::string rest = head.substr(end);
    head.resize(end);
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    // "GET http://host/path HTTP/1.1" becomes "GET /path HTTP/1.1"; the
    // connection closes after the answer.
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.rfind(' '));
    const std::size_t scheme = target.find("://");
    if (target.rfind("http://", 0) == 0) {
      const std::size_t path = target.find('/', scheme + 3);
      target = path == std::string::npos ? "/" : target.substr(path);
    }
    std::string out = line.substr(0, line.find(' ')) + " " + target + line.substr(line.rfind(' ')) + "\r\n";
    std::size_t at = head.find("\r\n") + 2;
    while (at + 2 < head.size()) {
      const std::size_t next = head.find("\r\n", at);
      const std::string header = head.substr(at, next - at);
      at = next + 2;
      if (header.rfind("Proxy-Connection:", 0) == 0 || header.rfind("Connection:", 0) == 0) continue;
      out += header + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + rest;
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(upstream_));
    {
      std::lock_guard lock(mutex_);
      open_.push_back(up);
    }
    if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !fake::sendAll(up, out.data(), out.size())) {
      return finish(client, up);
    }
    for (;;) {
      const ssize_t n = ::recv(up, buffer, sizeof buffer, 0);
      if (n <= 0 || !fake::sendAll(client, buffer, static_cast<std::size_t>(n))) break;
    }
    finish(client, up);
  }

  void finish(int client, int up) {
    std::lock_guard lock(mutex_);
    for (const int fd : {client, up}) {
      if (fd < 0) continue;
      std::erase(open_, fd);
      ::close(fd);
    }
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<int> open_;  // sockets in use, shut down when the proxy stops
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace zumelo::test
