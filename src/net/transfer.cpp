#include "net/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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
  std::int64_t end = -1;        // the answer's body must end at this file offset (-1: unknown)
  bool ranged = false;          // asked for the rest only
  bool restartAllowed = false;  // a 200 to a ranged request may start the file again
  bool restarted = false;
  bool judged = false;     // the answer's head has been looked at
  bool accepted = false;   // ... and it continues (or starts) the file
  bool otherFile = false;  // ... or it shows another version of the file
  bool overlong = false;   // more body than the answer announced
  bool writeFailed = false;
  int writeError = 0;
  std::string validator;  // the file's identity as the first response gave it
  std::int64_t total = -1;  // the file's length as the first response gave it
  CurlHandle* curl = nullptr;
  const TransferOptions* options = nullptr;
  std::chrono::steady_clock::time_point* lastCheckpoint = nullptr;
};

std::string validatorOf(const CurlHandle& curl) {
  const std::string etag = curl.header("etag:");
  return etag.empty() ? curl.header("last-modified:") : etag;
}

std::int64_t contentLength(const CurlHandle& curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

// Reads a decimal number that makes up all of `text`; -1 otherwise.
std::int64_t wholeNumber(std::string_view text) {
  std::int64_t n = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? n : -1;
}

// "bytes START-END/TOTAL", each a number; false for anything else ("*" too).
bool readContentRange(const std::string& value, std::int64_t& start, std::int64_t& end, std::int64_t& total) {
  const std::string v = lowerAscii(value);
  if (v.rfind("bytes ", 0) != 0) return false;
  const std::string rest = trimText(std::string_view(v).substr(6));
  const std::string_view r = rest;
  const std::size_t dash = r.find('-');
  const std::size_t slash = r.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  start = wholeNumber(r.substr(0, dash));
  end = wholeNumber(r.substr(dash + 1, slash - dash - 1));
  total = wholeNumber(r.substr(slash + 1));
  return start >= 0 && end >= start && total > end;
}

bool plainEncoding(const CurlHandle& curl) {
  const std::string encoding = lowerAscii(curl.header("content-encoding:"));
  return encoding.empty() || encoding == "identity";
}

// Decides, once the answer's head is in, whether its body continues the
// file (or, for the first request, is the file).
bool judge(Attempt& a) {
  const CurlHandle& curl = *a.curl;
  const long status = curl.status();
  // Bytes in an encoding the program did not ask for are not the file's.
  if (!plainEncoding(curl)) return false;
  const std::int64_t length = contentLength(curl);
  if (!a.ranged) {
    if (status < 200 || status >= 300 || status == 206) return false;
    a.total = length;
    a.end = length;
    return true;
  }
  if (status == 206) {
    std::int64_t start = 0, last = 0, total = 0;
    if (!readContentRange(curl.header("content-range:"), start, last, total)) return false;
    const std::string validator = validatorOf(curl);
    if ((a.total >= 0 && total != a.total) || (!a.validator.empty() && validator != a.validator)) {
      a.otherFile = true;
      return false;
    }
    // Exactly the rest: from the byte the file has to the file's last byte.
    if (start != a.offset || last != total - 1) return false;
    if (length >= 0 && length != last - start + 1) return false;
    a.total = total;
    a.end = total;
    return true;
  }
  if (status == 200 && a.restartAllowed) {
    // The server sends the whole file instead: start the file again.
    if (::ftruncate(a.fd, 0) != 0) return false;
    a.offset = 0;
    a.restarted = true;
    a.validator = validatorOf(curl);
    a.total = length;
    a.end = length;
    return true;
  }
  return false;
}

bool accepts(Attempt& a) {
  if (!a.judged) {
    a.judged = true;
    a.accepted = judge(a);
  }
  return a.accepted;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Attempt*>(user);
  size_t n = size * count;
  if (!accepts(*a)) return 0;
  const std::int64_t at = a->offset + a->written;
  if (a->end >= 0 && at + static_cast<std::int64_t>(n) > a->end) {
    // Never more than the answer announced: what is past it is not the file's.
    a->overlong = true;
    n = static_cast<size_t>(a->end - at);
  }
  for (size_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(a->fd, data + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (w <= 0) {
      a->writeFailed = true;  // a full disk, for one
      a->writeError = w < 0 ? errno : ENOSPC;
      return 0;
    }
    done += static_cast<size_t>(w);
    a->written += w;
  }
  const TransferOptions& o = *a->options;
  if (o.progress) o.progress(a->offset + a->written, a->total);
  const auto now = std::chrono::steady_clock::now();
  if (o.checkpoint && now - *a->lastCheckpoint >= o.checkpointEvery && ::fdatasync(a->fd) == 0) {
    *a->lastCheckpoint = now;
    o.checkpoint({a->offset + a->written, a->restarted || !a->ranged ? validatorOf(*a->curl) : a->validator, a->total});
  }
  return a->overlong ? 0 : size * count;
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

// The file to write: a new one, or for a continuation the plain file that
// is there. A link planted at the path is never followed. -1 on failure.
int openTarget(const std::string& native, bool continuing) {
  if (continuing) {
    const int fd = ::open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  ::unlink(native.c_str());
  return ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

TransferOutcome downloadToFile(const std::string& address, const std::string& path, const TransferOptions& options) {
  TransferOutcome outcome;
  outcome.reached = options.from;
  if (address.empty()) return outcome;
  const bool continuing = options.from.bytes > 0;
  const int fd = openTarget(toNativePath(path), continuing);
  if (fd < 0) {
    outcome.noSpace = errno == ENOSPC || errno == EDQUOT;
    outcome.reached = {};
    return outcome;
  }
  if (continuing && ::ftruncate(fd, options.from.bytes) != 0) {
    ::close(fd);
    return outcome;
  }
  if (!continuing) outcome.reached = {};
  if (continuing && options.from.total >= 0 && options.from.bytes == options.from.total) {
    // Stopped just as the last byte arrived: the file is whole already.
    outcome.result = ::close(fd) == 0 ? TransferResult::complete : TransferResult::failed;
    return outcome;
  }
  const HttpTimeouts limits = httpTimeouts();
  const std::string url = curlUrl(address);
  bool restartUsed = false;
  std::chrono::milliseconds pause = options.firstPause;
  auto lastCheckpoint = std::chrono::steady_clock::now();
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
    a.total = outcome.reached.total;
    a.options = &options;
    a.lastCheckpoint = &lastCheckpoint;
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
    // An answer without a body is judged by its head all the same.
    if (code == CURLE_OK && curl.headerBlockEnded()) accepts(a);
    restartUsed = restartUsed || a.restarted;
    if (a.accepted) {
      outcome.reached.bytes = a.offset + a.written;
      outcome.reached.total = a.total;
      if (!a.ranged || a.restarted) outcome.reached.validator = validatorOf(curl);
    }
    if (a.otherFile) {
      // The bytes belong to a file the server no longer has: nothing to
      // continue from, and no room taken for them.
      outcome.reached = {};
      if (::ftruncate(fd, 0) != 0) {
        // The bytes stay, but nothing points at them.
      }
    }
    if (options.stop && options.stop()) {
      outcome.result = TransferResult::stopped;
      break;
    }
    if (a.writeFailed) outcome.noSpace = a.writeError == ENOSPC || a.writeError == EDQUOT;
    if ((a.judged && !a.accepted) || a.writeFailed || a.overlong) break;
    if (code == CURLE_OK) {
      // libcurl reports a body shorter than its Content-Length and a dropped
      // connection as errors of their own; a reply cut inside its header
      // block it takes as complete, so that is checked here. The file is
      // whole only with at least one byte and, where the length is known,
      // exactly that many.
      const TransferPoint& r = outcome.reached;
      if (curl.headerBlockEnded() && a.accepted && r.bytes > 0 && (r.total < 0 || r.bytes == r.total)) {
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
