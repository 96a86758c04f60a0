#include "core/downloads/recovery.h"

#include <algorithm>
#include <utility>

#include "core/downloads/temp_file.h"
#include "platform/files.h"

namespace zumelo {

Recovered recoverDownloads(std::vector<DownloadRecord> stored, std::int64_t lastId,
                           const DownloadQueueOptions& options,
                           const std::function<std::string(std::int64_t)>& tempPath) {
  Recovered out;
  out.nextId = lastId + 1;
  for (DownloadRecord& r : stored) {
    // Never more bytes than the file holds: a shorter file starts again.
    // (Segments are written in place: the file reaches past the last one's
    // bytes.)
    const std::int64_t reaches = r.segments.empty() ? r.bytes : r.segments.back().next;
    if ((r.phase == JobPhase::running || r.phase == JobPhase::waiting || r.phase == JobPhase::paused ||
         r.phase == JobPhase::failed) &&
        fileSize(tempPath(r.id)) < reaches) {
      forgetPoint(r);
    }
    // What was under way when the program ended goes on (with a command
    // line that owns the list: once resumed, unless it is the command's).
    if (r.phase == JobPhase::running) r.phase = JobPhase::waiting;
    r.held = !options.runLeft && r.phase == JobPhase::waiting && !options.ownIds.count(r.id);
    if (r.phase == JobPhase::placing) out.unplaced.push_back(r.id);
    r.liveBytes = r.bytes;
    out.nextId = std::max(out.nextId, r.id + 1);
    out.records.push_back(std::move(r));
  }
  return out;
}

void forgetPoint(DownloadRecord& r) {
  r.bytes = 0;
  r.total = -1;
  r.validator.clear();
  r.segments.clear();
}

void removeDeadProgramsFiles(const std::string& tempFolder, std::string_view prefix) {
  for (const GoneProcessFile& f : filesOfGoneProcesses(tempFolder, std::string(prefix))) {
    if (f.rest.rfind('-', 0) != 0) continue;
    // A temporary file with its stream's pieces, or the pieces' folder alone.
    const std::string path = tempFolder + f.name;
    const std::string pieces = streamPiecesFolder("");
    const bool folder = path.size() > pieces.size() && path.compare(path.size() - pieces.size(), pieces.size(), pieces) == 0;
    deleteDownloadBytes(folder ? path.substr(0, path.size() - pieces.size()) : path);
  }
}

}  // namespace zumelo
