/*
 * Stores small PNGs in one folder, each under a name made from two hashes of its picture's
 * address, and keeps the folder under a byte cap. write puts a picture in a uniquely named hidden
 * file, renames it into place and adds its size to a running total. When the total is unknown or
 * past the cap, trim counts the folder, removes leftover partial files and deletes the pictures
 * with the oldest modification times. read resets a file's times on each hit, so that time marks
 * its last use.
 */
#include "core/thumbnails/thumbnail_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {
namespace {

// A cached picture is small; a larger file in the folder is not one of ours.
constexpr off_t kLargestKept = off_t{1} << 20;

// FNV-1a, 64 bits, from `basis`: two of them name a picture's file.
std::uint64_t fnv1a(const std::string& text, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

bool isPicture(const char* name) {
  const std::size_t n = std::strlen(name);
  // Only names of pathOf's form pass: 16 + 16 hex digits and ".png" make 36 characters.
  return n == 36 && std::strcmp(name + 32, ".png") == 0;
}

// A picture being written: ".NAME.PID.SERIAL.part". True when the program
// that wrote it is gone (killed before the rename), so it is left over.
bool isLeftOverPart(const std::string& name) {
  if (name.size() < 6 || name[0] != '.' || !name.ends_with(".part")) return false;
  const std::string rest = name.substr(0, name.size() - 5);
  const std::size_t serial = rest.rfind('.');
  // For ".N.png.1234.7.part": ".part" goes, the last dot comes before the serial 7 and the dot
  // before it comes before the pid 1234.
  const std::size_t pid = serial == std::string::npos || serial == 0 ? std::string::npos : rest.rfind('.', serial - 1);
  if (pid == std::string::npos) return false;
  const long writer = std::strtol(rest.c_str() + pid + 1, nullptr, 10);
  // Signal 0 only probes. ESRCH means no such process, so files of running programs, this one
  // included, stay; a pid that cannot be parsed reads as 0 and the file stays.
  return writer > 0 && writer != ::getpid() && ::kill(static_cast<pid_t>(writer), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string thumbnailFolder() {
  const std::string cache = specialFolders().cache;
  return cache.empty() ? "" : cache + "thumbnails/";
}

ThumbnailCache::ThumbnailCache(std::string folder, std::uint64_t capBytes)
    : folder_(folder.empty() || folder.back() == '/' ? std::move(folder) : folder + "/"), cap_(capBytes) {}

std::string ThumbnailCache::pathOf(const std::string& address) const {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx%016llx.png",
                static_cast<unsigned long long>(fnv1a(address, 0xcbf29ce484222325ULL)),
                static_cast<unsigned long long>(fnv1a(address, 0x84222325cbf29ce4ULL)));
  return folder_ + name;
}

std::optional<std::string> ThumbnailCache::read(const std::string& address) {
  if (folder_.empty()) return std::nullopt;
  const std::string path = toNativePath(pathOf(address));
  struct stat st {};
  // lstat refuses symlinks, other kinds of file and anything over 1 MiB, which write never stores.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestKept) return std::nullopt;
  std::optional<std::string> bytes = readFile(path);
  // Its time is its last use: the least used go first.
  if (bytes) ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return bytes;
}

void ThumbnailCache::write(const std::string& address, const std::string& png) {
  if (folder_.empty() || png.empty() || png.size() > static_cast<std::size_t>(kLargestKept)) return;
  std::lock_guard lock(mutex_);
  if (!checked_) {
    checked_ = true;
    // Checked on the first write; a failed write below makes the next one check again.
    usable_ = !userOwnFolder(folder_).empty();
  }
  if (!usable_) return;
  // The pid and a process-wide counter make each partial name unique among writers.
  static std::atomic<unsigned> serial{0};
  const std::string path = pathOf(address);
  const std::string part = folder_ + "." + path.substr(folder_.size()) + "." + std::to_string(::getpid()) + "." +
                           std::to_string(serial++) + ".part";
  if (!writeNewFile(part, png) || ::rename(toNativePath(part).c_str(), toNativePath(path).c_str()) != 0) {
    deleteFile(part);
    // The folder may have been removed meanwhile: looked at (and made) again.
    checked_ = false;
    total_.reset();
    return;
  }
  // An unknown total (first write, or after a failure) is counted by trim, which also trims when
  // needed.
  if (!total_) {
    trim();
    return;
  }
  *total_ += png.size();
  if (*total_ > cap_) trim();
}

void ThumbnailCache::trim() {
  struct Kept {
    std::string path;
    std::uint64_t size;
    struct timespec used;
  };
  std::vector<Kept> kept;
  std::uint64_t total = 0;
  const std::string folder = toNativePath(folder_);
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (isLeftOverPart(e->d_name)) ::unlink((folder + e->d_name).c_str());
      if (!isPicture(e->d_name)) continue;
      const std::string path = folder + e->d_name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      kept.push_back({path, static_cast<std::uint64_t>(st.st_size), st.st_mtim});
      total += static_cast<std::uint64_t>(st.st_size);
    }
    ::closedir(dir);
  }
  if (total > cap_) {
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
      return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
    });
    // A 32 MiB cap trims down to 24 MiB, leaving room before the cap is passed again.
    const std::uint64_t goal = cap_ / 4 * 3;
    for (const Kept& k : kept) {
      if (total <= goal) break;
      if (::unlink(k.path.c_str()) == 0) total -= k.size;
    }
  }
  // The total after deletions; 0 when the folder could not be opened.
  total_ = total;
}

}  // namespace zumelo
