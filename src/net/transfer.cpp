#include "net/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "net/address.h"
#include "net/curl_handle.h"
#include "net/net_settings.h"
#include "net/segment_plan.h"
#include "net/transfer_steps.h"
#include "platform/files.h"
#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

// libcurl's receive buffer: 16 KB by default, which costs a read and a write
// per 16 KB. Larger pieces halve the system calls of a transfer.
constexpr long kReceiveBuffer = 512 * 1024;

}  // namespace

// The errors of a transfer that broke on the way, which continuing can mend.
bool transferBroke(CURLcode code) {
  return code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR || code == CURLE_OPERATION_TIMEDOUT ||
         code == CURLE_GOT_NOTHING || code == CURLE_SEND_ERROR || code == CURLE_COULDNT_CONNECT;
}

// Waits `pause` on the transfer's clock, or less when asked to stop (asked
// every 20 ms). True when asked to stop.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const StopCheck& stop, Clock& clock) {
  const auto end = clock.now() + pause;
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  while (clock.now() < end) {
    if (stop && stop()) return true;
    clock.waitUntil(lock, cv, std::min(end, clock.now() + std::chrono::milliseconds(20)), [] { return false; });
  }
  return stop && stop();
}

bool takeBandwidth(const std::shared_ptr<Bandwidth>& overall, const std::shared_ptr<Bandwidth>& limit, std::size_t n,
                   const StopCheck& stop) {
  return (!overall || overall->take(n, stop)) && (!limit || limit->take(n, stop));
}

