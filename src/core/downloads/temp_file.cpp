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

// Makes `native` and its missing parents; the last one gets `mode`.
void makeFolders(const std::string& native, mode_t mode) {
  for (std::size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1)) {
    ::mkdir(native.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(native.c_str(), mode);
}

// A dead program's whole file goes where it was going; the hidden part file
// of its copy across file systems, if any, goes. True when the file is in
// place (or nothing is left to place).
bool completeAbandonedFinish(const std::string& temp, const std::string& record, long pid) {
  const std::optional<std::vector<std::string>> lines = recordLines(record);
  if (!lines || lines->size() != 2 || (*lines)[0].empty()) return !fileExists(temp);
  const std::string& target = (*lines)[0];
  deleteFile(movePartPath(target, pid));
  if (!fileExists(temp)) return true;
  if (moveFile(temp, target, (*lines)[1] == "1")) return true;
  const std::size_t slash = target.rfind('/');
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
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
  for (std::size_t end; (end = record->find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(record->substr(start, end - start));
  }
  return lines;
}

namespace {

// `folder` made where missing, mode 0700; "" unless it is a real
// folder of this user's (never a link to somewhere else), with the reason
// in `trouble`.
// Only to read from it (`readOnly`), the folder may be on a read-only medium
// and is left as it is.
std::string ownFolder(const std::string& folder, FolderTrouble* trouble = nullptr, bool readOnly = false) {
  const auto refuse = [trouble](FolderTrouble::Kind kind, int error = 0) {
    if (trouble) *trouble = {kind, error};
    return std::string();
  };
  const std::string native = toNativePath(folder);
  if (native.empty() || native[0] != '/') return refuse(FolderTrouble::noHome);
  std::string dir = native;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!readOnly) makeFolders(dir, 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return refuse(FolderTrouble::cannotCreate, errno);
  if (S_ISLNK(st.st_mode)) return refuse(FolderTrouble::isLink);
  if (!S_ISDIR(st.st_mode)) return refuse(FolderTrouble::notFolder);
  if (st.st_uid != ::geteuid()) return refuse(FolderTrouble::notOwn);
  if (readOnly) return folder;
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return refuse(FolderTrouble::cannotCreate, errno);
  }
  // A folder on a read-only medium, or one the user may not write into.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return refuse(FolderTrouble::cannotCreate, errno);
  return folder;
}

}  // namespace

std::string tempFolder() { return ownFolder(specialFolders().cache); }

FolderTrouble tempFolderTrouble() {
  FolderTrouble trouble;
  ownFolder(specialFolders().cache, &trouble);
  return trouble;
}

std::string historyDatabasePath(bool toRead) {
  const std::string folder = ownFolder(specialFolders().data, nullptr, toRead);
  return folder.empty() ? "" : toNativePath(folder + "downloads.db");
}

HistoryProblem historyFolderProblem(bool toRead) {
  FolderTrouble trouble;
  if (!ownFolder(specialFolders().data, &trouble, toRead).empty()) return {};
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
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || pid <= 0) continue;
    found.push_back({name, pid, end});
  }
  ::closedir(dir);
  // Only a process that no longer exists gives up its files.
  std::erase_if(found, [](const GoneProcessFile& f) {
    return ::kill(static_cast<pid_t>(f.pid), 0) == 0 || errno != ESRCH;
  });
  return found;
}

void removeAbandonedTempFiles() {
  const std::string folder = tempFolder();
  if (folder.empty()) return;
  for (const GoneProcessFile& f : filesOfGoneProcesses(folder, toNativePath(texts().tempFileName + "."))) {
    const std::string& suffix = f.rest;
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
  std::filesystem::remove_all(toNativePath(streamPiecesFolder(temp)), ignored);
}

void deleteDownloadBytes(const std::string& temp) {
  deleteFile(temp);
  deleteStreamPieces(temp);
}

}  // namespace zumelo
