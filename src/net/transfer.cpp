#include "net/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "net/address.h"
#include "net/curl_handle.h"
#include "platform/files.h"
#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

// libcurl's receive buffer: 16 KB by default, which costs a read and a write
// per 16 KB. Larger pieces halve the system calls of a transfer.
constexpr long kReceiveBuffer = 512 * 1024;

// One GET and where its bytes go.
struct Attempt {
  int fd = -1;
  std::int64_t offset = 0;      // where the body starts in the file
  std::int64_t written = 0;     // body bytes written by this attempt
  bool ranged = false;          // asked for the rest only
  bool restartAllowed = false;  // a 200 to a ranged request may start the file again
  bool restarted = false;
  bool refused = false;  // the answer could not be used (wrong range, another file)
  bool writeFailed = false;
  std::string validator;  // the file's identity as the first response gave it
  CurlHandle* curl = nullptr;
};

std::string validatorOf(const CurlHandle& curl) {
  const std::string etag = curl.header("etag:");
  return etag.empty() ? curl.header("last-modified:") : etag;
}

// Decides, at the first byte of a body, whether it continues the file.
bool acceptBody(Attempt& a) {
  long status = a.curl->status();
  if (!a.ranged) return status >= 200 && status < 300;
  if (status == 206) {
    const std::string range = lowerAscii(a.curl->header("content-range:"));
    const std::string expected = "bytes " + std::to_string(a.offset) + "-";
    if (range.rfind(expected, 0) != 0) return false;
    return a.validator.empty() || validatorOf(*a.curl) == a.validator;
  }
  if (status == 200 && a.restartAllowed) {
    // The server sends the whole file instead: start the file again.
    if (::ftruncate(a.fd, 0) != 0) return false;
    a.offset = 0;
    a.restarted = true;
    a.validator = validatorOf(*a.curl);
    return true;
  }
  return false;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Attempt*>(user);
  const size_t n = size * count;
  if (a->written == 0 && !acceptBody(*a)) {
    a->refused = true;
    return 0;
  }
  for (size_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(a->fd, data + done, n - done, static_cast<off_t>(a->offset + a->written));
    if (w <= 0) {
      a->writeFailed = true;  // a full disk, for one
      return 0;
    }
    done += static_cast<size_t>(w);
    a->written += w;
  }
  return n;
}

// The errors of a transfer that broke on the way, which continuing can mend.
bool broke(CURLcode code) {
  return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
         code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR || code == CURLE_COULDNT_CONNECT;
}

// Sleeps for `pause`, or less when asked to stop. True when asked to stop.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const StopCheck& stop) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < end) {
    if (stop && stop()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return stop && stop();
}

}  // namespace

TransferOutcome downloadToFile(const std::string& address, const std::string& path, const TransferOptions& options) {
  TransferOutcome outcome;
  outcome.reached = options.from;
  if (address.empty()) return outcome;
  const std::string native = toNativePath(path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | (options.from.bytes > 0 ? 0 : O_TRUNC), 0644);
  if (fd < 0) return outcome;
  if (options.from.bytes > 0 && ::ftruncate(fd, options.from.bytes) != 0) {
    ::close(fd);
    return outcome;
  }
  const HttpTimeouts limits = httpTimeouts();
  const std::string url = curlUrl(address);
  bool restartUsed = false;
  std::chrono::milliseconds pause = options.firstPause;
  for (int attempt = 0;; ++attempt) {
    CurlHandle curl;
    if (!curl) break;
    Attempt a;
    a.fd = fd;
    a.curl = &curl;
    a.offset = outcome.reached.bytes;
    a.ranged = a.offset > 0;
    a.restartAllowed = !restartUsed;
    a.validator = outcome.reached.validator;
    curl.set(CURLOPT_URL, url.c_str());
    curl.set(CURLOPT_FOLLOWLOCATION, 1L);
    curl.set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl.set(CURLOPT_FAILONERROR, 1L);
    curl.set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl.setTimeLimits(limits.connect, limits.silence);
    curl.set(CURLOPT_USERAGENT, kPageUserAgent);
    curl.set(CURLOPT_WRITEFUNCTION, onData);
    curl.set(CURLOPT_WRITEDATA, &a);
    const std::string range = std::to_string(a.offset) + "-";
    if (a.ranged) curl.set(CURLOPT_RANGE, range.c_str());
    curl.stopWhen(options.stop);
    const CURLcode code = curl.perform();
    restartUsed = restartUsed || a.restarted;
    if (a.written > 0 || a.restarted) {
      outcome.reached.bytes = a.offset + a.written;
      if (!a.ranged || a.restarted) outcome.reached.validator = validatorOf(curl);
    }
    if (options.stop && options.stop()) {
      outcome.result = TransferResult::stopped;
      break;
    }
    const std::string encoding = lowerAscii(curl.header("content-encoding:"));
    const bool plain = encoding.empty() || encoding == "identity";
    if (a.refused || a.writeFailed || !plain) break;
    if (code == CURLE_OK) {
      // libcurl reports a body shorter than its Content-Length and a dropped
      // connection as errors of their own; a reply cut inside its header
      // block it takes as complete, so that is checked here. A body of no
      // bytes for a ranged request is acceptable only as its empty rest.
      const long status = curl.status();
      const bool answered = a.written > 0 || !a.ranged || status == 206;
      if (curl.headerBlockEnded() && status >= 200 && status < 300 && answered) {
        outcome.result = TransferResult::complete;
      }
      break;
    }
    // Continue only a transfer that got somewhere, and not without end.
    if (!broke(code) || outcome.reached.bytes == 0 || attempt >= options.retries) break;
    if (pauseUnlessStopped(pause, options.stop)) {
      outcome.result = TransferResult::stopped;
      break;
    }
    pause *= 2;
  }
  if (::close(fd) != 0 && outcome.result == TransferResult::complete) outcome.result = TransferResult::failed;
  return outcome;
}

}  // namespace zumelo
