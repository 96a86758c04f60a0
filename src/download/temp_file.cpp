/*
 * Picks the path of the temporary download file: the program's folder when access() finds it
 * writable, else the data folder, whose parent paths are made first with owner-only rights; mkdir
 * failures, such as an existing folder, are ignored.
 */
#include "download/temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/texts.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {

std::string tempDownloadFilePath() {
  const SpecialFolders folders = specialFolders();
  const std::string program = toNativePath(folders.program);
  // The writable check and the returned path use different forms: the native form for access(),
  // the folder's own form for the result.
  if (!program.empty() && ::access(program.c_str(), W_OK) == 0) return folders.program + texts().tempFileName;
  const std::string data = toNativePath(folders.data);
  // Create the data directory and its parents.
  for (std::size_t slash = data.find('/', 1); slash != std::string::npos; slash = data.find('/', slash + 1)) {
    ::mkdir(data.substr(0, slash).c_str(), 0700);
  }
  return folders.data + texts().tempFileName;
}

}  // namespace zumelo
