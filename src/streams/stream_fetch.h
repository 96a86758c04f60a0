#pragma once
// A stream's pieces fetched into a folder of their own, over the
// download's connections at once: a connection that is free takes the next
// piece, or, where none is left, half of what another connection still has
// to fetch of its piece. Each piece is retried on its own (a 5xx, 408 or
// 429 answer, a dropped or cut connection) and goes on from the byte it
// has; an encrypted one is decrypted (AES-128-CBC) once whole. A piece
// whole in the folder is never fetched again: a stopped or killed download
// goes on at the pieces it lacks.
//
// Synchronous; any thread; the connections run on threads of its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/net_settings.h"
#include "net/stop_check.h"
#include "net/transfer.h"
#include "platform/clock.h"
#include "streams/stream_plan.h"

namespace zumelo {

struct StreamProgress {
  std::int64_t bytes = 0;       // the bytes of the pieces in the folder (the whole ones and the parts)
  std::int64_t piecesDone = 0;  // the pieces whole
  std::int64_t pieces = 0;      // all of them
};

struct StreamFetchOptions {
  int connections = 1;  // 1 to 16
  // How often a piece is tried again, and the first pause before that; each
  // later pause doubles.
  int retries = 5;
  std::chrono::milliseconds firstPause{1000};
  std::shared_ptr<Clock> clock = steadyClock();
  StopCheck stop;
  std::shared_ptr<Bandwidth> overall;
  std::shared_ptr<Bandwidth> limit;
  std::string proxy;  // see RequestScope
  SiteAccess access;  // the site's header lines and the user's cookies, on every request
  // A free connection takes half of the rest of a piece another one is on
  // where that rest is at least twice this. Fragments are small (a few
  // hundred kB): where each connection is held to a rate, the last ones
  // would keep the stream waiting unless their halves are taken.
  std::int64_t minSplit = 64 * 1024;
  // Told after each write (one call at a time, from the connections' threads).
  std::function<void(const StreamProgress&)> progress;
  std::function<void(int)> connectionsInUse;
};

enum class StreamFailure {
  none,
  piece,       // a piece could not be had: `track`, `piece`, `address`, `httpStatus` / `error`
  key,         // a key could not be had (or is not 16 bytes): `piece` is its index
  undecryptable,  // a piece does not decrypt with its key
  noSpace,     // the folder's disk is full
  cannotWrite, // the folder cannot take the pieces
};

struct StreamFetchOutcome {
  TransferResult result = TransferResult::failed;
  StreamFailure failure = StreamFailure::none;
  int track = -1;
  std::int64_t piece = -1;
  std::string address;
  long httpStatus = 0;  // the server's answer; 0 where it gave none
  std::string error;    // what went wrong where no status says it (libcurl's words)
  std::int64_t bytes = 0;  // the bytes of all the pieces, once complete
};

// Fetches every piece of `plan` into `folder` (made where missing) as
// streamPieceFile(folder, track, index), decrypted; complete once all are
// there.
StreamFetchOutcome fetchStream(const StreamPlan& plan, const std::string& folder, const StreamFetchOptions& options);

// A small answer (a playlist, a manifest, a key) read whole into `body`,
// at most `limit` bytes, retried like a piece; `address` becomes the
// address it came from after redirects. On a failure the outcome says why
// (its httpStatus or error); its result is complete otherwise.
StreamFetchOutcome fetchStreamText(std::string& address, std::string& body, std::size_t limit,
                                   const StreamFetchOptions& options);

// The file of a whole piece; its parts while it is fetched are this name
// with ".part" and the part's first byte.
std::string streamPieceFile(const std::string& folder, int track, std::int64_t index);

}  // namespace zumelo
