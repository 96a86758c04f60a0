#include "net/size_probe.h"

#include "net/address.h"
#include "net/curl_handle.h"
#include "platform/guarded.h"
#include "text/text_extract.h"

namespace zumelo {
namespace {

Guarded<ProbeTimeouts>& probeSetting() {
  static Guarded<ProbeTimeouts> setting;
  return setting;
}

}  // namespace

void setProbeTimeouts(const ProbeTimeouts& timeouts) { probeSetting().set(timeouts); }

std::int64_t probeDownloadSize(const std::string& address, const RequestScope& scope) {
  return probeDownload(address, scope).size;
}

ProbeAnswer probeDownload(const std::string& address, const RequestScope& scope) {
  ProbeAnswer answer;
  CurlHandle curl(scope.proxy);
  if (!curl) {
    answer.size = -2;
    return answer;
  }
  if (address.empty()) return answer;
  const ProbeTimeouts limits = probeSetting().get();
  const std::string url = curlUrl(address);
  curl.set(CURLOPT_URL, url.c_str());
  curl.set(CURLOPT_NOBODY, 1L);
  // Exactly these three lines (and Host): "Accept:" keeps libcurl's own out.
  // (A site's own lines take the place of those of their names.)
  curl.setHeaders(withSiteAccess(
      {std::string("User-Agent: ") + kProbeUserAgent, "Accept-Language: zh-cn", "Connection: Keep-Alive", "Accept:"},
      url, scope.access));
  curl.set(CURLOPT_FOLLOWLOCATION, 1L);
  curl.set(CURLOPT_MAXREDIRS, 10L);
  curl.setTimeLimits(limits.connect, limits.receive);
  curl.stopWhen(scope.stop);
  const CURLcode rc = curl.perform();
  if (rc != CURLE_OK || curl.status() != 200) return answer;
  // The headers of the last response (a redirect's do not count).
  const long long size = readInteger(curl.header("content-length:"));
  answer.size = size < 0 ? 0 : size;
  answer.disposition = curl.header("content-disposition:");
  answer.contentType = curl.header("content-type:");
  return answer;
}

}  // namespace zumelo
