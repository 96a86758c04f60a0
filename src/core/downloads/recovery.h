#pragma once
// What a queue takes up at its start of the downloads an earlier run left:
// each goes on from the bytes its temporary file really holds, what was
// under way waits for its turn again (or for a resume, where a command line
// owns the list), and a whole file the run did not get in place is placed
// once more. And the temporary files of programs that ran without the
// history, once their process is gone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloads/queue_options.h"
#include "core/history/download_record.h"

namespace zumelo {

struct Recovered {
  std::vector<DownloadRecord> records;  // to hold, each as it goes on
  std::vector<std::int64_t> unplaced;   // whole files to be put in place once more
  std::int64_t nextId = 1;              // the id the next download gets
};

// `stored` is what the history holds unsettled (running, waiting, paused,
// failed, placing), `lastId` the highest id it gave; `tempPath` names a
// download's temporary file.
Recovered recoverDownloads(std::vector<DownloadRecord> stored, std::int64_t lastId,
                           const DownloadQueueOptions& options,
                           const std::function<std::string(std::int64_t)>& tempPath);

// Nothing to go on from: the download starts again from its first byte.
void forgetPoint(DownloadRecord& record);

// Deletes the temporary files in `tempFolder` that programs without the
// history left ("PREFIX" + "PID-ID.part") once their process is gone.
void removeDeadProgramsFiles(const std::string& tempFolder, std::string_view prefix);

}  // namespace zumelo
