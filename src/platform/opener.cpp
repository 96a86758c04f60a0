#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/codepage.h"
#include "platform/guarded.h"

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
  std::thread([target] {
    pid_t pid = 0;
    char arg0[] = "xdg-open";
    std::string arg1 = target;
    char* argv[] = {arg0, arg1.data(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }).detach();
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

bool isWebAddress(const std::string& address) {
  std::string lower;
  for (char c : address) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  std::size_t hostStart = 0;
  if (lower.rfind("http://", 0) == 0) {
    hostStart = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    hostStart = 8;
  } else {
    return false;
  }
  if (hostStart >= address.size() || address[hostStart] == '/' || address[hostStart] == ' ') return false;
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string escapeSpaces(const std::string& address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zumelo
