#pragma once
// The file transfer behind a download: one GET streamed to disk.
//
// Synchronous; any thread; shares nothing with other transfers.
#include <string>

#include "net/http.h"

namespace zumelo {

// Fetches `address` into `path` (GBK texts), streaming to disk. True only
// for a complete transfer: a 2xx status after redirects, every announced
// byte received, a complete header block, no content encoding the program
// did not ask for, and every byte written.
bool downloadToFile(const std::string& address, const std::string& path);

}  // namespace zumelo
