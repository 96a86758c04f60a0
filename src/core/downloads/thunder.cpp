#include "core/downloads/thunder.h"

#include "platform/opener.h"
#include "text/base64.h"
#include "text/codepage.h"

namespace zumelo {

// The link carries the address's bytes in the Chinese code page (GB18030,
// which is GBK for every character GBK holds), as the downloader expects.
std::string thunderLink(const std::string& address) {
  return "thunder://" + base64Encode(utf8ToCodePage("AA" + address + "ZZ"));
}

bool handOffToThunder(const std::string& address) {
  if (!schemeHasHandler("thunder")) return false;
  openWithDefaultHandler(thunderLink(address));
  return true;
}

}  // namespace zumelo
