// The floor for one connection: one GET on a plain socket, the body read
// with read() into 1 MiB and written with write() to the file, nothing else
// (no parsing beyond the end of the header, no checks, no progress).
//   zumelo_bare_get PORT PATH OUTFILE
// Only for a server on 127.0.0.1 that answers 200 with the body until it
// closes the connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t w = ::write(fd, data, size);
    if (w <= 0) return false;
    data += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zumelo_bare_get PORT PATH OUTFILE\n");
    return 2;
  }
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    return 1;
  }
  const std::string request =
      std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (!writeAll(sock, request.data(), request.size())) return 1;
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror("open");
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  bool inBody = false;
  std::string head;
  for (;;) {
    const ssize_t n = ::read(sock, buffer.data(), buffer.size());
    if (n < 0) return 1;
    if (n == 0) break;
    if (inBody) {
      if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return 1;
      continue;
    }
    head.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) return 1;
    inBody = true;
    if (!writeAll(out, head.data() + end + 4, head.size() - end - 4)) return 1;
  }
  ::close(sock);
  return inBody && ::close(out) == 0 ? 0 : 1;
}
