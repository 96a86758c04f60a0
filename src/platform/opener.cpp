#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/guarded.h"
#include "platform/threads.h"
#include "text/codepage.h"

extern char** environ;

namespace zumelo {
namespace {

Guarded<Opener>& openerSetting() {
  static Guarded<Opener> setting;
  return setting;
}

// xdg-open runs the handler in the foreground, so it is waited for on a
// thread of its own (no zombie is left, and the window never waits).
void xdgOpen(const std::string& gbk) {
  const std::string target = gbkToUtf8(gbk);
  runDetached([target] {
    pid_t pid = 0;
    char arg0[] = "xdg-open";
    std::string arg1 = target;
    char* argv[] = {arg0, arg1.data(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  });
}

}  // namespace

void setOpener(Opener opener) { openerSetting().set(std::move(opener)); }

void openWithDefaultHandler(const std::string& gbkAddressOrPath) {
  const Opener opener = openerSetting().get();
  if (opener) {
    opener(gbkAddressOrPath);
  } else {
    xdgOpen(gbkAddressOrPath);
  }
}

}  // namespace zumelo
