#pragma once
// The file transfer behind a download: GET requests streamed to disk that
// carry on where a broken transfer stopped.
//
// Synchronous; any thread; shares nothing with other transfers.
#include <chrono>
#include <cstdint>
#include <string>

#include "net/http.h"

namespace zumelo {

// Where a transfer stands: the bytes in the file, and the validator (ETag,
// else Last-Modified) of the first response, "" when it gave none.
struct TransferPoint {
  std::int64_t bytes = 0;
  std::string validator;
};

struct TransferOptions {
  // Continue a partial file: its bytes must be the first `from.bytes` of
  // the file at the address, as the validator identified it then.
  TransferPoint from;
  // How often a broken transfer is continued, and the first pause before
  // that; each later pause doubles (1, 2, 4, 8, 16 s by default).
  int retries = 5;
  std::chrono::milliseconds firstPause{1000};
  // Asked while the transfer runs and during the pauses: true stops it.
  StopCheck stop;
};

enum class TransferResult { complete, failed, stopped };

struct TransferOutcome {
  TransferResult result = TransferResult::failed;
  TransferPoint reached;  // what the file holds now, to continue from later
};

// Fetches `address` into `path` (GBK texts), streaming to disk.
//
// Complete only with a 2xx status after redirects, every announced byte
// received, a complete header block, no content encoding the program did
// not ask for, and every byte written. A transfer that breaks after bytes
// arrived (a dropped connection, silence, a reset) is continued with a Range
// request: only a 206 whose Content-Range starts at the byte the file has,
// with the first response's validator when it gave one, is appended; a 200
// instead starts the file again, once; anything else fails.
TransferOutcome downloadToFile(const std::string& address, const std::string& path,
                               const TransferOptions& options = {});

}  // namespace zumelo