// Writes all of `n` bytes at `at`; false with errno set when it cannot.
bool writeAll(int fd, const char* data, std::size_t n, std::int64_t at) {
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::pwrite(fd, data + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool plainEncoding(const CurlHandle& curl) {
  const std::string encoding = lowerAscii(curl.header("content-encoding:"));
  return encoding.empty() || encoding == "identity";
}

// The settings every GET of a transfer shares, with the site's own header
// lines and the user's cookies for the address.
void prepareTransferGet(CurlHandle& curl, const std::string& url, const SiteAccess& access) {
  const HttpTimeouts limits = httpTimeouts();
  curl.set(CURLOPT_URL, url.c_str());
  curl.set(CURLOPT_FOLLOWLOCATION, 1L);
  curl.set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl.set(CURLOPT_FAILONERROR, 1L);
  curl.set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl.setTimeLimits(limits.connect, limits.silence);
  curl.set(CURLOPT_USERAGENT, kPageUserAgent);
  if (!access.empty()) curl.setHeaders(withSiteAccess({}, url, access));
}

namespace {
// libcurl hands the body over 16 KB at a time whatever its buffer; one
// connection's bytes are gathered up to this much and written at once: a
// sixteenth of the writes (and of their time in the kernel), for a quarter
// of a megabyte held.
constexpr std::size_t kWriteGather = 256 * 1024;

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



// Whether the file a transfer writes is still the one at its path: another
// program (or the user) may delete or replace the part file while the
// transfer holds it open, and bytes written to a file nobody can reach are
// lost. Looked at every kLookEvery bytes written and at the end. Used under
// the lock of whoever writes.
struct FileWatch {
  static constexpr std::int64_t kLookEvery = 1024 * 1024;
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t sinceLook = 0;
  bool lost = false;

  FileWatch(int fd, std::string watched) : path(std::move(watched)) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      device = static_cast<std::uint64_t>(st.st_dev);
      inode = static_cast<std::uint64_t>(st.st_ino);
    }
  }
  // False once the path no longer names the file.
  bool look() {
    const FileIdentity now = fileIdentity(path);
    lost = lost || now.device != device || now.inode != inode;
    return !lost;
  }
  bool wrote(std::int64_t n) {
    sinceLook += n;
    if (sinceLook < kLookEvery) return !lost;
    sinceLook = 0;
    return look();
  }
};

// The segments of one file fetched over several connections, and what the
// connections share: the plan of its pieces, the open file, and why the
// segments end. Every field behind `mutex`.
struct Pieces {
  // The open `file` of `length` bytes and `fileValidator`, in `pieces`; the
  // calling thread is the one connection in use, on the first piece when
  // `onTheFirst`.
  Pieces(int file, FileWatch& fileWatch, const TransferOptions& o, std::string fileValidator, std::int64_t length,
         std::vector<Segment> pieces, bool onTheFirst, double firstAnswerSeconds = -1)
      : watch(&fileWatch),
        plan({o.minSegment, o.retries, static_cast<std::int64_t>(kWriteGather)}, length, std::move(pieces), onTheFirst,
             firstAnswerSeconds, std::chrono::steady_clock::now()),
        validator(std::move(fileValidator)),
        fd(file),
        options(&o),
        inUse(1),
        limit(o.connections) {}

  std::mutex mutex;
  FileWatch* watch = nullptr;
  SegmentPlan plan;
  std::string validator;
  int fd = -1;
  const TransferOptions* options = nullptr;
  int inUse = 0;           // connections open now
  int limit = 1;           // connections allowed at once (fewer once the server refuses one)
  bool mismatch = false;   // an answer was not exactly what was asked: one connection from here
  bool gaveUp = false;     // a connection broke more often than allowed
  bool writeFailed = false;
  int writeError = 0;
  bool closing = false;    // no more connections are opened
  std::chrono::steady_clock::time_point lastCheckpoint = std::chrono::steady_clock::now();
  std::condition_variable changed;

  bool over() const { return mismatch || gaveUp || writeFailed; }
  TransferPoint point() const { return plan.point(validator); }

  void setInUse(int n) {
    inUse = n;
    if (options->connectionsInUse) options->connectionsInUse(n);
    changed.notify_all();
  }
};

// Writes a piece of segment `index` that starts at its next byte, never past
// its end (which a connection that takes half of it may have moved).
// Returns the bytes taken; `done` tells whether the segment is whole now.
std::size_t writeSegment(Pieces& p, std::size_t index, const char* data, std::size_t n, bool& done) {
  std::lock_guard lock(p.mutex);
  // A request at its piece's end goes on over the pieces after it, unless
  // one connection is to go on from the known-good bytes instead.
  if (!p.over()) p.plan.grow(index, p.plan.segment(index).next + static_cast<std::int64_t>(n));
  const Segment& s = p.plan.segment(index);
  const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), s.end - s.next));
  if (take > 0 && (!writeAll(p.fd, data, take, s.next) || !p.watch->wrote(static_cast<std::int64_t>(take)))) {
    p.writeFailed = true;
    p.writeError = p.watch->lost ? 0 : errno;
    done = false;
    return 0;
  }
  p.plan.wrote(index, static_cast<std::int64_t>(take));
  done = p.plan.cutOff(index);
  const TransferOptions& o = *p.options;
  if (o.progress) o.progress(p.plan.held(), p.plan.total());
  const auto now = std::chrono::steady_clock::now();
  if (o.checkpoint && now - p.lastCheckpoint >= o.checkpointEvery && ::fdatasync(p.fd) == 0) {
    p.lastCheckpoint = now;
    o.checkpoint(p.point());
  }
  return take;
}

// A connection's bytes for its segment, gathered and written at once
// (writeSegment takes the segments' lock: written 16 KB at a time, the
// connections would queue on it and on the kernel for every piece). A
// slow connection's bytes still reach the disk within kGatherFor, so the
// rates the end-game compares and the progress move with them.
struct SegmentBytes {
  static constexpr auto kGatherFor = std::chrono::milliseconds(100);
  std::string bytes;
  std::chrono::steady_clock::time_point since;

  // Writes what is gathered; `done` becomes true when the segment is whole
  // (it is never set back). False when the write failed.
  bool flush(Pieces& p, std::size_t index, bool& done) {
    bool whole = false;
    bool failed = false;
    if (bytes.empty()) {
      std::lock_guard lock(p.mutex);
      whole = p.plan.cutOff(index);
      failed = p.writeFailed;
    } else {
      const std::size_t taken = writeSegment(p, index, bytes.data(), bytes.size(), whole);
      failed = taken == 0 && !whole;
      bytes.clear();
    }
    done = done || whole;
    return !failed;
  }
  // Adds `n` bytes that are to follow those gathered, and writes them all
  // when there are enough, when the first of them waited kGatherFor, or
  // when they are the last its request asked for (`lastOfRequest`). False
  // when the connection is to take no more: the segment is whole (`done`)
  // or the write failed.
  bool add(Pieces& p, std::size_t index, const char* data, std::size_t n, bool lastOfRequest, bool& done) {
    const auto now = std::chrono::steady_clock::now();
    if (bytes.empty()) {
      if (bytes.capacity() < kWriteGather) bytes.reserve(kWriteGather);
      since = now;
    }
    bytes.append(data, n);
    done = false;
    if (bytes.size() + CURL_MAX_WRITE_SIZE <= kWriteGather && now - since < kGatherFor && !lastOfRequest) return true;
    return flush(p, index, done) && !done;
  }
};

