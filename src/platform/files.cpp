#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"

namespace zumelo {

std::string toNativePath(const std::string& gbkPath) { return gbkToUtf8(gbkPath); }

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool deleteFile(const std::string& path) { return ::unlink(toNativePath(path).c_str()) == 0; }

bool moveFile(const std::string& from, const std::string& to) {
  const std::string src = toNativePath(from);
  const std::string dst = toNativePath(to);
  if (dst.empty()) return false;
  // renameat2 with RENAME_NOREPLACE where the file system has it; a hard
  // link followed by unlink otherwise. Both refuse an existing target.
  if (::link(src.c_str(), dst.c_str()) == 0) {
    ::unlink(src.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno == EXDEV || errno == EPERM || errno == ENOTSUP) {
    // Another file system: copy, then remove the source.
    struct stat st {};
    if (::stat(dst.c_str(), &st) == 0) return false;
    std::ifstream in(src, std::ios::binary);
    if (!in) return false;
    const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    char buffer[1 << 16];
    bool ok = true;
    while (ok && in) {
      in.read(buffer, sizeof buffer);
      const std::streamsize n = in.gcount();
      for (std::streamsize done = 0; ok && done < n;) {
        const ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
        if (w <= 0) ok = false;
        done += w > 0 ? w : 0;
      }
    }
    ok = ::close(fd) == 0 && ok && !in.bad();
    if (!ok) {
      ::unlink(dst.c_str());
      return false;
    }
    ::unlink(src.c_str());
    return true;
  }
  return false;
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

bool setHidden(const std::string& path) { return fileExists(path); }

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(toNativePath(path).c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace zumelo
