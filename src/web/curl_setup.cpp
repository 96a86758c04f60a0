/*
 * Prepares libcurl for the program's handles: a one-time global init, transfer time limits, and
 * common options. The common options include CONNECT_TO redirections taken from a guarded shared
 * string. That string starts from the environment and can be replaced later; each handle takes the
 * value current when applyCommonOptions() runs.
 */
#include "web/curl_setup.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/guarded.h"

namespace zumelo {
namespace {

Guarded<std::string>& connectToSetting() {
  // A function-local static, initialised once and thread-safely on first use; an unset variable
  // gives an empty string, meaning no redirection.
  static Guarded<std::string> setting([] {
    const char* env = std::getenv("ZUMELO_CONNECT_TO");
    return std::string(env ? env : "");
  }());
  return setting;
}

}  // namespace

void ensureCurlReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Ignored process-wide: a write to a closed socket would otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

void setConnectTo(const std::string& entries) { connectToSetting().set(entries); }

std::string connectTo() { return connectToSetting().get(); }

void applyTimeLimits(CURL* curl, std::chrono::milliseconds connect, std::chrono::milliseconds silence) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The transfer is given up when it stays below 1 byte/s for this many seconds. A silence of 2500
  // ms gives 2 s; 500 ms gives 0, which max() raises to 1 s.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(silence.count() / 1000)));
}

void applyCommonOptions(CURL* curl, curl_slist*& list) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // An empty string turns off proxies, including those named in the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const std::string entries = connectTo();
  std::size_t start = 0;
  // Splits on commas and skips empty pieces: "a:80:b:81,,c:443:d:8443" appends two entries.
  while (start < entries.size()) {
    std::size_t comma = entries.find(',', start);
    if (comma == std::string::npos) comma = entries.size();
    const std::string entry = entries.substr(start, comma - start);
    if (!entry.empty()) list = curl_slist_append(list, entry.c_str());
    start = comma + 1;
  }
  // When no non-empty entry was appended, the handle gets no CONNECT_TO list.
  if (list) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, list);
}

}  // namespace zumelo
