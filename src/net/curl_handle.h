#pragma once
// One libcurl easy handle, owned: what every request of the program needs
// is set up once here, and everything is released when it goes.
//
// Used by page requests, the size probe and the file transfer. A handle
// belongs to the thread that made it; any number may run at once.
#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/stop_check.h"

namespace zumelo {

// The user agents the program sends: pages and the parsing service, and
// the file transfer, announce one browser; the size probe another.
inline constexpr const char* kPageUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Vexo; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR "
    "3.5.21022)";
inline constexpr const char* kProbeUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";

// Redirected connections, libcurl CONNECT_TO entries
// ("HOST:PORT:CONNECT-HOST:CONNECT-PORT", comma-separated). Read from the
// environment variable ZUMELO_CONNECT_TO on first use; tests may replace it.
void setConnectTo(const std::string& entries);
std::string connectTo();

// Initialises libcurl once (thread-safe) and ignores SIGPIPE.
void ensureCurlReady();

class CurlHandle {
 public:
  // A fresh handle with no signals, http and https only, HTTP/1.1, the
  // settings' `proxy` (for "" libcurl reads the environment's), and the
  // connection redirection.
  explicit CurlHandle(const std::string& proxy = {});
  ~CurlHandle();
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  explicit operator bool() const { return curl_ != nullptr; }
  CURL* get() const { return curl_; }

  template <class T>
  void set(CURLoption option, T value) {
    curl_easy_setopt(curl_, option, value);
  }

  // The request's header lines, in order (an empty value such as "Accept:"
  // keeps libcurl from sending its own).
  void setHeaders(const std::vector<std::string>& lines);

  // How long to connect; how long the transfer may stay silent (no byte in
  // either direction; whole seconds, at least one); and, unless zero, how
  // long it may take as a whole.
  void setTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds silence,
                     std::chrono::milliseconds total = std::chrono::milliseconds(0));

  // Asks `stop` while the transfer runs (at least once a second, also when
  // nothing arrives); true aborts it. `stop` must outlive perform().
  void stopWhen(const StopCheck& stop);

  CURLcode perform();
  long status() const;

  // The raw header block of the last response (a redirect or "100 Continue"
  // starts a new one), kept up to a limit; whether its end (the empty line)
  // arrived; and the value of one of its headers ("" when absent).
  const std::string& headerBlock() const { return headers_; }
  bool headerBlockEnded() const { return headersEnded_; }
  std::string header(std::string_view lowerCaseNameWithColon) const;

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  CURL* curl_ = nullptr;
  curl_slist* connectList_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::string headers_;
  bool headersEnded_ = false;
};

// Live connections (and looked-up names) shared by the handles of one job
// that makes many requests of the same servers on several threads, such as
// a stream's fragments: a request that follows another takes up its
// connection instead of connecting again. Set on a handle with use(); it
// must outlive the handles that use it.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  void use(CurlHandle& handle) const {
    if (share_) handle.set(CURLOPT_SHARE, share_);
  }

 private:
  CURLSH* share_ = nullptr;
  std::mutex locks_[CURL_LOCK_DATA_LAST];
};

}  // namespace zumelo
