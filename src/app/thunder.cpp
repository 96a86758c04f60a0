#include "app/thunder.h"

#include "platform/opener.h"
#include "text/base64.h"

namespace zumelo {

std::string thunderLink(const std::string& address) { return "thunder://" + base64Encode("AA" + address + "ZZ"); }

// Returns false only when no handler exists; the result of the opening itself is not checked.
bool handOffToThunder(const std::string& address) {
  if (!schemeHasHandler("thunder")) return false;
  openWithDefaultHandler(thunderLink(address));
  return true;
}

}  // namespace zumelo