// One GET and where its bytes go.
struct Attempt {
  int fd = -1;
  std::int64_t offset = 0;      // where the body starts in the file
  std::int64_t written = 0;     // body bytes written by this attempt
  std::string gathered;         // body bytes after those, not yet written (see flushGathered)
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
  FileWatch* watch = nullptr;
  std::chrono::steady_clock::time_point* lastCheckpoint = nullptr;
  // Asked once the first answer is accepted, when it allows segments; from
  // then on this GET fetches the first segment (index 0) of `pieces`.
  std::function<Pieces*(const CurlHandle&, std::int64_t total)> segmentsFor;
  Pieces* pieces = nullptr;
  SegmentBytes segmentBytes;  // the first segment's, not yet written
  bool segmentDone = false;
};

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
    if (a.segmentsFor) a.pieces = a.segmentsFor(curl, length);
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

// Writes the gathered bytes after those written; false (the write failed,
// with its cause) when they cannot be.
bool flushGathered(Attempt& a) {
  if (a.gathered.empty() || a.writeFailed) return !a.writeFailed;
  const auto n = static_cast<std::int64_t>(a.gathered.size());
  if (!writeAll(a.fd, a.gathered.data(), a.gathered.size(), a.offset + a.written) || !a.watch->wrote(n)) {
    a.writeFailed = true;  // a full disk, for one, or a file taken away
    a.writeError = a.watch->lost ? 0 : errno;
    return false;
  }
  a.written += n;
  a.gathered.clear();
  return true;
}

bool takeBandwidth(const TransferOptions& o, std::size_t n) { return takeBandwidth(o.overall, o.limit, n, o.stop); }

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* a = static_cast<Attempt*>(user);
  size_t n = size * count;
  if (!accepts(*a)) return 0;
  // The overall speed limit and the download's own: waits here, not
  // reading meanwhile.
  if (!takeBandwidth(*a->options, n)) return 0;
  if (a->pieces) {
    // The first segment's connection: its end moves closer as others take
    // over; what arrives past it is left out when written, and the GET
    // then ends.
    return a->segmentBytes.add(*a->pieces, 0, data, n, false, a->segmentDone) ? n : 0;
  }
  const std::int64_t at = a->offset + a->written + static_cast<std::int64_t>(a->gathered.size());
  if (a->end >= 0 && at + static_cast<std::int64_t>(n) > a->end) {
    // Never more than the answer announced: what is past it is not the file's.
    a->overlong = true;
    n = static_cast<size_t>(a->end - at);
  }
  if (a->gathered.capacity() < kWriteGather) a->gathered.reserve(kWriteGather);
  a->gathered.append(data, n);
  if (a->gathered.size() + CURL_MAX_WRITE_SIZE > kWriteGather && !flushGathered(*a)) return 0;
  const TransferOptions& o = *a->options;
  if (o.progress) o.progress(at + static_cast<std::int64_t>(n), a->total);
  const auto now = std::chrono::steady_clock::now();
  // A checkpoint records only bytes on the disk.
  if (o.checkpoint && now - *a->lastCheckpoint >= o.checkpointEvery && flushGathered(*a) &&
      ::fdatasync(a->fd) == 0) {
    *a->lastCheckpoint = now;
    o.checkpoint(
        {a->offset + a->written, a->restarted || !a->ranged ? validatorOf(*a->curl) : a->validator, a->total, {}});
  }
  return a->overlong || a->writeFailed ? 0 : size * count;
}

}  // namespace

ProxyFailure proxyFailureOf(int code, const std::string& proxy) {
  if (proxy.empty()) return ProxyFailure::none;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ProxyFailure::notFound;
    case CURLE_COULDNT_CONNECT:
      return ProxyFailure::unreachable;
    case CURLE_PROXY:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an answer that is not HTTP at all
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      return ProxyFailure::badAnswer;
    default:
      return ProxyFailure::none;
  }
}

