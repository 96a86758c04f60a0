#include "streams/stream_fetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "net/curl_handle.h"
#include "net/transfer_steps.h"
#include "platform/files.h"

namespace zumelo {
namespace {

// A part of a piece that one connection fetches: the piece's bytes
// [start, end) of which [start, next) are in its part file; end -1 while
// the piece's length is not known (it runs to the end of the resource).
struct Part {
  std::int64_t start = 0;
  std::int64_t next = 0;
  std::int64_t end = -1;
  bool busy = false;
  bool done = false;
};

// A piece some connection is on.
struct Flight {
  int track = 0;
  std::int64_t index = 0;
  std::int64_t size = -1;  // the piece's bytes, where known
  bool splittable = false; // its server serves ranges and its size is known
  std::vector<Part> parts;
};

std::string partFile(const std::string& piece, std::int64_t start) { return piece + ".part" + std::to_string(start); }

bool retryable(long status) { return status == 408 || status == 429 || status >= 500; }

// "bytes FIRST-LAST/TOTAL": FIRST; -1 where it is not that.
std::int64_t rangeStart(const std::string& contentRange) {
  long long first = -1;
  return std::sscanf(contentRange.c_str(), "bytes %lld-", &first) == 1 ? first : -1;
}

class Fetch {
 public:
  Fetch(const StreamPlan& plan, const std::string& folder, const StreamFetchOptions& options)
      : plan_(plan), folder_(folder), o_(options) {}

  StreamFetchOutcome run();

 private:
  struct Job {
    Flight* flight = nullptr;
    std::size_t part = 0;
  };
  enum class End { done, stopped, failed };
  struct Attempt;

  void scanFolder();
  bool fetchKeys();
  void connection();
  // A part for a free connection (under the lock): a part nobody is on,
  // the next piece, or half of the largest rest another connection has.
  bool take(Job& job);
  End fetchPart(const Job& job);
  // The bytes of an answer for the part `a` fetches: checked on the first,
  // then written; fewer than `n` stops the request (its part is whole).
  size_t onBytes(Attempt& a, CurlHandle& curl, const char* data, size_t n);
  // The piece's parts put together (and decrypted) under its name.
  End finish(Flight& flight);
  void fail(StreamFailure failure, const Flight* flight, long status, const std::string& error);
  void writeFailed(int error) { fail(error == ENOSPC || error == EDQUOT ? StreamFailure::noSpace : StreamFailure::cannotWrite, nullptr, 0, ""); }
  void told();  // progress, under progressMutex_
  bool stopped() const { return o_.stop && o_.stop(); }
  // Stopped, or failed: the other connections end too (their pieces are
  // of no use to a download that failed).
  bool ending() const { return abandoned_.load() || stopped(); }
  const StreamPiece& pieceOf(const Flight& f) const { return plan_.tracks[f.track].pieces[f.index]; }
  std::string pieceFile(const Flight& f) const { return streamPieceFile(folder_, f.track, f.index); }

