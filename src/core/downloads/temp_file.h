#pragma once
// The folders the program keeps its own files in: the user's cache
// (XDG_CACHE_HOME, else ~/.cache) for the temporary files of downloads, and
// the user's data folder (XDG_DATA_HOME, else ~/.local/share) for the
// download history; each a "zumelo" folder of mode 0700, the user's own,
// never through a link. And what earlier versions left there.
//
// Any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/history/download_store.h"
#include "platform/folders.h"

namespace zumelo {

// The cache folder, made where missing; "" when it cannot be had (it is not
// a folder of this user's, or cannot be created).
std::string tempFolder();
// Why the cache folder (specialFolders().cache) cannot be had; none when
// it can.
FolderTrouble tempFolderTrouble();

// The download history's database (native path); "" when the data folder
// cannot be had. Only to read it (`toRead`), the folder may be on a
// read-only medium and is neither made nor changed.
std::string historyDatabasePath(bool toRead = false);
// Why the data folder cannot hold the history (or, `toRead`, be read); none
// when it can.
HistoryProblem historyFolderProblem(bool toRead = false);

// The files in `folder` named `prefix`, a process id and the rest, whose
// process no longer runs (a crash, a kill, a power cut): each one's name,
// the id and the rest of its name after the id.
struct GoneProcessFile {
  std::string name;
  long pid = 0;
  std::string rest;
};
std::vector<GoneProcessFile> filesOfGoneProcesses(const std::string& folder, const std::string& prefix);

// The lines of a record file (each ended by a newline); nullopt when it
// cannot be read.
std::optional<std::vector<std::string>> recordLines(const std::string& path);

// Earlier versions downloaded into "临时文件.PID" with a finish record
// ".finish" (target path, "1" to replace) and a resume record ".resume".
// For programs no longer running (a crash, a kill, a power cut): puts a
// whole file that one was putting in place where it was going (else into
// the user's download folder), and deletes the rest they left behind.
void removeAbandonedTempFiles();

// The folder beside a download's temporary file that holds its stream's
// pieces while they are fetched.
std::string streamPiecesFolder(const std::string& temp);
// A stream's pieces deleted (once its video is whole).
void deleteStreamPieces(const std::string& temp);
// A download's bytes in the cache deleted: its temporary file, and its
// stream's pieces.
void deleteDownloadBytes(const std::string& temp);

}  // namespace zumelo
