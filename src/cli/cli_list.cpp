#include <cstdio>
#include <string>

#include "core/history/download_record.h"
#include "core/protocol/json_lines.h"
#include "core/session/session.h"
#include "core/downloads/temp_file.h"
#include "core/words/wording.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/table_text.h"
#include "text/size_text.h"

namespace zumelo::cli {

int listCommand(bool json) {
  // Through the list's owner where one runs (the states it knows now);
  // else the history read-only: listing never writes (and works on
  // read-only media).
  SessionOptions options;
  options.withDownloads = false;
  options.downloads.databasePath = historyDatabasePath(true);
  if (options.downloads.databasePath.empty()) options.downloads.noDatabase = historyFolderProblem(true);
  options.listChannel = listChannelPath(options.downloads.databasePath);
  options.settings = Settings{};
  const Session session(std::move(options));
  // Printed as it is read, a row at a time (a long history is never held):
  // JSON lines at once, the table once its first rows have set the
  // columns' widths (the ids' column from the largest id). A history that
  // breaks part-way is said after the rows read, with exit status 1, so it
  // is never taken for all of it.
  constexpr std::size_t kLookAhead = 500;
  const CliTexts& t = cliTexts();
  const Language language = languageOfEnvironment();
  TableText table({true, true});
  table.add({t.columnId, t.columnSize, t.columnState, t.columnFile});
  table.reserve(0, static_cast<int>(std::to_string(session.lastDownloadId()).size()));
  bool listed = false;  // an empty list is printed without its header
  const auto print = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  HistoryProblem problem;
  const bool read = session.eachDownload(
      [&](const DownloadRecord& r) {
        const std::string file = r.savedPath.empty() ? r.folder + r.fileName : r.savedPath;
        if (json) {
          // The protocol's Download form, one per line.
          print(protocol::recordLine(r) + "\n");
        } else {
          const std::string size = r.total < 0 ? t.unknownSize : sizeDisplayText(r.total);
          table.add({std::to_string(r.id), size, phaseText(r, language), file});
          listed = true;
          if (table.rows() >= kLookAhead) {
            // A long list: its sizes up to "999.99MB" (eight columns) line
            // up whichever part they come in.
            table.reserve(1, 8);
            print(table.take());
          }
        }
        return true;
      },
      &problem);
  if (listed) print(table.take());
  if (!read) {
    std::fflush(stdout);
    say(historyProblemLine(problem));
    return kFailed;
  }
  return kDone;
}

}  // namespace zumelo::cli