  const StreamPlan& plan_;
  const std::string folder_;
  const StreamFetchOptions& o_;
  std::vector<std::string> keys_;
  CurlShare share_;  // the fragments' requests take up each other's connections

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Flight> flights_;  // pointers stay valid while others come and go
  std::vector<std::vector<bool>> done_;
  int nextTrack_ = 0;
  std::int64_t nextIndex_ = 0;
  int busy_ = 0;
  bool failed_ = false;
  StreamFetchOutcome outcome_;
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> piecesDone_{0};
  std::atomic<bool> abandoned_{false};
  std::mutex progressMutex_;
};

void Fetch::scanFolder() {
  done_.resize(plan_.tracks.size());
  for (std::size_t t = 0; t < plan_.tracks.size(); ++t) done_[t].assign(plan_.tracks[t].pieces.size(), false);
  // What an earlier run left: whole pieces, and the first part of a piece
  // (a run goes on from its end). Other parts (halves that a connection
  // took over) are fetched again, and their files go.
  std::map<std::pair<int, std::int64_t>, std::int64_t> firstParts;
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    int track = -1;
    long long index = -1, start = -1;
    int used = 0;
    const std::string name = e->d_name;
    if (std::sscanf(name.c_str(), "t%d-%lld%n", &track, &index, &used) != 2 || track < 0 ||
        track >= static_cast<int>(plan_.tracks.size()) || index < 0 ||
        index >= static_cast<long long>(plan_.tracks[track].pieces.size())) {
      continue;
    }
    const std::string path = folder_ + "/" + name;
    const std::string rest = name.substr(static_cast<std::size_t>(used));
    if (rest.empty()) {
      done_[track][index] = true;
      bytes_ += fileSize(path);
      ++piecesDone_;
    } else if (std::sscanf(rest.c_str(), ".part%lld", &start) == 1 && start == 0) {
      firstParts[{track, index}] = fileSize(path);
    } else {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
  for (const auto& [where, size] : firstParts) {
    if (done_[where.first][where.second]) continue;
    Flight f;
    f.track = where.first;
    f.index = where.second;
    const StreamPiece& piece = plan_.tracks[f.track].pieces[f.index];
    f.size = piece.length;
    f.splittable = piece.length >= 0;
    f.parts.push_back({0, size, piece.length, false, false});
    bytes_ += size;
    flights_.push_back(std::move(f));
  }
}

bool Fetch::fetchKeys() {
  for (std::size_t k = 0; k < plan_.keys.size(); ++k) {
    std::string address = plan_.keys[k];
    std::string body;
    StreamFetchOutcome got = fetchStreamText(address, body, 4096, o_);
    if (got.result == TransferResult::stopped) return false;
    if (got.result == TransferResult::complete && body.size() != 16) {
      got.result = TransferResult::failed;
      got.error = "the key is " + std::to_string(body.size()) + " bytes, not 16";
    }
    if (got.result != TransferResult::complete) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      outcome_ = got;
      outcome_.failure = StreamFailure::key;
      outcome_.piece = static_cast<std::int64_t>(k);
      outcome_.address = plan_.keys[k];
      return false;
    }
    keys_.push_back(body);
  }
  return true;
}

bool Fetch::take(Job& job) {
  // A part an earlier run began, or one handed back.
  for (Flight& f : flights_) {
    for (std::size_t p = 0; p < f.parts.size(); ++p) {
      if (!f.parts[p].busy && !f.parts[p].done) {
        f.parts[p].busy = true;
        job = {&f, p};
        return true;
      }
    }
  }
  // The next piece nobody has.
  while (nextTrack_ < static_cast<int>(plan_.tracks.size())) {
    const auto& pieces = plan_.tracks[nextTrack_].pieces;
    if (nextIndex_ >= static_cast<std::int64_t>(pieces.size())) {
      ++nextTrack_;
      nextIndex_ = 0;
      continue;
    }
    const std::int64_t index = nextIndex_++;
    if (done_[nextTrack_][index]) continue;
    bool inFlight = false;
    for (const Flight& f : flights_) inFlight = inFlight || (f.track == nextTrack_ && f.index == index);
    if (inFlight) continue;
    Flight f;
    f.track = nextTrack_;
    f.index = index;
    f.size = pieces[index].length;
    f.splittable = f.size >= 0;
    f.parts.push_back({0, 0, f.size, true, false});
    flights_.push_back(std::move(f));
    job = {&flights_.back(), 0};
    return true;
  }
  // Half of the largest rest another connection has still to fetch.
  Flight* best = nullptr;
  std::size_t bestPart = 0;
  std::int64_t bestRest = 2 * std::max<std::int64_t>(o_.minSplit, 1) - 1;
  for (Flight& f : flights_) {
    if (!f.splittable) continue;
    for (std::size_t p = 0; p < f.parts.size(); ++p) {
      const Part& part = f.parts[p];
      if (part.done || part.end < 0 || part.end - part.next <= bestRest) continue;
      best = &f;
      bestPart = p;
      bestRest = part.end - part.next;
    }
  }
  if (!best) return false;
  // The cut part is ended at the middle before the new one is added: the
  // vector may move its parts to grow.
  const std::int64_t end = best->parts[bestPart].end;
  const std::int64_t middle = best->parts[bestPart].next + (end - best->parts[bestPart].next) / 2;
  best->parts[bestPart].end = middle;
  best->parts.push_back({middle, middle, end, true, false});
  job = {best, best->parts.size() - 1};
  return true;
}

struct Fetch::Attempt {
  Fetch* fetch = nullptr;
  Job job;
  int fd = -1;
  std::int64_t asked = 0;  // the resource's byte the request asked to start at
  bool ranged = false;
  bool checked = false;
  std::int64_t skip = 0;   // bytes of the answer to pass over (a server that ignored the range)
  bool badAnswer = false;
  int writeError = 0;
};

Fetch::End Fetch::fetchPart(const Job& job) {
  Flight& f = *job.flight;
  std::string path;
  std::int64_t start = 0, next = 0;
  {
    std::lock_guard lock(mutex_);
    start = f.parts[job.part].start;
    next = f.parts[job.part].next;
    path = partFile(pieceFile(f), start);
  }
  {
    // A part an earlier run fetched whole but did not put together.
    std::lock_guard lock(mutex_);
    const Part& part = f.parts[job.part];
    if (part.end >= 0 && part.next >= part.end && part.next > part.start) return End::done;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (next == start ? O_TRUNC : 0), 0600);
  if (fd < 0) {
    writeFailed(errno);
    return End::failed;
  }
  const StopCheck ends = [this] { return ending(); };
  std::chrono::milliseconds pause = o_.firstPause;
  End end = End::failed;
  for (int attempt = 0;; ++attempt) {
    Attempt a;
    a.fetch = this;
    a.job = job;
    a.fd = fd;
    long status = 0;
    CURLcode code = CURLE_OK;
    {
      CurlHandle curl(o_.proxy);
      share_.use(curl);
      const StreamPiece& piece = pieceOf(f);
      prepareTransferGet(curl, piece.uri, o_.access);
      std::int64_t from = 0, last = -1;
      {
        std::lock_guard lock(mutex_);
        const Part& part = f.parts[job.part];
        from = piece.offset + part.next;
        if (part.end >= 0) last = piece.offset + part.end - 1;
        a.ranged = piece.length >= 0 || part.next > 0 || part.end >= 0;
        // A piece of unknown length that an earlier request (or run) left
        // part-way is asked from its last byte held: the answer then always
        // has a byte, and its Content-Range says where the piece ends, even
        // where nothing of it was missing.
        if (part.end < 0 && part.next > 0) {
          --from;
          a.skip = 1;
        }
      }
      a.asked = from;
      const std::string range = std::to_string(from) + "-" + (last >= 0 ? std::to_string(last) : "");
      if (a.ranged) curl.set(CURLOPT_RANGE, range.c_str());
      // The write callback needs the handle to read the answer's status and
      // headers on its first bytes.
      struct Sink {
        Attempt* a;
        CurlHandle* curl;
      } sink{&a, &curl};
      curl.set(CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        return s->a->fetch->onBytes(*s->a, *s->curl, data, size * count);
      });
      curl.set(CURLOPT_WRITEDATA, &sink);
      curl.stopWhen(ends);
      code = curl.perform();
      status = curl.status();
    }
    std::unique_lock lock(mutex_);
    Part& part = f.parts[job.part];
    if (part.end < 0 && code == CURLE_OK && !a.badAnswer && part.next > part.start) part.end = part.next;
    if (part.end >= 0 && part.next >= part.end && part.next > part.start) {
      end = End::done;
      break;
    }
    lock.unlock();
    if (ending()) {
      end = End::stopped;
      break;
    }
    if (a.writeError != 0) {
      writeFailed(a.writeError);
      break;
    }
    const bool refused = code == CURLE_HTTP_RETURNED_ERROR && !retryable(status);
    if (refused || attempt >= o_.retries) {
      fail(StreamFailure::piece, &f, code == CURLE_HTTP_RETURNED_ERROR ? status : 0,
           a.badAnswer ? "the server answered with another range" : code == CURLE_OK ? "the answer was cut short"
                                                                                    : curl_easy_strerror(code));
      break;
    }
    if (pauseUnlessStopped(pause, ends, *o_.clock)) {
      end = End::stopped;
      break;
    }
    pause *= 2;
  }
  ::close(fd);
  return end;
}

size_t Fetch::onBytes(Attempt& a, CurlHandle& curl, const char* data, size_t n) {
  Flight& f = *a.job.flight;
  const StreamPiece& piece = pieceOf(f);
  if (!a.checked) {
    a.checked = true;
    const long status = curl.status();
    if (!plainEncoding(curl)) {
      a.badAnswer = true;
      return 0;
    }
    if (status == 206) {
      // Only the range asked for.
      const std::string range = curl.header("content-range:");
      if (!a.ranged || rangeStart(range) != a.asked) {
        a.badAnswer = true;
        return 0;
      }
      long long first = 0, lastByte = 0, total = 0;
      std::lock_guard lock(mutex_);
      Part& part = f.parts[a.job.part];
      if (part.end < 0 && piece.length < 0 &&
          std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &lastByte, &total) == 3 && total > 0) {
        f.size = part.end = total;
        f.splittable = true;
        changed_.notify_all();
      }
    } else if (status == 200 && a.ranged) {
      // A server that ignores ranges sends the whole resource: the bytes
      // before the ones asked for are passed over, and no other connection
      // is given a part of this piece.
      a.skip += a.asked;
      std::lock_guard lock(mutex_);
      f.splittable = false;
    } else if (status == 200) {
      curl_off_t length = -1;
      curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      std::string ranges = curl.header("accept-ranges:");
      std::lock_guard lock(mutex_);
      Part& part = f.parts[a.job.part];
      if (length > 0 && part.end < 0) {
        f.size = part.end = length;
        f.splittable = ranges == "bytes";
        changed_.notify_all();  // a free connection may take half of it now
      }
    } else {
      a.badAnswer = true;
      return 0;
    }
  }
  std::size_t offset = 0;
  if (a.skip > 0) {
    offset = static_cast<std::size_t>(std::min<std::int64_t>(a.skip, static_cast<std::int64_t>(n)));
    a.skip -= static_cast<std::int64_t>(offset);
    if (offset == n) return n;
  }
  const std::size_t arrived = n - offset;
  if (!takeBandwidth(o_.overall, o_.limit, arrived, o_.stop)) return 0;
  std::int64_t start = 0, next = 0, end = -1;
  {
    std::lock_guard lock(mutex_);
    const Part& part = f.parts[a.job.part];
    start = part.start;
    next = part.next;
    end = part.end;
  }
  // Never past the part's end, which another connection may have moved
  // closer meanwhile (bytes past it that were written still are left out
  // when the piece is put together).
  const std::size_t keep =
      end < 0 ? arrived : static_cast<std::size_t>(std::clamp<std::int64_t>(end - next, 0, static_cast<std::int64_t>(arrived)));
  if (keep > 0 && !writeAll(a.fd, data + offset, keep, next - start)) {
    a.writeError = errno != 0 ? errno : EIO;
    return 0;
  }
  {
    std::lock_guard lock(mutex_);
    f.parts[a.job.part].next += static_cast<std::int64_t>(keep);
  }
  bytes_ += static_cast<std::int64_t>(keep);
  told();
  return keep == arrived ? n : 0;
}

