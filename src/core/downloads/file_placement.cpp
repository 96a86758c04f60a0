#include "core/downloads/file_placement.h"

#include <algorithm>

#include <sys/stat.h>

#include "core/words/texts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {

namespace {

// Where the extension of a file name starts (its size when it has none).
std::size_t extensionAt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// Something is at `path` (a file, a folder, a link).
bool somethingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(toNativePath(path).c_str(), &st) == 0;
}

// `name` without a number an earlier placement gave it ("clip (2).bin"
// gives "clip.bin"), so that the next one counts on ("clip (3).bin") rather
// than stacking numbers.
std::string unnumbered(const std::string& name) {
  const std::size_t at = extensionAt(name);
  const std::string stem = name.substr(0, at);
  const std::size_t open = stem.rfind(" (");
  if (open == std::string::npos || open == 0 || stem.back() != ')' || stem.size() - open < 4) return name;
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return name;
  }
  return stem.substr(0, open) + name.substr(at);
}

}  // namespace

std::string numberedName(const std::string& name, int n) {
  const std::size_t at = extensionAt(name);
  return name.substr(0, at) + " (" + std::to_string(n) + ")" + name.substr(at);
}

Placement placeFinishedFile(const std::string& temp, const std::string& folderText, const std::string& typedName,
                            bool replace, const std::string& partTag, const RenameClaim& claim) {
  const std::string name = safeFileName(typedName, texts().untitledFileName);
  const std::string extension = name.substr(extensionAt(name));
  const std::string fallbackName = currentTimeMillisText() + (extension.empty() ? ".mp4" : extension);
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

std::string numberedFileName(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& taken) {
  const auto free = [&](const std::string& candidate) {
    return !fileExists(folder + candidate) && std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  if (free(name)) return name;
  for (int n = 2;; ++n) {
    const std::string candidate = numberedName(name, n);
    if (free(candidate)) return candidate;
  }
}

}  // namespace zumelo
