/*
 * Asks a server for a download's size without fetching its body, following up to ten redirects and
 * keeping the Content-Length of the last response. The timeouts come from one shared setting:
 * setProbeTimeouts replaces it, and each probe reads it once at its start. The result is -2 when
 * libcurl cannot make a handle, -1 when the request fails or the final status is not 200,
 * otherwise the announced length, with a negative reading taken as 0.
 */
#include "download/size_probe.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/guarded.h"
#include "search/text_extract.h"
#include "web/curl_setup.h"
#include "web/url.h"

namespace zumelo {
namespace {

// A function-local static, so every probe and every call to setProbeTimeouts share the one
// setting.
Guarded<ProbeTimeouts>& probeSetting() {
  static Guarded<ProbeTimeouts> setting;
  return setting;
}

// Keeps the Content-Length of the last response (redirects reset it).
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* length = static_cast<std::string*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) length->clear();
  if (isHeaderLine(line, "content-length:")) *length = headerValue(line);
  return n;
}

}  // namespace

void setProbeTimeouts(const ProbeTimeouts& timeouts) { probeSetting().set(timeouts); }

std::int64_t probeDownloadSize(const std::string& address) {
  ensureCurlReady();
  CURL* curl = curl_easy_init();
  if (!curl) return -2;
  const ProbeTimeouts limits = probeSetting().get();
  curl_slist* connectList = nullptr;
  applyCommonOptions(curl, connectList);
  const std::string url = curlUrl(address);
  std::string length;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
  headers = curl_slist_append(headers, "Accept-Language: zh-cn");
  headers = curl_slist_append(headers, "Connection: Keep-Alive");
  headers = curl_slist_append(headers, "Accept:");  // libcurl's own Accept line is not one of the three
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  applyTimeLimits(curl, limits.connect, limits.receive);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &length);
  // An empty address never reaches the network, but it still goes through cleanup and comes back
  // as -1.
  const CURLcode rc = address.empty() ? CURLE_URL_MALFORMAT : curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  curl_slist_free_all(connectList);
  // Only a plain 200 counts, so a 206, or a 302 still standing after ten redirects, gives -1.
  if (rc != CURLE_OK || status != 200) return -1;
  const long long size = readInteger(length);
  return size < 0 ? 0 : size;
}

}  // namespace zumelo