Fetch::End Fetch::finish(Flight& flight) {
  std::vector<Part> parts;
  {
    std::lock_guard lock(mutex_);
    parts = flight.parts;
  }
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.start < b.start; });
  const StreamPiece& piece = pieceOf(flight);
  const std::string whole = pieceFile(flight);
  const std::string next = whole + ".whole";
  const int out = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    writeFailed(errno);
    return End::failed;
  }
  EVP_CIPHER_CTX* cipher = nullptr;
  if (piece.key >= 0) {
    cipher = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(cipher, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(keys_[static_cast<std::size_t>(piece.key)].data()),
                       piece.iv.data());
  }
  // Buffers no larger than the piece: a stream may have many small ones.
  std::int64_t held = 0;
  for (const Part& part : parts) held += std::max<std::int64_t>(part.next - part.start, 0);
  std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(held, 4096, 1 << 20)));
  std::vector<unsigned char> clear(buffer.size() + 32);
  std::int64_t written = 0;
  bool ok = true, undecryptable = false;
  const auto put = [&](const char* data, std::size_t n) {
    if (!writeAll(out, data, n, written)) return false;
    written += static_cast<std::int64_t>(n);
    return true;
  };
  for (const Part& part : parts) {
    const int in = ::open(partFile(whole, part.start).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    std::int64_t left = part.end - part.start;
    while (ok && in >= 0 && left > 0) {
      const ssize_t r = ::read(in, buffer.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()))));
      if (r <= 0) break;
      left -= r;
      if (cipher) {
        int n = 0;
        ok = EVP_DecryptUpdate(cipher, clear.data(), &n, reinterpret_cast<const unsigned char*>(buffer.data()),
                               static_cast<int>(r)) == 1 &&
             put(reinterpret_cast<const char*>(clear.data()), static_cast<std::size_t>(n));
      } else {
        ok = put(buffer.data(), static_cast<std::size_t>(r));
      }
    }
    if (in >= 0) ::close(in);
    // A part file shorter than its part: the piece is not whole after all.
    if (left > 0) ok = false;
  }
  if (ok && cipher) {
    int n = 0;
    undecryptable = EVP_DecryptFinal_ex(cipher, clear.data(), &n) != 1;
    ok = !undecryptable && put(reinterpret_cast<const char*>(clear.data()), static_cast<std::size_t>(n));
  }
  EVP_CIPHER_CTX_free(cipher);
  const int error = errno;
  // On the disk before it counts as whole: a piece kept across runs is never
  // one a power cut cut short.
  ok = ok && ::fdatasync(out) == 0;
  ::close(out);
  if (ok) ok = ::rename(next.c_str(), whole.c_str()) == 0;
  if (!ok) {
    ::unlink(next.c_str());
    if (undecryptable) {
      fail(StreamFailure::undecryptable, &flight, 0, "");
    } else {
      writeFailed(error != 0 ? error : EIO);
    }
    return End::failed;
  }
  for (const Part& part : parts) ::unlink(partFile(whole, part.start).c_str());
  return End::done;
}

