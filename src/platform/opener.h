#pragma once
// Opening an address or a file with the system's default handler.
//
// The program hands over only what it has checked (see isWebAddress); the
// handler itself is replaceable so that the windows can use the desktop's
// opener and tests can see what would have been opened.
#include <functional>
#include <string>

namespace zumelo {

using Opener = std::function<void(const std::string& gbkAddressOrPath)>;

// Installs the handler; an empty function restores the default (xdg-open).
void setOpener(Opener opener);
void openWithDefaultHandler(const std::string& gbkAddressOrPath);

// True for an absolute http:// or https:// address with a host and no
// control characters or spaces: the only kind of address from a web page
// the program will hand to the system.
bool isWebAddress(const std::string& address);

}  // namespace zumelo
