#pragma once
// Where a list's owner is reached.
#include <string>

namespace zumelo {

// Where the owner of the list kept in `databasePath` listens:
// $XDG_RUNTIME_DIR/zumelo/ (else beside the database), named after the
// database, so that two lists never share a socket. "" when there is no
// room for such a path.
std::string listChannelPath(const std::string& databasePath);

}  // namespace zumelo
