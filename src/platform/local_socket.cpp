#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zumelo {
namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The socket's folder and the one above it are this user's own, and nobody
// else may write them (the folder itself, not a link to one). False with
// the folder in `refused` otherwise; true also when the folder is missing
// (nothing listens there).
bool foldersTrusted(const std::string& socketPath, SocketRefusal* refused) {
  const std::string folder = folderOf(socketPath);
  for (const std::string& f : {folderOf(folder), folder}) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      if (refused) *refused = {SocketDistrust::unsafeFolder, f};
      return false;
    }
  }
  return true;
}

}  // namespace

int listenLocal(const std::string& path) {
  sockaddr_un address{};
  if (!addressOf(path, address)) return -1;
  const std::string folder = folderOf(path);
  ::mkdir(folder.c_str(), 0700);
  if (!foldersTrusted(path, nullptr)) return -1;
  // Only a socket is replaced, never a file of another kind planted there.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const mode_t old = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  // A burst of clients waits in the backlog instead of being refused.
  if (!bound || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connectLocal(const std::string& path, SocketRefusal* refused) {
  if (refused) *refused = {};
  sockaddr_un address{};
  if (!addressOf(path, address) || !foldersTrusted(path, refused)) return -1;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISSOCK(st.st_mode)) {
    if (refused) *refused = {S_ISLNK(st.st_mode) ? SocketDistrust::link : SocketDistrust::notSocket, path};
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  if (!peerIsSameUser(fd)) {
    ::close(fd);
    if (refused) *refused = {SocketDistrust::otherUser, path};
    return -1;
  }
  return fd;
}

bool peerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool sendAllLocal(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LineReader::next(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n', scanned_);
    if (end != std::string::npos) {
      if (end > maxLine_) {
        tooLong_ = true;
        return false;
      }
      line.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      return true;
    }
    scanned_ = buffer_.size();
    // A line past the limit is not kept: the connection ends here.
    if (buffer_.size() > maxLine_) {
      tooLong_ = true;
      buffer_.clear();
      buffer_.shrink_to_fit();
      return false;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace zumelo
