#include "net/transfer.h"

#include <cstdio>

#include "net/address.h"
#include "net/curl_handle.h"
#include "platform/files.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

struct Sink {
  std::FILE* file = nullptr;
  bool writeFailed = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;  // a full disk, for one
    return 0;
  }
  return n;
}

}  // namespace

bool downloadToFile(const std::string& address, const std::string& path) {
  if (address.empty()) return false;
  CurlHandle curl;
  if (!curl) return false;
  Sink sink;
  sink.file = std::fopen(toNativePath(path).c_str(), "wb");
  if (!sink.file) return false;
  const HttpTimeouts limits = httpTimeouts();
  const std::string url = curlUrl(address);
  curl.set(CURLOPT_URL, url.c_str());
  curl.set(CURLOPT_FOLLOWLOCATION, 1L);
  curl.set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl.set(CURLOPT_FAILONERROR, 1L);
  curl.setTimeLimits(limits.connect, limits.silence);
  curl.set(CURLOPT_USERAGENT, kPageUserAgent);
  curl.set(CURLOPT_WRITEFUNCTION, onData);
  curl.set(CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl.perform();
  const long status = curl.status();
  const bool closed = std::fclose(sink.file) == 0;
  const std::string encoding = lowerAscii(curl.header("content-encoding:"));
  // libcurl reports a body shorter than its Content-Length and a dropped
  // connection as errors of their own; a reply cut inside its header block
  // it takes as complete, so that is checked here.
  return rc == CURLE_OK && closed && !sink.writeFailed && curl.headerBlockEnded() && status >= 200 && status < 300 &&
         (encoding.empty() || encoding == "identity");
}

}  // namespace zumelo