void Fetch::fail(StreamFailure failure, const Flight* flight, long status, const std::string& error) {
  std::lock_guard lock(mutex_);
  if (failed_) return;  // the first cause is the one told
  failed_ = true;
  abandoned_ = true;
  outcome_.failure = failure;
  if (flight) {
    outcome_.track = flight->track;
    outcome_.piece = flight->index;
    outcome_.address = pieceOf(*flight).uri;
  }
  outcome_.httpStatus = status;
  outcome_.error = error;
  changed_.notify_all();
}

void Fetch::told() {
  if (!o_.progress) return;
  std::lock_guard lock(progressMutex_);
  o_.progress({bytes_.load(), piecesDone_.load(), plan_.pieces()});
}

void Fetch::connection() {
  std::unique_lock lock(mutex_);
  while (!failed_ && !stopped()) {
    Job job;
    if (!take(job)) {
      if (flights_.empty()) break;  // every piece is whole, or on another connection to its end
      // Another connection may learn its piece's length (and so let half of
      // it be taken), end or fail; the stop is asked meanwhile.
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    if (o_.connectionsInUse) o_.connectionsInUse(++busy_);
    lock.unlock();
    const End end = fetchPart(job);
    lock.lock();
    if (o_.connectionsInUse) o_.connectionsInUse(--busy_);
    Flight& flight = *job.flight;
    flight.parts[job.part].busy = false;
    if (end == End::done) {
      flight.parts[job.part].done = true;
      const bool whole = std::all_of(flight.parts.begin(), flight.parts.end(), [](const Part& p) { return p.done; });
      if (whole) {
        lock.unlock();
        const End finished = finish(flight);
        lock.lock();
        if (finished == End::done) {
          done_[flight.track][flight.index] = true;
          ++piecesDone_;
          flights_.remove_if([&](const Flight& f) { return &f == &flight; });
        }
      }
    }
    changed_.notify_all();
  }
  changed_.notify_all();
}

StreamFetchOutcome Fetch::run() {
  ::mkdir(folder_.c_str(), 0700);
  scanFolder();
  if (!fetchKeys()) {
    std::lock_guard lock(mutex_);
    outcome_.result = failed_ ? TransferResult::failed : TransferResult::stopped;
    return outcome_;
  }
  told();
  const int n = std::clamp(o_.connections, 1, 16);
  {
    std::vector<std::jthread> connections;
    for (int k = 0; k < n; ++k) connections.emplace_back([this] { connection(); });
  }
  std::lock_guard lock(mutex_);
  if (failed_) {
    outcome_.result = TransferResult::failed;
    return outcome_;
  }
  bool all = true;
  std::int64_t bytes = 0;
  for (std::size_t t = 0; t < done_.size(); ++t) {
    for (std::size_t i = 0; i < done_[t].size(); ++i) {
      all = all && done_[t][i];
      if (done_[t][i]) bytes += fileSize(streamPieceFile(folder_, static_cast<int>(t), static_cast<std::int64_t>(i)));
    }
  }
  outcome_.result = all ? TransferResult::complete : TransferResult::stopped;
  outcome_.bytes = bytes;
  return outcome_;
}

}  // namespace

