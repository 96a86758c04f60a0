#pragma once
// One download's run, on its job's own thread: the transfer into its
// temporary file (the hit resolved again where the address has expired),
// then the whole file put in place, the video or its sound track. The run
// holds nothing of the list: each step it takes is told to its queue
// through RunReports, which the queue turns into changes of the record on
// its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/downloads/queue_options.h"
#include "core/history/download_record.h"
#include "net/transfer.h"
#include "platform/files.h"

namespace zumelo {

// How a run ended without its file in place: what the file holds, and why.
struct RunEnd {
  TransferPoint point;
  TransferResult result = TransferResult::failed;
  bool noSpace = false;
  bool fileLost = false;   // the temporary file was deleted or replaced
  bool otherFile = false;  // the server has another version of the file
  long httpStatus = 0;     // the status of the answer that refused the file
  // The cause where it is not the transfer's own, with its detail and
  // variant (see DownloadRecord).
  FailureCode code = FailureCode::none;
  std::string detail;
  int variant = 0;
};

// Where the whole file went ("" nowhere), what the user is to be told of
// it, or why it could not go.
struct RunPlaced {
  std::string path;
  std::string notice;
  std::string tagNote;  // DownloadRecord::tagNote
  FailureCode code = FailureCode::none;
  std::string detail;
  int variant = 0;
  bool keepBytes = false;  // placed nowhere: the whole file stays in the cache for another try
};

// What a run tells its queue (from the run's thread).
class RunReports {
 public:
  virtual ~RunReports() = default;
  virtual void onCheckpoint(std::int64_t id, const TransferPoint& point) = 0;
  // The hit was resolved again to `address`, which the run goes on with.
  virtual void onReaddressed(std::int64_t id, const std::string& address) = 0;
  // The address serves a stream of `format` ("hls"), saved as `fileName`.
  virtual void onStream(std::int64_t id, const std::string& format, const std::string& fileName) = 0;
  // The file is whole and is put in place now: returns once that is in
  // the history (a crash from here on finds it there).
  virtual void onPlacing(std::int64_t id, const TransferPoint& reached) = 0;
  // `file` is about to take the name `to`: returns once that is in the
  // history, so that a crash right after the rename finds the file.
  virtual void onClaiming(std::int64_t id, const std::string& to, const FileIdentity& file) = 0;
  virtual void onPlaced(std::int64_t id, RunPlaced placed) = 0;
  virtual void onEnded(std::int64_t id, RunEnd end) = 0;
  // A change of what is not stored (progress, speed, connections, opening),
  // shown where `change` says it changed something.
  virtual void changeLive(std::int64_t id, const std::function<bool(DownloadRecord&)>& change) = 0;
};

// What a run is given besides its record.
struct RunPlace {
  const DownloadQueueOptions& options;
  std::string temp;     // the download's temporary file
  std::string partTag;  // names the part file of a copy to another file system
  std::shared_ptr<Bandwidth> limit;  // the download's own limit (null none)
};

// Runs download `record` to its end (or until `stop`), told to `reports`.
void runDownload(std::stop_token stop, DownloadRecord record, const RunPlace& place, RunReports& reports);

}  // namespace zumelo
