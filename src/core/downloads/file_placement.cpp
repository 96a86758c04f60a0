#include "core/downloads/file_placement.h"

#include <sys/stat.h>

#include "core/downloads/naming.h"
#include "core/words/texts.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {

namespace {

// Something is at `path` (a file, a folder, a link).
bool somethingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(toNativePath(path).c_str(), &st) == 0;
}

}  // namespace

Placement placeFinishedFile(const std::string& temp, const std::string& folderText, const std::string& typedName,
                            bool replace, const std::string& partTag, const RenameClaim& claim) {
  const std::string name = safeName(typedName);
  const std::string fallbackName = generatedName(name);
  std::string folder = folderText;
  // A name that had to be changed is named to the user.
  const std::string renamed = name != typedName ? texts().savedAs : "";
  // The temporary file was the program's alone; the saved one is the user's.
  giveUserMode(temp);
  if (moveFile(temp, folder + name, replace, partTag, claim)) {
    return {folder + name, renamed.empty() ? "" : renamed + folder + name};
  }
  // The name was taken since the download was added (another download,
  // another program): the next free numbered name. The move itself never
  // replaces, so two programs placing at once cannot take the same name.
  const std::string base = unnumbered(name);
  for (int n = 2; !replace && somethingAt(folder + name) && n < 10000; ++n) {
    const std::string numbered = numberedName(base, n);
    if (somethingAt(folder + numbered)) continue;
    if (moveFile(temp, folder + numbered, false, partTag, claim)) return {folder + numbered, ""};
    if (!somethingAt(folder + numbered)) break;  // not taken: the folder refuses it
  }
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  if (moveFile(temp, folder + fallbackName, false, partTag, claim)) return {folder + fallbackName, ""};
  // The chosen folder cannot take it (gone, read-only, full since the
  // check): the bytes are kept all the same.
  const std::string downloads = specialFolders().downloads;
  for (const std::string& rescue : {downloads + name, downloads + fallbackName}) {
    if (!downloads.empty() && moveFile(temp, rescue, false, partTag, claim)) return {rescue, texts().savedElsewhere + rescue};
  }
  return {};
}

}  // namespace zumelo