namespace {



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


// How one ranged GET for a segment ended.
// overtaken: its end was moved closer and it is whole up to there (another
// connection took over the rest, or half of it); unlike `done`, it gives no
// sample of the rate, since a connection cut off for being slow would.
// `late`: the request sent no byte before its piece went to a connection
// that sends (grow, waitedTooLong).
enum class PieceEnd { done, overtaken, late, broke, refused, mismatch, stopped, writeFailed };

// One ranged GET for the rest of segment `index`, accepted only as a 206
// with exactly that range, the file's length and its validator.
struct PieceFetch {
  Pieces* pieces = nullptr;
  std::size_t index = 0;
  std::int64_t from = 0;
  std::int64_t askedEnd = 0;  // the segment's end when asked; it may move closer since
  CurlHandle* curl = nullptr;
  bool judged = false;
  bool accepted = false;
  bool done = false;
  std::int64_t received = 0;  // body bytes that arrived, gathered or written
  SegmentBytes bytes;         // those not yet written
};

bool judgePiece(PieceFetch& f) {
  const CurlHandle& curl = *f.curl;
  if (!plainEncoding(curl) || curl.status() != 206) return false;
  std::int64_t start = 0, last = 0, total = 0;
  if (!readContentRange(curl.header("content-range:"), start, last, total)) return false;
  const std::string validator = validatorOf(curl);
  // Another version of the file (or another length) is a mismatch like any
  // other: one connection going on from the known-good bytes finds it too.
  std::lock_guard lock(f.pieces->mutex);
  if (total != f.pieces->plan.total() || validator != f.pieces->validator) return false;
  const std::int64_t length = contentLength(curl);
  return start == f.from && last == f.askedEnd - 1 && (length < 0 || length == last - start + 1);
}

size_t onPieceData(char* data, size_t size, size_t count, void* user) {
  auto* f = static_cast<PieceFetch*>(user);
  const size_t n = size * count;
  if (!f->judged) {
    f->judged = true;
    f->accepted = judgePiece(*f);
  }
  if (!f->accepted) return 0;
  if (f->received == 0) {
    std::lock_guard lock(f->pieces->mutex);
    f->pieces->plan.flowingNow(f->index, std::chrono::steady_clock::now());
  }
  if (!takeBandwidth(*f->pieces->options, n)) return 0;
  f->received += static_cast<std::int64_t>(n);
  const bool last = f->from + f->received >= f->askedEnd;
  return f->bytes.add(*f->pieces, f->index, data, n, last, f->done) ? n : 0;
}

PieceEnd fetchPiece(Pieces& p, std::size_t index, const std::string& url) {
  const TransferOptions& o = *p.options;
  CurlHandle curl(o.proxy);
  if (!curl) return PieceEnd::refused;
  PieceFetch f;
  f.pieces = &p;
  f.index = index;
  f.curl = &curl;
  {
    std::lock_guard lock(p.mutex);
    f.from = p.plan.segment(index).next;
    f.askedEnd = p.plan.segment(index).end;
    p.plan.starting(index, std::chrono::steady_clock::now());
  }
  if (f.from >= f.askedEnd) return PieceEnd::done;
  prepareTransferGet(curl, url, o.access);
  curl.set(CURLOPT_WRITEFUNCTION, onPieceData);
  curl.set(CURLOPT_WRITEDATA, &f);
  const std::string range = std::to_string(f.from) + "-" + std::to_string(f.askedEnd - 1);
  curl.set(CURLOPT_RANGE, range.c_str());
  // A connection whose rest another took over ends without waiting for
  // its next byte (a trickling one may not send one for long); so does one
  // that waited too long for its first.
  bool waitedTooLong = false;
  const StopCheck stopOrCutOff = [&] {
    if (o.stop && o.stop()) return true;
    std::lock_guard lock(p.mutex);
    waitedTooLong = p.plan.waitedTooLong(index, std::chrono::steady_clock::now());
    return waitedTooLong || p.plan.cutOff(index);
  };
  curl.stopWhen(stopOrCutOff);
  const CURLcode code = curl.perform();
  // Whatever ended the GET, the bytes it brought go to the disk.
  f.bytes.flush(p, index, f.done);
  if (code == CURLE_OK && curl.headerBlockEnded() && !f.judged) {
    f.judged = true;
    f.accepted = judgePiece(f);
  }
  {
    std::lock_guard lock(p.mutex);
    if (p.plan.segment(index).end < f.askedEnd && p.plan.cutOff(index)) {
      return f.received == 0 ? PieceEnd::late : PieceEnd::overtaken;
    }
  }
  if (waitedTooLong && f.received == 0 && !(o.stop && o.stop())) return PieceEnd::late;
  if (f.done) return PieceEnd::done;
  if (o.stop && o.stop()) return PieceEnd::stopped;
  {
    std::lock_guard lock(p.mutex);
    if (p.writeFailed) return PieceEnd::writeFailed;
  }
  if (f.judged && !f.accepted) return PieceEnd::mismatch;
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    const long status = curl.status();
    return status == 429 || status == 503 ? PieceEnd::refused : PieceEnd::mismatch;
  }
  if (code == CURLE_OK) return f.accepted ? PieceEnd::broke : PieceEnd::mismatch;
  if (!transferBroke(code)) return PieceEnd::mismatch;
  return f.received > 0 ? PieceEnd::broke : PieceEnd::refused;
}