StreamFetchOutcome fetchStreamText(std::string& address, std::string& body, std::size_t limit,
                                   const StreamFetchOptions& options) {
  struct Sink {
    std::string* body;
    std::size_t limit;
    bool tooLong = false;
  } sink{&body, limit};
  StreamFetchOutcome outcome;
  std::chrono::milliseconds pause = options.firstPause;
  for (int attempt = 0;; ++attempt) {
    CurlHandle curl(options.proxy);
    prepareTransferGet(curl, address, options.access);
    body.clear();
    curl.set(CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
      auto* s = static_cast<Sink*>(user);
      if (s->body->size() + size * count > s->limit) {
        s->tooLong = true;
        return 0;
      }
      s->body->append(data, size * count);
      return size * count;
    });
    curl.set(CURLOPT_WRITEDATA, &sink);
    const StopCheck stop = options.stop;
    curl.stopWhen(stop);
    const CURLcode code = curl.perform();
    const long status = curl.status();
    if (options.stop && options.stop()) {
      outcome.result = TransferResult::stopped;
      return outcome;
    }
    if (code == CURLE_OK && plainEncoding(curl)) {
      char* effective = nullptr;
      if (curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) address = effective;
      outcome.result = TransferResult::complete;
      return outcome;
    }
    outcome.httpStatus = code == CURLE_HTTP_RETURNED_ERROR ? status : 0;
    outcome.error = sink.tooLong ? "the answer is longer than " + std::to_string(limit) + " bytes"
                    : code == CURLE_OK ? "an encoded answer" : curl_easy_strerror(code);
    const bool again = code == CURLE_HTTP_RETURNED_ERROR ? retryable(status) : transferBroke(code);
    if (!again || attempt >= options.retries) return outcome;
    if (pauseUnlessStopped(pause, options.stop, *options.clock)) {
      outcome.result = TransferResult::stopped;
      return outcome;
    }
    pause *= 2;
  }
}

std::string streamPieceFile(const std::string& folder, int track, std::int64_t index) {
  char name[48];
  std::snprintf(name, sizeof name, "/t%d-%06lld", track, static_cast<long long>(index));
  return folder + name;
}

StreamFetchOutcome fetchStream(const StreamPlan& plan, const std::string& folder, const StreamFetchOptions& options) {
  return Fetch(plan, folder, options).run();
}

}  // namespace zumelo
