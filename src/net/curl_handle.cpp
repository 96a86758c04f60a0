#include "net/curl_handle.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "net/address.h"
#include "platform/guarded.h"

namespace zumelo {
namespace {

// A header block larger than this is not kept whole (the request routine
// treats a block over its own, smaller limit as unreadable anyway).
constexpr std::size_t kMaxHeaderBlock = 64 * 1024;

Guarded<std::string>& connectToSetting() {
  static Guarded<std::string> setting([] {
    const char* env = std::getenv("ZUMELO_CONNECT_TO");
    return std::string(env ? env : "");
  }());
  return setting;
}

}  // namespace

void setConnectTo(const std::string& entries) { connectToSetting().set(entries); }

std::string connectTo() { return connectToSetting().get(); }

void ensureCurlReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

CurlHandle::CurlHandle(const std::string& proxy) {
  ensureCurlReady();
  curl_ = curl_easy_init();
  if (!curl_) return;
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // The user's proxy where one is set; otherwise libcurl reads the
  // environment's *_proxy variables itself.
  if (!proxy.empty()) set(CURLOPT_PROXY, proxy.c_str());
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, this);
  const std::string entries = connectTo();
  std::size_t start = 0;
  while (start < entries.size()) {
    std::size_t comma = entries.find(',', start);
    if (comma == std::string::npos) comma = entries.size();
    const std::string entry = entries.substr(start, comma - start);
    if (!entry.empty()) connectList_ = curl_slist_append(connectList_, entry.c_str());
    start = comma + 1;
  }
  if (connectList_) set(CURLOPT_CONNECT_TO, connectList_);
}

CurlShare::CurlShare() {
  ensureCurlReady();
  share_ = curl_share_init();
  if (!share_) return;
  using Lock = void (*)(CURL*, curl_lock_data, curl_lock_access, void*);
  using Unlock = void (*)(CURL*, curl_lock_data, void*);
  const Lock lock = [](CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->locks_[data].lock();
  };
  const Unlock unlock = [](CURL*, curl_lock_data data, void* self) { static_cast<CurlShare*>(self)->locks_[data].unlock(); };
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlShare::~CurlShare() {
  if (share_) curl_share_cleanup(share_);
}

CurlHandle::~CurlHandle() {
  if (curl_) curl_easy_cleanup(curl_);
  curl_slist_free_all(connectList_);
  curl_slist_free_all(headerList_);
}

void CurlHandle::setHeaders(const std::vector<std::string>& lines) {
  curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  for (const std::string& line : lines) headerList_ = curl_slist_append(headerList_, line.c_str());
  set(CURLOPT_HTTPHEADER, headerList_);
}

void CurlHandle::setTimeLimits(std::chrono::milliseconds connect, std::chrono::milliseconds silence,
                               std::chrono::milliseconds total) {
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(silence.count() / 1000)));
  if (total.count() > 0) set(CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(total.count())));
}

void CurlHandle::stopWhen(const StopCheck& stop) {
  if (!stop) return;
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &stop);
}

int CurlHandle::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const StopCheck*>(user))() ? 1 : 0;  // non-zero aborts the transfer
}

CURLcode CurlHandle::perform() {
  headers_.clear();
  headersEnded_ = false;
  return curl_ ? curl_easy_perform(curl_) : CURLE_FAILED_INIT;
}

long CurlHandle::status() const {
  long status = 0;
  if (curl_) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlHandle::header(std::string_view lowerCaseNameWithColon) const {
  std::string value;
  std::size_t start = 0;
  while (start < headers_.size()) {
    std::size_t end = headers_.find('\n', start);
    if (end == std::string::npos) end = headers_.size();
    std::string_view line(headers_.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isHeaderLine(line, lowerCaseNameWithColon)) value = headerValue(line);
    start = end + 1;
  }
  return value;
}

size_t CurlHandle::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<CurlHandle*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // A new status line starts a new response (a redirect, "100 Continue").
  if (line.rfind("HTTP/", 0) == 0) {
    self->headers_.clear();
    self->headersEnded_ = false;
  }
  if (line == "\r\n" || line == "\n") self->headersEnded_ = true;
  if (self->headers_.size() < kMaxHeaderBlock) self->headers_.append(line);
  return n;
}

}  // namespace zumelo
