#pragma once
// The file transfer behind a download: GET requests streamed to disk that
// carry on where a broken transfer stopped.
//
// Synchronous; any thread; shares nothing with other transfers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/net_settings.h"
#include "platform/clock.h"

namespace zumelo {

// A piece of a file fetched over a connection of its own: the bytes
// [start, end) of the file, of which [start, next) are in it.
struct Segment {
  std::int64_t start = 0;
  std::int64_t next = 0;
  std::int64_t end = 0;
  bool operator==(const Segment&) const = default;
};

// Where a transfer stands: the bytes in the file, the validator (ETag, else
// Last-Modified) of the first response ("" when it gave none), and the
// length of the whole file as the first response announced it (-1 unknown).
// A transfer over several connections also has its segments, in file order
// and tiling the file; then `bytes` is the sum of what they hold, and the
// file is continued segment by segment. Without segments the file holds its
// first `bytes`.
struct TransferPoint {
  std::int64_t bytes = 0;
  std::string validator;
  std::int64_t total = -1;
  std::vector<Segment> segments;
};

struct TransferOptions {
  // Continue a partial file: its bytes must be the first `from.bytes` of
  // the file at the address, as the validator and total identified it then.
  TransferPoint from;
  // How often a broken transfer is continued, and the first pause before
  // that; each later pause doubles (1, 2, 4, 8, 16 s by default).
  int retries = 5;
  std::chrono::milliseconds firstPause{1000};
  // The clock the pauses are waited on.
  std::shared_ptr<Clock> clock = steadyClock();
  // Asked while the transfer runs and during the pauses: true stops it.
  StopCheck stop;
  // Told the bytes the file holds after each piece written, and the file's
  // length (-1 unknown) (transfer's thread).
  std::function<void(std::int64_t bytes, std::int64_t total)> progress;
  // At most every `checkpointEvery`, after the file's bytes are on the disk
  // (fdatasync): the point a later transfer may continue from. Whoever keeps
  // it never points at bytes that a power cut could take away.
  std::function<void(const TransferPoint&)> checkpoint;
  std::chrono::milliseconds checkpointEvery{1000};
  // At most this many connections at once (1 to 16). A second one is used
  // only where the first answer has a length, a validator and byte ranges
  // ("Accept-Ranges: bytes"). The others open at once, as many as pieces
  // of at least `minSegment` allow; later ones (after a connection ended)
  // while the largest piece still to fetch is at least twice `minSegment`
  // and the rate says they pay.
  int connections = 1;
  std::int64_t minSegment = 4 * 1024 * 1024;
  // Told how many connections are in use whenever that changes (any of the
  // transfer's threads, one at a time).
  std::function<void(int)> connectionsInUse;
  // The overall speed limit every transfer draws from, and this one's own
  // beside it (null: none).
  std::shared_ptr<Bandwidth> overall;
  std::shared_ptr<Bandwidth> limit;
  // The settings' proxy ("" the environment's): see RequestScope.
  std::string proxy;
  // The site's header lines and the user's cookies, on every request.
  SiteAccess access;
};

enum class TransferResult { complete, failed, stopped };

enum class ProxyFailure { none, notFound, unreachable, badAnswer };

// How a request that got no answer of the server failed at the proxy
// `proxy` it went through ("" none): what libcurl's `code` says of it.
ProxyFailure proxyFailureOf(int code, const std::string& proxy);

struct TransferOutcome {
  TransferResult result = TransferResult::failed;
  TransferPoint reached;  // what the file holds now, to continue from later
  // The file could not be written: its disk is full (or over quota).
  bool noSpace = false;
  // The path no longer names the file the transfer wrote (deleted or
  // replaced by someone else): the transfer failed, whatever it fetched.
  bool fileLost = false;
  // The status of the answer that ended the transfer where it was not one
  // the file could come from (403, 404, 500...); 0 when none did (the
  // transfer broke, was stopped or completed).
  long httpStatus = 0;
  // An answer showed another version of the file (another validator or
  // length): nothing is left to continue from.
  bool otherFile = false;
  // The request failed at the proxy it goes through (its address in
  // `proxy`), before any answer of the server: its name did not resolve,
  // nobody took the connection, or it answered as no proxy does.
  ProxyFailure proxyFailure = ProxyFailure::none;
  std::string proxy;
  // The file the transfer wrote, to tell it from one put at its path later.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Fetches `address` into `path` (UTF-8; the path in the file system's bytes), streaming to disk. The file is
// created anew (never through a link planted at `path`) unless the transfer
// continues `options.from`; then it must be a plain file already there.
//
// Complete only when the bytes written are exactly the whole file: a 2xx
// other than 206 to the first request, a complete header block, no content
// encoding the program did not ask for, at least one byte, and as many bytes
// as the first response announced. A transfer that breaks after bytes
// arrived (a dropped connection, silence, a reset) is continued with a Range
// request: only a 206 whose Content-Range is exactly the rest of the same
// file (its start at the byte the file has, its end at the last byte, its
// total the file's length, its Content-Length the range's, the first
// response's validator when it gave one) is appended, and never more bytes
// than the range holds; a 200 instead starts the file again, once; anything
// else fails. An answer that shows another version of the file (another
// validator or length) fails and leaves nothing to continue from.
//
// With `connections` above 1 and a first answer that allows it, the file
// is fetched in segments, each over a connection of its own asking for its
// own range and written in place (pwrite) into the one file; a connection
// whose segment is done takes half of the largest piece still to fetch, and
// where a piece's connection is so slow that a fresh one would fetch its
// rest sooner (one that trickles), that rest is cut off and fetched anew
// (the end-game), so the file never waits on its slowest connection. Every ranged answer must
// be a 206 with exactly the range asked for, the first answer's validator
// and its length; anything else (another version, a server that ignores
// ranges, a wrong range) ends the segments, and one connection goes on from
// the bytes known good at the file's start under the rules above, so two
// versions are never mixed. A connection the server refuses (429, 503, a
// reset) leaves its segment to the connections that work, and no further
// one is opened. A continuation of `from.segments` fetches only what they
// still lack.
TransferOutcome downloadToFile(const std::string& address, const std::string& path,
                               const TransferOptions& options = {});

}  // namespace zumelo
