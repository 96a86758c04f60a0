#pragma once
// Unix stream sockets between the program's own processes on one account:
// a listening socket at a path, connections to it, and lines over them.
#include <string>
#include <string_view>

namespace zumelo {

// Why a socket's place is not trusted: whoever can write its folder can
// put a socket of their own there and answer in this user's name.
enum class SocketDistrust {
  none,
  unsafeFolder,  // the socket's folder, or the one above it, is another user's or writable by others
  link,          // a link stands where the socket belongs
  notSocket,     // a file of another kind stands there
  otherUser,     // the process listening there runs under another user
  otherVersion,  // the program listening there speaks another version of the protocol
};
struct SocketRefusal {
  SocketDistrust why = SocketDistrust::none;
  std::string path;  // the folder or the socket concerned
  explicit operator bool() const { return why != SocketDistrust::none; }
};

// Listens at `path` (native). A socket file left there by a program that
// is gone is replaced: the caller holds the lock that says nobody else
// serves this path. The folder is created (0700) where missing; the socket
// is the user's alone (0600). -1 on failure, and never in a folder that
// connectLocal would not trust.
int listenLocal(const std::string& path);
// Connects to the socket at `path`; -1 when nobody listens there, or when
// the place or the listener cannot be trusted (checked before a byte is
// sent: both folders this user's and writable by nobody else, a socket
// there, and the peer running as this user); then `refused` says why.
int connectLocal(const std::string& path, SocketRefusal* refused = nullptr);
// The peer of a connection runs under this process's user.
bool peerIsSameUser(int fd);
// Writes all of `data` (never raising SIGPIPE); false once the peer is gone.
bool sendAllLocal(int fd, std::string_view data);

// Reads lines ending in '\n' from a connection; blocks until one is whole.
// A line longer than `maxLine` bytes ends the reading (tooLong()), so a
// peer that never sends a newline cannot make the reader's memory grow.
class LineReader {
 public:
  explicit LineReader(int fd, std::size_t maxLine = 1024 * 1024) : fd_(fd), maxLine_(maxLine) {}
  // The next line without its '\n'; false at the end of the connection
  // (or once it is shut down from another thread), or at a line too long.
  bool next(std::string& line);
  bool tooLong() const { return tooLong_; }

 private:
  int fd_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // the bytes of buffer_ known to hold no newline
  bool tooLong_ = false;
};

}  // namespace zumelo
