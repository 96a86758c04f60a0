#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "text/codepage.h"

namespace zumelo {

std::string toNativePath(const std::string& gbkPath) { return gbkToUtf8(gbkPath); }

std::string safeFileName(const std::string& gbkName) {
  std::string name = gbkName.substr(0, gbkName.find('\0'));
  for (char& c : name) {
    if (c == '/') c = '.';
  }
  if (name == "." || name == "..") name.insert(0, "_");
  return name;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool deleteFile(const std::string& path) { return ::unlink(toNativePath(path).c_str()) == 0; }

namespace {

// Copies `src` into a new file `dst` and flushes it to the disk; nothing is
// left at `dst` when that fails (a full disk, for one).
bool copyToNew(const std::string& src, const std::string& dst) {
  std::ifstream in(src, std::ios::binary);
  if (!in) return false;
  const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    for (std::streamsize done = 0; ok && done < n;) {
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) ok = false;
      done += w > 0 ? w : 0;
    }
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok && !in.bad();
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

bool crossesFileSystems(int error) { return error == EXDEV || error == EPERM || error == ENOTSUP; }

}  // namespace

bool moveFile(const std::string& from, const std::string& to, bool replace) {
  const std::string src = toNativePath(from);
  const std::string dst = toNativePath(to);
  if (dst.empty()) return false;
  if (replace) {
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    // Another file system: the copy goes in beside the target under a
    // hidden name and replaces it only once it is whole.
    const std::size_t slash = dst.rfind('/');
    const std::string part =
        dst.substr(0, slash + 1) + "." + dst.substr(slash + 1) + ".part" + std::to_string(::getpid());
    if (!copyToNew(src, part)) return false;
    if (::rename(part.c_str(), dst.c_str()) != 0) {
      ::unlink(part.c_str());
      return false;
    }
    ::unlink(src.c_str());
    return true;
  }
  // A hard link followed by unlink refuses an existing target.
  if (::link(src.c_str(), dst.c_str()) == 0) {
    ::unlink(src.c_str());
    return true;
  }
  if (errno == EEXIST || !crossesFileSystems(errno)) return false;
  // Another file system: copy, then remove the source.
  struct stat st {};
  if (::stat(dst.c_str(), &st) == 0) return false;
  if (!copyToNew(src, dst)) return false;
  ::unlink(src.c_str());
  return true;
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

bool writeFile(const std::string& path, const std::string& bytes) {
  const std::string native = toNativePath(path);
  std::FILE* f = std::fopen(native.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(toNativePath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(toNativePath(path).c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace zumelo
