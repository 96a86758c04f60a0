#pragma once
// What this process holds right now: its threads and its open sockets. A
// test compares them with a baseline to show that work ended and let go of
// everything it opened.
#include <dirent.h>
#include <unistd.h>

#include <string>

namespace zumelo::test {

inline int countEntries(const char* dir, bool socketsOnly) {
  DIR* d = ::opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (!socketsOnly) {
      ++n;
      continue;
    }
    char target[256];
    const std::string path = std::string(dir) + "/" + e->d_name;
    const ssize_t len = ::readlink(path.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<std::size_t>(len)).rfind("socket:", 0) == 0) ++n;
  }
  ::closedir(d);
  return n;
}

inline int threadCount() { return countEntries("/proc/self/task", false); }
inline int socketCount() { return countEntries("/proc/self/fd", true); }

}  // namespace zumelo::test
