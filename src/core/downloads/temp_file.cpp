/*
 * Finds the user's cache and data folders for temporary files and the history, and cleans up after
 * processes that died. filesOfGoneProcesses lists files named by a prefix and a process id whose
 * process no longer exists. removeAbandonedTempFiles uses it on the older layout: a whole file is
 * placed from its .finish record before that record is deleted, and the bare temporary file is
 * kept while such a record remains.
 */
#include "core/downloads/temp_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/words/texts.h"
#include "core/words/wording.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/codepage.h"

namespace zumelo {
namespace {

// A dead program's whole file goes where it was going; the hidden part file
// of its copy across file systems, if any, goes. True when the file is in
// place (or nothing is left to place).
bool completeAbandonedFinish(const std::string& temp, const std::string& record, long pid) {
  const std::optional<std::vector<std::string>> lines = recordLines(record);
  // An unreadable record, or one without exactly two lines and a target, counts as settled only
  // when the temporary file is already gone; otherwise false keeps the record.
  if (!lines || lines->size() != 2 || (*lines)[0].empty()) return !fileExists(temp);
  const std::string& target = (*lines)[0];
  // The part file beside the target goes first, even when the temporary file has already been
  // moved.
  deleteFile(movePartPath(target, pid));
  if (!fileExists(temp)) return true;
  // The record's second line "1" lets the move replace an existing target.
  if (moveFile(temp, target, (*lines)[1] == "1")) return true;
  const std::size_t slash = target.rfind('/');
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  // Fallbacks: the downloads folder under the target's name, then a millisecond-time name ending
  // in ".mp4".
  const std::string downloads = specialFolders().downloads;
  if (downloads.empty()) return false;
  return moveFile(temp, downloads + name) || moveFile(temp, downloads + currentTimeMillisText() + ".mp4");
}

}  // namespace

std::optional<std::vector<std::string>> recordLines(const std::string& path) {
  const std::optional<std::string> record = readFile(path);
  if (!record) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last newline is dropped: "a\nb" gives just "a".
  for (std::size_t end; (end = record->find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(record->substr(start, end - start));
  }
  return lines;
}

std::string tempFolder() { return userOwnFolder(specialFolders().cache); }

FolderTrouble tempFolderTrouble() {
  FolderTrouble trouble;
  userOwnFolder(specialFolders().cache, &trouble);
  return trouble;
}

std::string historyDatabasePath(bool toRead) {
  const std::string folder = userOwnFolder(specialFolders().data, nullptr, toRead);
  return folder.empty() ? "" : toNativePath(folder + "downloads.db");
}

HistoryProblem historyFolderProblem(bool toRead) {
  FolderTrouble trouble;
  if (!userOwnFolder(specialFolders().data, &trouble, toRead).empty()) return {};
  // Said in the window's words, as the history's problems are.
  return {HistoryProblem::Kind::cannotOpen, toNativePath(specialFolders().data),
          folderTroubleText(trouble, Language::chinese)};
}

std::vector<GoneProcessFile> filesOfGoneProcesses(const std::string& folder, const std::string& prefix) {
  std::vector<GoneProcessFile> found;
  DIR* dir = ::opendir(toNativePath(folder).c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    char* end = nullptr;
    // Example: prefix "p." and name "p.123-4.part" give pid 123 and rest "-4.part". Names with no
    // leading digits, or a pid of zero or less, are skipped.
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || pid <= 0) continue;
    found.push_back({name, pid, end});
  }
  ::closedir(dir);
  // Only a process that no longer exists gives up its files.
  std::erase_if(found, [](const GoneProcessFile& f) {
    // kill with signal 0 only probes. Success or EPERM means the process still exists; only ESRCH
    // counts as gone. errno is read only when kill failed.
    return ::kill(static_cast<pid_t>(f.pid), 0) == 0 || errno != ESRCH;
  });
  return found;
}

void removeAbandonedTempFiles() {
  const std::string folder = tempFolder();
  if (folder.empty()) return;
  for (const GoneProcessFile& f : filesOfGoneProcesses(folder, toNativePath(texts().tempFileName + "."))) {
    const std::string& suffix = f.rest;
    // Only the bare temporary file and its .resume and .finish records are touched.
    if (suffix != "" && suffix != ".resume" && suffix != ".finish") continue;
    const std::string temp = folder + texts().tempFileName + "." + std::to_string(f.pid);
    if (suffix == ".finish") {
      if (completeAbandonedFinish(temp, temp + ".finish", f.pid)) deleteFile(temp + ".finish");
    } else if (suffix == ".resume" || !fileExists(temp + ".finish")) {
      deleteFile(temp + suffix);
    }
  }
}

std::string streamPiecesFolder(const std::string& temp) { return temp + ".pieces"; }

void deleteStreamPieces(const std::string& temp) {
  std::error_code ignored;
  // Errors are ignored, so a missing pieces folder is no failure.
  std::filesystem::remove_all(toNativePath(streamPiecesFolder(temp)), ignored);
}

void deleteDownloadBytes(const std::string& temp) {
  deleteFile(temp);
  deleteStreamPieces(temp);
}

}  // namespace zumelo
