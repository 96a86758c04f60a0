#include "app/file_placement.h"

#include "app/texts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {

Placement placeFinishedFile(const std::string& temp, const std::string& folderText, const std::string& typedName,
                            bool replace, const std::string& partTag) {
  const std::string name = safeFileName(typedName, texts().untitledFileName);
  const std::string fallbackName = currentTimeMillisText() + ".mp4";
  std::string folder = folderText;
  // A name that had to be changed is named to the user.
  const std::string renamed = name != typedName ? texts().savedAs : "";
  // The temporary file was the program's alone; the saved one is the user's.
  giveUserMode(temp);
  if (moveFile(temp, folder + name, replace, partTag)) {
    return {folder + name, renamed.empty() ? "" : renamed + folder + name};
  }
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  if (moveFile(temp, folder + fallbackName, false, partTag)) return {folder + fallbackName, ""};
  // The chosen folder cannot take it (gone, read-only, full since the
  // check): the bytes are kept all the same.
  const std::string downloads = specialFolders().downloads;
  for (const std::string& rescue : {downloads + name, downloads + fallbackName}) {
    if (!downloads.empty() && moveFile(temp, rescue, false, partTag)) return {rescue, texts().savedElsewhere + rescue};
  }
  return {};
}

}  // namespace zumelo