// A connection's life: its segment (or one it takes), then more, until
// nothing is left to take, the segments end, or it stops. A broken GET goes
// on after a pause, as often as a single transfer would; a connection the
// server refuses leaves its segment to the others, unless it is the last.
constexpr auto kLookAgain = std::chrono::milliseconds(100);

void runConnection(Pieces& p, int index, const std::string& url) {
  const TransferOptions& o = *p.options;
  int retries = 0;
  std::chrono::milliseconds pause = o.firstPause;
  for (;;) {
    {
      std::unique_lock lock(p.mutex);
      while (index < 0 && !p.over() && !(o.stop && o.stop())) {
        const auto now = std::chrono::steady_clock::now();
        index = p.plan.take(false, now);
        if (index < 0) index = p.plan.takeFromSlowest(true, now);
        if (index >= 0 || !p.plan.anySilent()) break;
        // Nothing to take but a piece whose request has sent nothing yet:
        // should it stay silent past the bound, this connection takes it.
        p.changed.wait_for(lock, kLookAgain);
      }
      if (index < 0) break;
      if (p.over() || (o.stop && o.stop())) {
        p.plan.release(static_cast<std::size_t>(index));
        break;
      }
    }
    const PieceEnd end = fetchPiece(p, static_cast<std::size_t>(index), url);
    std::unique_lock lock(p.mutex);
    const auto release = [&] {
      p.plan.release(static_cast<std::size_t>(index));
      index = -1;
    };
    if (end == PieceEnd::done || end == PieceEnd::overtaken) {
      if (end == PieceEnd::done) p.plan.finished(static_cast<std::size_t>(index), std::chrono::steady_clock::now());
      release();
      retries = 0;
      pause = o.firstPause;
      continue;
    }
    if (end == PieceEnd::stopped) {
      release();
      break;
    }
    if (end == PieceEnd::mismatch || end == PieceEnd::writeFailed) {
      p.mismatch = p.mismatch || end == PieceEnd::mismatch;
      release();
      break;
    }
    if ((end == PieceEnd::refused || end == PieceEnd::late) && p.inUse > 1) {
      // The server will not have this many, or is slow to start a range:
      // the connections that work keep the work, and no further one is
      // opened.
      p.limit = std::max(1, p.inUse - 1);
      release();
      break;
    }
    if (++retries > o.retries) {
      p.gaveUp = true;
      release();
      break;
    }
    lock.unlock();
    if (pauseUnlessStopped(pause, o.stop, *o.clock)) {
      lock.lock();
      release();
      break;
    }
    pause *= 2;
  }
  std::lock_guard lock(p.mutex);
  p.setInUse(p.inUse - 1);
}

