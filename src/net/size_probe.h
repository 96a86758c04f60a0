#pragma once
// Asks a server for the size of a file with one HEAD request.
#include <chrono>
#include <cstdint>
#include <string>

#include "net/stop_check.h"

namespace zumelo {

// n > 0: the Content-Length of a 200 answer (64-bit: files beyond 2 GiB are
// reported as they are); 0: a 200 answer without a usable Content-Length;
// -1: the request failed, timed out or the status was not 200; -2: no HTTP
// client could be created. Redirects are followed (http and https only).
// The scope's stop answering true abandons the request (-1).
std::int64_t probeDownloadSize(const std::string& address, const RequestScope& scope = {});

// The probe's answer: the size as above, and what the answer says of the
// file's name and type (its Content-Disposition and Content-Type, "" where
// it names none).
struct ProbeAnswer {
  std::int64_t size = -1;
  std::string disposition;
  std::string contentType;
};
ProbeAnswer probeDownload(const std::string& address, const RequestScope& scope = {});

// The probe's limits: resolving and connecting together, and the silence
// allowed while waiting for the answer. Tests shorten them.
struct ProbeTimeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds receive{5000};
};
void setProbeTimeouts(const ProbeTimeouts& timeouts);

}  // namespace zumelo
