#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/download_record.h"
#include "app/download_store.h"
#include "app/download_view.h"
#include "app/temp_file.h"
#include "app/texts.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/json_text.h"
#include "cli/table_text.h"
#include "net/address.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "text/size_text.h"

namespace zumelo::cli {
namespace {

std::string stateText(const DownloadRecord& r) {
  const CliTexts& t = cliTexts();
  switch (r.phase) {
    case JobPhase::waiting:
      return t.waiting;
    case JobPhase::running:
      return t.running;
    case JobPhase::paused:
      return t.paused;
    case JobPhase::placing:
      return r.audio ? t.extracting : t.moving;
    case JobPhase::finished:
      return t.done;
    case JobPhase::failed:
      return t.failed + failureCauseText(r);
    case JobPhase::cancelled:
      return t.cancelled;
  }
  return "";
}

}  // namespace

int listCommand(bool json) {
  // Read-only: listing never writes (and works on read-only media).
  const std::string path = historyDatabasePath(true);
  if (path.empty()) {
    std::fprintf(stderr, "%s\n", historyProblemLine(historyFolderProblem(true)).c_str());
    return kFailed;
  }
  // No history yet: an empty list.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return kDone;
  DownloadStore store(path, true);
  // A download the history calls running runs only while a program holds
  // the history's lock; otherwise that program ended during it, and the
  // download waits for the next start to go on.
  const bool ownerRuns = fileLockHeld(path + ".lock");
  // Printed as it is read, a row at a time (a long history is never held):
  // JSON lines at once, the table once its first rows have set the
  // columns' widths (the ids' column from the largest id). A history that
  // breaks part-way is said after the rows read, with exit status 1, so it
  // is never taken for all of it.
  constexpr std::size_t kLookAhead = 500;
  const CliTexts& t = cliTexts();
  std::string lines;
  TableText table({true, true});
  table.add({t.columnId, t.columnSize, t.columnState, t.columnFile});
  table.reserve(0, static_cast<int>(std::to_string(store.lastId()).size()));
  bool listed = false;  // an empty list is printed without its header
  const auto print = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  char line[64];
  const bool read = store.forEach([&](DownloadRecord r) {
    if (r.phase == JobPhase::running && !ownerRuns) r.phase = JobPhase::waiting;
    const std::string file = r.savedPath.empty() ? r.folder + r.fileName : r.savedPath;
    if (json) {
      // A failure as a stable code (http, network, disk-full, file-changed,
      // refused, no-video, part-lost, move-failed, no-cache) and its words.
      const bool failed = r.phase == JobPhase::failed;
      std::snprintf(line, sizeof line, "{\"id\":%lld,", static_cast<long long>(r.id));
      lines += line;
      lines += "\"state\":" + jsonString(jobPhaseName(r.phase)) + ",\"file\":" + jsonString(file) +
               ",\"address\":" + jsonString(shownAddress(r.address));
      // An unknown size is null.
      std::snprintf(line, sizeof line, ",\"bytes\":%lld,\"total\":", static_cast<long long>(r.bytes));
      lines += line;
      lines += r.total < 0 ? std::string("null") : std::to_string(r.total);
      lines += ",";
      lines += "\"failure\":" + jsonString(failed ? failureCauseText(r) : "") +
               ",\"failure_code\":" + jsonString(failed ? failureCodeName(r.failureCode) : "");
      std::snprintf(line, sizeof line, ",\"http_status\":%ld}\n", failed ? r.httpStatus : 0L);
      lines += line;
      print(lines);
      lines.clear();
    } else {
      const std::string size = r.total < 0 ? t.unknownSize : sizeDisplayText(r.total);
      table.add({std::to_string(r.id), size, stateText(r), file});
      listed = true;
      if (table.rows() >= kLookAhead) {
        // A long list: its sizes up to "999.99MB" (eight columns) line up
        // whichever part they come in.
        table.reserve(1, 8);
        print(table.take());
      }
    }
    return true;
  });
  if (listed) print(table.take());
  if (!read || !store.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", historyProblemLine(store.problem()).c_str());
    return kFailed;
  }
  return kDone;
}

}  // namespace zumelo::cli
