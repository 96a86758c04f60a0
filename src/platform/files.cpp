#include "platform/files.h"

#include <fcntl.h>
#include <climits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "text/codepage.h"
#include "text/visible_text.h"

namespace zumelo {

std::string toNativePath(const std::string& path) { return path; }

namespace {

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character
// (a byte 10xxxxxx continues the one before it).
std::string cutText(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(0, at);
}

std::string trimSpaces(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ".mp4": a dot and one to eight ASCII letters or digits at the end.
std::size_t extensionStart(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot < 2 || name.size() - dot > 9) return name.size();
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return name.size();
  }
  return dot;
}

}  // namespace

std::string safeFileName(const std::string& title, const std::string& untitled) {
  // Controls (C0, DEL, C1) and bidirectional overrides become spaces: a
  // name shows what the file is.
  std::string name = replacedControls(title.substr(0, title.find('\0')), ' ');
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  const std::size_t extAt = extensionStart(name);
  const std::string extension = name.substr(extAt);
  std::string stem = trimSpaces(name.substr(0, extAt));
  stem = trimSpaces(stem.substr(std::min(stem.find_first_not_of('.'), stem.size())));
  if (stem.empty()) stem = untitled;
  stem = cutText(stem, kMaxFileNameBytes);
  // The file system counts bytes: the extension is kept whole.
  while (!stem.empty() && (stem + extension).size() > kMaxFileNameBytes) {
    stem = cutText(stem, stem.size() - 1);
  }
  stem = trimSpaces(stem);
  return (stem.empty() ? untitled : stem) + extension;
}

std::string movePartPath(const std::string& to, const std::string& tag) {
  const std::size_t slash = to.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return to.substr(0, nameAt) + "." + to.substr(nameAt) + ".part" + tag;
}

std::string movePartPath(const std::string& to, long pid) { return movePartPath(to, std::to_string(pid)); }

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool deleteFile(const std::string& path) { return ::unlink(toNativePath(path).c_str()) == 0; }

namespace {

// True for a plain file (not a link, not a folder) at a native path.
bool plainFileAt(const std::string& native) {
  struct stat st {};
  return ::lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies `src` into a new file `dst` and flushes it to the disk; nothing is
// left at `dst` when that fails (a full disk, for one). Neither end follows
// a link.
bool copyToNew(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  ::unlink(dst.c_str());  // a part file a killed program left
  // 0666 less the umask: the mode any new file of the user gets.
  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  ::close(in);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

bool crossesFileSystems(int error) { return error == EXDEV || error == EPERM || error == ENOTSUP; }

// Gives `from` the name `to` unless something is there already.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a hard link refuses an existing name
  // too; one without hard links (FAT) gets a look first.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP) return false;
  if (::access(to.c_str(), F_OK) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool moveFile(const std::string& from, const std::string& to, bool replace, const std::string& partTag,
              const RenameClaim& claim) {
  const std::string src = toNativePath(from);
  const std::string dst = toNativePath(to);
  if (dst.empty() || !plainFileAt(src)) return false;
  if (claim) claim(to, fileIdentity(from));
  if (replace ? ::rename(src.c_str(), dst.c_str()) == 0 : renameNoReplace(src, dst)) return true;
  if (!crossesFileSystems(errno)) return false;
  if (!replace && ::access(dst.c_str(), F_OK) == 0) return false;
  // Another file system: the copy goes in beside the target under a hidden
  // name and takes the target's name only once it is whole.
  const std::string part =
      toNativePath(partTag.empty() ? movePartPath(to, static_cast<long>(::getpid())) : movePartPath(to, partTag));
  if (!copyToNew(src, part)) return false;
  if (claim) {
    struct stat st {};
    if (::lstat(part.c_str(), &st) == 0) {
      claim(to, {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), st.st_size});
    }
  }
  if (replace ? ::rename(part.c_str(), dst.c_str()) != 0 : !renameNoReplace(part, dst)) {
    ::unlink(part.c_str());
    return false;
  }
  ::unlink(src.c_str());
  return true;
}

namespace {

// The process's umask, read without changing it (umask(2) would, for every
// thread at once); the usual 022 where the kernel does not tell.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8) & 0777);
  }
  return 022;
}

}  // namespace

bool giveUserMode(const std::string& path) {
  const int fd = ::open(toNativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0666 & ~currentUmask()) == 0;
  ::close(fd);
  return ok;
}

bool folderCanTake(const std::string& folder, std::int64_t bytes) {
  const std::string dir = toNativePath(folder);
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating a file is the only sure test (permissions, read-only mounts).
  const std::string probe = dir + (dir.back() == '/' ? "" : "/") + ".zumelo-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  struct statvfs fs {};
  if (bytes > 0 && ::statvfs(dir.c_str(), &fs) == 0) {
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) >= bytes;
  }
  return true;
}

bool writeNewFile(const std::string& path, const std::string& bytes) {
  const std::string native = toNativePath(path);
  ::unlink(native.c_str());
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = w > 0;
    done += w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(native.c_str());
  return ok;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  const std::string native = toNativePath(path);
  std::FILE* f = std::fopen(native.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string runningProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(toNativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(toNativePath(a), std::ios::binary);
  std::ifstream y(toNativePath(b), std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    if (x.gcount() == 0) return !x.bad() && !y.bad();
  }
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(toNativePath(path).c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

FileIdentity fileIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(toNativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size)};
}

int takeFileLock(const std::string& nativePath, int* error) {
  const int fd = ::open(nativePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error) *error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

void releaseFileLock(int fd) {
  if (fd >= 0) ::close(fd);
}

bool fileLockHeld(const std::string& nativePath) {
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused only while someone holds the exclusive one.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace zumelo
