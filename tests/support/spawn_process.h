#pragma once
// Starts a program of the tests as a process of its own, with this
// process's environment; args[0] is its path. Returns its id (0 on failure).
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace zumelo::test {

inline pid_t spawnProcess(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

}  // namespace zumelo::test