// Opens the further connections: at once, as many as the limit allows, each
// on a piece worth one; after that, at each look, as many as the limit
// allows and pay (with them the rest of the file would still take at least
// kWorthAConnection at the rate of the last moments; a fast server finishes
// before another connection would pay off), and a fresh one for the rest of
// a piece whose connection trickles. Its destructor waits for the
// connections it opened.
//
// The first wave does not wait for a rate: the first moments' rate is the
// socket buffers filling, far above what a connection keeps up, and a
// server that limits each request charges that burst to the first
// connection later on. Pieces made at once are alike, so the connections
// end together; pieces cut from a first connection already under way, or
// opened a few at a time, leave the last ones ending alone.
class Opener {
 public:
  // Made before any other connection runs: the bytes held now are the
  // rate's first sample.
  Opener(Pieces& p, std::string url) : p_(p), url_(std::move(url)) {
    samples_.push_back({started_, p_.plan.held()});
    thread_ = std::thread([this] { run(); });
  }
  // Stops opening connections and waits for those it opened.
  ~Opener() {
    {
      std::lock_guard lock(p_.mutex);
      p_.closing = true;
    }
    p_.changed.notify_all();
    thread_.join();
    for (std::thread& t : connections_) t.join();
  }

 private:
  static constexpr auto kLook = std::chrono::milliseconds(20);
  static constexpr auto kRateWindow = std::chrono::milliseconds(200);
  static constexpr double kWorthAConnection = 0.5;  // seconds

  // How many more connections pay at the recent rate: as many as keep the
  // rest of the file at kWorthAConnection or more when each new one fetches
  // what each open one does now; one while there is no rate yet (caller
  // holds the lock).
  int worthMore(std::chrono::steady_clock::time_point now) {
    const std::int64_t held = p_.plan.held();
    samples_.push_back({now, held});
    while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.erase(samples_.begin());
    const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
    const double rate = seconds > 0 ? static_cast<double>(held - samples_.front().second) / seconds : 0;
    if (rate <= 0) return 1;
    const double perConnection = rate / std::max(1, p_.inUse);
    const double paying = static_cast<double>(p_.plan.total() - held) / (kWorthAConnection * perConnection);
    return static_cast<int>(std::min<double>(paying - p_.inUse, 16));
  }

  void run() {
    const TransferOptions& o = *p_.options;
    for (bool first = true;; first = false) {
      std::vector<int> opened;
      {
        std::unique_lock lock(p_.mutex);
        if (!first) p_.changed.wait_for(lock, kLook, [&] { return p_.closing; });
        if (p_.closing || p_.over() || (o.stop && o.stop())) return;
        const int allowed = std::min(p_.limit, o.connections) - p_.inUse;
        // A piece whose connection trickles goes to a fresh one whatever the
        // rate of the whole says.
        if (allowed > 0) {
          if (const int slow = p_.plan.takeFromSlowest(false, std::chrono::steady_clock::now()); slow >= 0) opened.push_back(slow);
        }
        const int free = allowed - static_cast<int>(opened.size());
        const int more = first ? free : std::min(free, worthMore(std::chrono::steady_clock::now()));
        for (int i = 0; i < more; ++i) {
          const int index = p_.plan.take(true, std::chrono::steady_clock::now());
          if (index < 0) break;
          opened.push_back(index);
        }
        if (!opened.empty()) p_.setInUse(p_.inUse + static_cast<int>(opened.size()));
      }
      for (const int index : opened) connections_.emplace_back([this, index] { runConnection(p_, index, url_); });
    }
  }

  Pieces& p_;
  std::string url_;
  std::thread thread_;
  std::vector<std::thread> connections_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples_;
};

// Where a file fetched in segments stands for one connection to go on
// with: the bytes from the start that are known good, with the validator
// and length.
TransferPoint knownPrefix(const TransferPoint& point) {
  TransferPoint prefix{0, point.validator, point.total, {}};
  for (const Segment& s : point.segments) {
    if (s.start != prefix.bytes) break;
    prefix.bytes = s.next;
    if (s.next < s.end) break;
  }
  return prefix;
}

// The segments of `from` are plausible for a file of its length: in order,
// tiling it, each with its next byte inside it.
bool tilesTheFile(const TransferPoint& from) {
  std::int64_t at = 0;
  for (const Segment& s : from.segments) {
    if (s.start != at || s.next < s.start || s.next > s.end || s.end <= s.start) return false;
    at = s.end;
  }
  return from.total > 0 && at == from.total && !from.validator.empty();
}

