/*
 * Runs a loopback TCP relay. start binds the listening socket and runs acceptLoop on its own
 * thread, which gives each accepted client a thread running serve. serve reads the request head,
 * records it, and then either sends the raw answer and closes, or forwards the head and any body
 * bytes already read to the backend port and copies bytes both ways. openFds_, guarded by mutex_,
 * lists every socket in use, so stop can shut them all down and unblock every thread before
 * joining it.
 */
#include "raw_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zumelo::fake {
namespace {

// A head that reaches this size without a blank line ends the connection unanswered.
constexpr std::size_t kMaxHead = 64 * 1024;

// Splits on CRLF, takes the first line as the request line and stops at the first empty line. A
// value loses leading spaces only, and a line without a colon becomes a name with an empty value.
// Example: "Host:  a.example:80" gives "Host" and "a.example:80".
RawHead parseHead(const std::string& head) {
  RawHead h;
  std::size_t start = 0;
  bool first = true;
  while (start < head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(start, end - start);
    start = end + 2;
    if (line.empty()) break;
    if (first) {
      h.requestLine = line;
      first = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    // A value made only of spaces gives npos here, and the erase empties it.
    value.erase(0, value.find_first_not_of(' '));
    h.headers.emplace_back(line.substr(0, colon), value);
  }
  return h;
}

// The target with every "?" after the first escaped, so the backend accepts it.
std::string backendTarget(const std::string& target) {
  std::string out;
  bool seen = false;
  for (char c : target) {
    if (c == '?') {
      out += seen ? "%3F" : "?";
      seen = true;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool sendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // send may write fewer bytes than asked, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE.
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

RawFront::RawFront(Recorder recorder, RawAnswer rawAnswer)
    : recorder_(std::move(recorder)), rawAnswer_(std::move(rawAnswer)) {}

RawFront::~RawFront() { stop(); }

int RawFront::start(int port, int backendPort) {
  backendPort_ = backendPort;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return -1;
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  // Reads back the port the kernel chose when `port` was 0.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return ntohs(addr.sin_port);
}

void RawFront::stop() {
  // The exchange makes a second call, such as the destructor's after an explicit stop, return at
  // once.
  if (stopping_.exchange(true)) return;
  // Shutdown wakes the accept blocked in acceptLoop; the socket is closed only after the join, so
  // its number cannot be reused while accept still holds it.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    // Shutting down each open socket makes a blocked recv in a serve thread return.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  // Joined outside the lock, because each thread's finish takes mutex_.
  for (Connection& c : connections) c.thread.join();
}

void RawFront::acceptLoop() {
  while (!stopping_) {
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    std::vector<Connection> finished;
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock, so a client accepted while stop runs is not added after stop has
      // taken the list.
      if (stopping_) {
        ::close(client);
        return;
      }
      auto isDone = [](const Connection& c) { return c.done->load(); };
      for (Connection& c : connections_) {
        // Moved-from threads are no longer joinable, which the remove_if below uses to drop them;
        // they are joined outside the lock.
        if (isDone(c)) finished.push_back(std::move(c));
      }
      connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                        [](const Connection& c) { return !c.thread.joinable(); }),
                         connections_.end());
      // Registered before the thread starts, so stop can always reach this socket.
      openFds_.push_back(client);
      auto done = std::make_shared<std::atomic<bool>>(false);
      connections_.push_back(Connection{std::thread([this, client, done] {
                                          serve(client);
                                          *done = true;
                                        }),
                                        done});
    }
    for (Connection& c : finished) c.thread.join();
  }
}

void RawFront::serve(int client) {
  int backend = -1;
  // Closes both sockets and removes them from openFds_ under mutex_, so stop never shuts down a
  // number that was already closed.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    ::close(client);
    if (backend >= 0) ::close(backend);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), client), openFds_.end());
    if (backend >= 0) openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), backend), openFds_.end());
  };

  // Read the request head.
  std::string data;
  char buffer[16 * 1024];
  std::size_t headEnd = std::string::npos;
  // Bytes after the head may arrive in the same reads; they stay in data and are forwarded below.
  while (headEnd == std::string::npos && data.size() < kMaxHead) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return finish();
    data.append(buffer, static_cast<std::size_t>(n));
    headEnd = data.find("\r\n\r\n");
  }
  if (headEnd == std::string::npos) return finish();
  // Keeps the last header's CRLF so every header line ends in one.
  const RawHead head = parseHead(data.substr(0, headEnd + 2));
  recorder_(head);

  const std::string raw = rawAnswer_(head);
  // A non-empty answer is sent without contacting the backend, then the connection closes.
  if (!raw.empty()) {
    sendAll(client, raw.data(), raw.size());
    return finish();
  }

  // Relay: the request line with a target the backend accepts, the headers
  // with "Connection: close" and the original target, then both directions.
  const std::size_t sp1 = head.requestLine.find(' ');
  const std::size_t sp2 = head.requestLine.rfind(' ');
  // The target lies between the first and the last space; a line with a single space gives sp2 ==
  // sp1 and is dropped.
  if (sp1 == std::string::npos || sp2 <= sp1) return finish();
  const std::string target = head.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string forwarded =
      head.requestLine.substr(0, sp1 + 1) + backendTarget(target) + head.requestLine.substr(sp2) + "\r\n";
  for (const auto& [name, value] : head.headers) {
    // The client's own Connection header, in any case, is replaced by close, so the backend ends
    // after one response and that ends the relay.
    if (strcasecmp(name.c_str(), "Connection") != 0) forwarded += name + ": " + value + "\r\n";
  }
  forwarded += "Connection: close\r\nX-Raw-Target: " + target + "\r\n\r\n";
  forwarded += data.substr(headEnd + 4);

  backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    std::lock_guard lock(mutex_);
    openFds_.push_back(backend);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(backendPort_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !sendAll(backend, forwarded.data(), forwarded.size())) {
    return finish();
  }
  pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
  bool clientOpen = true;
  while (!stopping_) {
    // Once the client has finished sending, its events are cleared so poll stops reporting it, but
    // the backend's answer is still relayed.
    fds[0].events = clientOpen ? POLLIN : 0;
    // The 200 ms timeout lets the loop notice stopping_ even when both sides are quiet.
    if (::poll(fds, 2, 200) < 0) break;
    if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        clientOpen = false;
        ::shutdown(backend, SHUT_WR);
      } else if (!sendAll(backend, buffer, static_cast<std::size_t>(n))) {
        break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(backend, buffer, sizeof buffer, 0);
      // The backend closing its side, as Connection: close makes it do after its answer, ends the
      // relay.
      if (n <= 0 || !sendAll(client, buffer, static_cast<std::size_t>(n))) break;
    }
  }
  finish();
}

}  // namespace zumelo::fake
