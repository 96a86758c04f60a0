#pragma once
// Opening an address or a file with the system's default handler.
//
// The program hands over only what it has checked (see isWebAddress in
// net/address.h); the handler itself is replaceable so that the windows can use the desktop's
// opener and tests can see what would have been opened.
#include <functional>
#include <string>

namespace zumelo {

using Opener = std::function<void(const std::string& addressOrPath)>;

// Installs the handler; an empty function restores the default, the
// desktop's own opener (xdg-open), which gets the address or the path as
// one argument, byte for byte in UTF-8: a thunder:// link keeps its case and
// Base64 padding, a file name its spaces, "#" and "%".
void setOpener(Opener opener);

// How handing over went: the handler was started (or is starting), the
// desktop has no program for it, or the one it has failed to start.
enum class OpenOutcome { started, noHandler, handlerFailed };

// Hands `addressOrPath` over and returns at once.
void openWithDefaultHandler(const std::string& addressOrPath);
// A hand-over whose verdict may be waited for.
class PendingOpen {
 public:
  PendingOpen() = default;
  PendingOpen(int verdictFd, bool spawned) : fd_(verdictFd), spawned_(spawned) {}
  PendingOpen(PendingOpen&& other) noexcept;
  PendingOpen& operator=(PendingOpen&& other) noexcept;
  ~PendingOpen();
  // What the desktop's opener said, waited for up to 10 s (an opener that
  // runs its handler in the foreground says nothing: started), or until
  // `stop` answers true (asked every 100 ms; then: started). Blocks: on a
  // thread that may wait. Once.
  OpenOutcome verdict(const std::function<bool()>& stop = {});

 private:
  int fd_ = -1;  // where the opener's exit status arrives; -1 none (started)
  bool spawned_ = true;
};

// Hands it over at once; the verdict may be waited for later.
PendingOpen openAndWatch(const std::string& addressOrPath);

// False when the desktop names no program for addresses of `scheme`
// ("thunder"); true when one is named, when it cannot be told (no xdg-mime),
// and while a replacement handler is installed. Waits for xdg-mime: call it
// off the window thread or while its events are pumped.
bool schemeHasHandler(const std::string& scheme);

}  // namespace zumelo