// The segments after the first GET (or after a restart): the calling thread
// is a connection too (on `first`, or on one it takes), the opener (made
// here when there is none yet) adds the others. Fills `outcome` and returns true when the segments settled the
// transfer; false when one connection is to go on from outcome.reached.
bool finishSegments(Pieces& p, std::unique_ptr<Opener> opener, int first, const std::string& url,
                    TransferOutcome& outcome) {
  if (!opener) opener = std::make_unique<Opener>(p, url);
  runConnection(p, first, url);
  {
    std::unique_lock lock(p.mutex);
    p.changed.wait(lock, [&] { return p.inUse == 0; });
  }
  opener.reset();
  const TransferOptions& o = *p.options;
  std::lock_guard lock(p.mutex);
  outcome.reached = p.point();
  if (o.connectionsInUse) o.connectionsInUse(1);
  if (o.stop && o.stop()) {
    outcome.result = TransferResult::stopped;
    return true;
  }
  if (p.writeFailed) {
    outcome.noSpace = p.writeError == ENOSPC || p.writeError == EDQUOT;
    return true;
  }
  if (p.mismatch) {
    // One connection goes on from the bytes known good; another version of
    // the file is found there and fails as it would for one connection.
    outcome.reached = knownPrefix(outcome.reached);
    return false;
  }
  if (p.gaveUp) return true;
  if (p.plan.held() == p.plan.total()) {
    outcome.reached = {p.plan.total(), p.validator, p.plan.total(), {}};
    outcome.result = TransferResult::complete;
  }
  return true;
}

// The answer to a first GET allows segments: a length worth two of them,
// a validator and byte ranges.
bool allowsSegments(const CurlHandle& curl, std::int64_t total, const TransferOptions& o) {
  return o.connections > 1 && curl.status() == 200 && total >= 2 * o.minSegment && !validatorOf(curl).empty() &&
         lowerAscii(trimText(curl.header("accept-ranges:"))) == "bytes";
}

}  // namespace

