#include "app/thunder.h"

#include "text/base64.h"

namespace zumelo {

std::string thunderLink(const std::string& address) { return "thunder://" + base64Encode("AA" + address + "ZZ"); }

}  // namespace zumelo
