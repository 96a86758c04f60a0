#include "platform/opener.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/guarded.h"
#include "text/codepage.h"

extern char** environ;

namespace zumelo {
namespace {

Guarded<Opener>& openerSetting() {
  static Guarded<Opener> setting;
  return setting;
}

// How long xdg-open is given to say it failed.
constexpr int kVerdictMs = 10000;

// Runs `script` in a shell with `target` as $1 and waits for that shell
// (which puts xdg-open in the background and ends at once: no zombie is
// left, and xdg-open goes on by itself). True when the shell ran.
bool runOpenerShell(const char* script, const std::string& target, const posix_spawn_file_actions_t* actions) {
  std::string text = script;
  std::string argument = target;
  char arg0[] = "sh";
  char arg1[] = "-c";
  char name[] = "zumelo-open";
  char* argv[] = {arg0, arg1, text.data(), name, argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sh", actions, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Hands `given` to xdg-open, in the background (xdg-open may run the
// handler in the foreground). With `watch`, xdg-open's exit status comes
// back through a pipe once it ends (0 started, 3 no method for the
// address, 4 the handler failed), for PendingOpen::verdict.
PendingOpen xdgOpen(const std::string& given, bool watch) {
  if (!watch) {
    // Nobody listens for the verdict: no pipe (its write would fail).
    runOpenerShell("xdg-open \"$1\" &", given, nullptr);
    return {};
  }
  int verdict[2];
  if (::pipe2(verdict, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, verdict[1], 3);
  // (The handler does not get the pipe: only the shell that waits for
  // xdg-open holds it.)
  const bool spawned = runOpenerShell("(xdg-open \"$1\" 3>&-; echo $? >&3) & exit 0", given, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(verdict[1]);
  return PendingOpen(verdict[0], spawned);
}

}  // namespace

bool schemeHasHandler(const std::string& scheme) {
  if (openerSetting().get()) return true;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char arg0[] = "xdg-mime";
  char arg1[] = "query";
  char arg2[] = "default";
  std::string type = "x-scheme-handler/" + scheme;
  char* argv[] = {arg0, arg1, arg2, type.data(), nullptr};
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, "xdg-mime", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return true;
  // xdg-mime prints the desktop entry's name, or nothing when there is none.
  return answer.find_first_not_of(" \t\r\n") != std::string::npos;
}

void setOpener(Opener opener) { openerSetting().set(std::move(opener)); }

void openWithDefaultHandler(const std::string& addressOrPath) {
  const Opener opener = openerSetting().get();
  if (!opener) {
    xdgOpen(addressOrPath, false);
    return;
  }
  opener(addressOrPath);
}

PendingOpen openAndWatch(const std::string& addressOrPath) {
  const Opener opener = openerSetting().get();
  if (!opener) return xdgOpen(addressOrPath, true);
  opener(addressOrPath);
  return {};
}

PendingOpen::PendingOpen(PendingOpen&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), spawned_(other.spawned_) {}

PendingOpen& PendingOpen::operator=(PendingOpen&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    spawned_ = other.spawned_;
  }
  return *this;
}

PendingOpen::~PendingOpen() {
  if (fd_ >= 0) ::close(fd_);
}

OpenOutcome PendingOpen::verdict(const std::function<bool()>& stop) {
  if (!spawned_) return OpenOutcome::noHandler;
  if (fd_ < 0) return OpenOutcome::started;
  std::string said;
  pollfd p{fd_, POLLIN, 0};
  for (int waited = 0; waited < kVerdictMs;) {
    if (stop && stop()) break;
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      waited += 100;
      continue;  // (past the time: its handler came up in front)
    }
    char buffer[16];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
    if (said.find('\n') != std::string::npos) break;
  }
  ::close(std::exchange(fd_, -1));
  const int code = said.empty() ? 0 : std::atoi(said.c_str());
  if (code == 3) return OpenOutcome::noHandler;
  if (code != 0) return OpenOutcome::handlerFailed;
  return OpenOutcome::started;
}

}  // namespace zumelo