// The transfer; `watched` gets the file it writes once it is open.
static TransferOutcome transferInto(const std::string& address, const std::string& path, const TransferOptions& options,
                             std::optional<FileWatch>& watched) {
  TransferOutcome outcome;
  outcome.reached = options.from;
  if (address.empty()) return outcome;
  const bool segmented = !options.from.segments.empty();
  const bool continuing = options.from.bytes > 0 || segmented;
  const int fd = openTarget(toNativePath(path), continuing);
  if (fd < 0) {
    outcome.noSpace = errno == ENOSPC || errno == EDQUOT;
    outcome.reached = {};
    return outcome;
  }
  FileWatch& watch = watched.emplace(fd, path);
  const std::string url = curlUrl(address);
  // The file continued in segments; with only one connection now, or with
  // segments that make no sense, from the bytes known good at its start.
  if (segmented) {
    if (options.connections > 1 && tilesTheFile(options.from) &&
        ::ftruncate(fd, options.from.total) == 0) {
      Pieces p(fd, watch, options, options.from.validator, options.from.total, options.from.segments, false);
      if (finishSegments(p, nullptr, -1, url, outcome)) {
        if (::close(fd) != 0 && outcome.result == TransferResult::complete) outcome.result = TransferResult::failed;
        return outcome;
      }
    } else {
      outcome.reached = tilesTheFile(options.from) ? knownPrefix(options.from) : TransferPoint{};
    }
  }
  if (outcome.reached.bytes > 0 && ::ftruncate(fd, outcome.reached.bytes) != 0) {
    ::close(fd);
    return outcome;
  }
  if (outcome.reached.bytes == 0) {
    outcome.reached = {};
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return outcome;
    }
  }
  if (outcome.reached.total >= 0 && outcome.reached.bytes == outcome.reached.total && outcome.reached.bytes > 0) {
    // Stopped just as the last byte arrived: the file is whole already.
    outcome.result = ::close(fd) == 0 ? TransferResult::complete : TransferResult::failed;
    return outcome;
  }
  // Segments for a new file, once its first answer allows them; further
  // connections are opened from then on, while the first GET goes on.
  std::unique_ptr<Pieces> pieces;
  std::unique_ptr<Opener> opener;
  const auto segmentsFor = [&](const CurlHandle& curl, std::int64_t total) -> Pieces* {
    if (!allowsSegments(curl, total, options) || ::ftruncate(fd, total) != 0) return nullptr;
    curl_off_t firstByteUs = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_STARTTRANSFER_TIME_T, &firstByteUs);
    pieces = std::make_unique<Pieces>(fd, watch, options, validatorOf(curl), total, std::vector<Segment>{{0, 0, total}},
                                      true, firstByteUs < 0 ? -1 : static_cast<double>(firstByteUs) / 1e6);
    opener = std::make_unique<Opener>(*pieces, url);
    return pieces.get();
  };
  bool restartUsed = false;
  bool segmentsTried = false;
  std::chrono::milliseconds pause = options.firstPause;
  auto lastCheckpoint = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    CurlHandle curl(options.proxy);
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
    a.watch = &watch;
    a.lastCheckpoint = &lastCheckpoint;
    if (!a.ranged && !segmentsTried) a.segmentsFor = segmentsFor;
    prepareTransferGet(curl, url, options.access);
    curl.set(CURLOPT_WRITEFUNCTION, onData);
    curl.set(CURLOPT_WRITEDATA, &a);
    const std::string range = std::to_string(a.offset) + "-";
    if (a.ranged) curl.set(CURLOPT_RANGE, range.c_str());
    // Once this GET carries the first segment, another connection may take
    // over its rest (the end-game): it then ends at once.
    const StopCheck stopOrCutOff = [&] {
      if (options.stop && options.stop()) return true;
      if (!a.pieces) return false;
      std::lock_guard lock(a.pieces->mutex);
      return a.pieces->plan.cutOff(0);
    };
    curl.stopWhen(stopOrCutOff);
    const CURLcode code = curl.perform();
    // Whatever ended the GET, the bytes it brought go to the disk.
    flushGathered(a);
    if (a.pieces) {
      a.segmentBytes.flush(*a.pieces, 0, a.segmentDone);
    }
    // An answer without a body is judged by its head all the same.
    if (code == CURLE_OK && curl.headerBlockEnded()) accepts(a);
    if (a.pieces) {
      // The first GET became the first segment's connection: the others
      // join it, and this thread goes on as one of them.
      segmentsTried = true;
      int first = 0;
      {
        std::lock_guard lock(a.pieces->mutex);
        if (a.segmentDone || a.pieces->writeFailed || a.pieces->plan.cutOff(0)) {
          a.pieces->plan.release(0);
          first = -1;
        }
      }
      if (finishSegments(*a.pieces, std::move(opener), first, url, outcome)) break;
      if (outcome.reached.bytes > 0 && ::ftruncate(fd, outcome.reached.bytes) != 0) break;
      continue;
    }
    restartUsed = restartUsed || a.restarted;
    if (a.accepted) {
      outcome.reached.bytes = a.offset + a.written;
      outcome.reached.total = a.total;
      if (!a.ranged || a.restarted) outcome.reached.validator = validatorOf(curl);
    }
    // The status of an answer that refused the file (libcurl ends such a
    // transfer itself, before any byte of its body).
    if (!a.accepted && curl.status() >= 300) outcome.httpStatus = curl.status();
    // No answer of the server at all: where a proxy stands between, it may
    // be what failed.
    if (code != CURLE_OK && !a.judged && curl.status() == 0 && outcome.reached.bytes == 0) {
      outcome.proxy = proxyFor(url, options.proxy);
      outcome.proxyFailure = proxyFailureOf(code, outcome.proxy);
      if (outcome.proxyFailure == ProxyFailure::none) outcome.proxy.clear();
    }
    if (a.otherFile) {
      outcome.otherFile = true;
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
    if (!transferBroke(code) || outcome.reached.bytes == 0 || attempt >= options.retries) break;
    if (pauseUnlessStopped(pause, options.stop, *options.clock)) {
      outcome.result = TransferResult::stopped;
      break;
    }
    pause *= 2;
  }
  if (::close(fd) != 0 && outcome.result == TransferResult::complete) outcome.result = TransferResult::failed;
  return outcome;
}

TransferOutcome downloadToFile(const std::string& address, const std::string& path, const TransferOptions& options) {
  std::optional<FileWatch> watch;
  TransferOutcome outcome = transferInto(address, path, options, watch);
  // However the transfer ended, the file at the path must still be the one
  // it wrote.
  if (watch) {
    outcome.device = watch->device;
    outcome.inode = watch->inode;
    if (!watch->look()) {
      outcome.fileLost = true;
      outcome.noSpace = false;
      outcome.reached = {};
      if (outcome.result == TransferResult::complete) outcome.result = TransferResult::failed;
    }
  }
  return outcome;
}

}  // namespace zumelo
