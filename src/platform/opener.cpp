#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/guarded.h"
#include "text/codepage.h"

extern char** environ;

namespace zumelo {
namespace {

Guarded<Opener>& openerSetting() {
  static Guarded<Opener> setting;
  return setting;
}

// xdg-open runs the handler in the foreground, so it is started by a shell
// that puts it in the background and ends at once: the shell is waited for
// here (no zombie is left), xdg-open goes on by itself, and no thread of
// ours waits for the handler.
void xdgOpen(const std::string& given) {
  std::string target = given;
  pid_t pid = 0;
  char arg0[] = "sh";
  char arg1[] = "-c";
  char script[] = "xdg-open \"$1\" &";
  char name[] = "zumelo-open";
  char* argv[] = {arg0, arg1, script, name, target.data(), nullptr};
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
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
  if (opener) {
    opener(addressOrPath);
  } else {
    xdgOpen(addressOrPath);
  }
}

}  // namespace zumelo
