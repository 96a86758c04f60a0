/*
 * Names this process's temporary download file and its resume record by appending the process id
 * to a fixed name in a temporary folder. It also deletes such files left by processes that have
 * ended. tempFolder prefers the program folder when it is writable, else the data folder, which it
 * creates first.
 */
#include "app/temp_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/texts.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {
namespace {

std::string tempFolder() {
  const SpecialFolders folders = specialFolders();
  const std::string program = toNativePath(folders.program);
  // Writability is tested on the native path; an empty program path goes straight to the data
  // folder.
  if (!program.empty() && ::access(program.c_str(), W_OK) == 0) return folders.program;
  const std::string data = toNativePath(folders.data);
  // Create the data directory and its parents.
  for (std::size_t slash = data.find('/', 1); slash != std::string::npos; slash = data.find('/', slash + 1)) {
    ::mkdir(data.substr(0, slash).c_str(), 0700);
  }
  return folders.data;
}

}  // namespace

// The process id in the name keeps two running programs from sharing one file.
std::string tempDownloadFilePath() { return tempFolder() + texts().tempFileName + "." + std::to_string(::getpid()); }

std::string resumeRecordPath() { return tempDownloadFilePath() + ".resume"; }

void deleteTempFiles() {
  deleteFile(tempDownloadFilePath());
  deleteFile(resumeRecordPath());
}

void removeAbandonedTempFiles() {
  const std::string folder = tempFolder();
  const std::string prefix = toNativePath(texts().tempFileName + ".");
  DIR* dir = ::opendir(toNativePath(folder).c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string pidText = name.substr(prefix.size());
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    // Only the prefix followed by a positive number, optionally followed by ".resume", matches:
    // prefix + "4711.resume" passes, while prefix + "4711x" or the prefix alone does not.
    if (pidText.empty() || (*end != '\0' && std::string(end) != ".resume") || pid <= 0) continue;
    // Only a process that no longer exists gives up its file.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      ::unlink((toNativePath(folder) + name).c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace zumelo
