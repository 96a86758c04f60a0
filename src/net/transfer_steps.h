#pragma once
// The steps every download's GETs share, the file transfer's and a
// stream's fragments alike.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <memory>

#include "net/curl_handle.h"
#include "net/net_settings.h"
#include "net/stop_check.h"
#include "platform/clock.h"

namespace zumelo {

// The errors of a transfer that broke on the way, which continuing can mend.
bool transferBroke(CURLcode code);
// Waits `pause` on `clock`, or less when asked to stop (asked every 20 ms).
// True when asked to stop.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const StopCheck& stop, Clock& clock);
// Writes all of `n` bytes at `at`; false with errno set when it cannot.
bool writeAll(int fd, const char* data, std::size_t n, std::int64_t at);
// `n` bytes taken from the overall speed limit and the download's own
// (either null: none), waiting while they are spent; false when `stop`
// answered true first.
bool takeBandwidth(const std::shared_ptr<Bandwidth>& overall, const std::shared_ptr<Bandwidth>& limit, std::size_t n,
                   const StopCheck& stop);
// The answer came without a content encoding (or "identity").
bool plainEncoding(const CurlHandle& curl);
// The settings every GET of a download shares: redirects (http and https),
// failure on an error status, the receive buffer, the time limits and the
// user agent.
void prepareTransferGet(CurlHandle& curl, const std::string& url, const SiteAccess& access = {});

}  // namespace zumelo
