#pragma once
// Putting a finished download's temporary file where the user asked for it.
// Used by the window's finish and by the download queue. Any thread; it may
// copy a whole file (another file system), so not the window thread.
#include <string>

#include "platform/files.h"

namespace zumelo {

// Where the finished file went, and what the user is to be told of it.
struct Placement {
  std::string path;     // "" when it could be put nowhere
  std::string message;  // "" when the file went where the user asked
};

// Puts `temp` in place: `folder` + the typed name made safe (replacing the
// old file when `replace`); where that name is taken by then, the next free
// "stem (n).ext" in the folder; where no such name can be made, a generated
// name (milliseconds + the name's extension, ".mp4" without one) in the
// same folder; else the user's download folder. A name that had to be
// changed, or a file that went elsewhere, comes with its message. The part
// file of a copy to another file system is named by `partTag` (see
// moveFile); "" for this process's id. Shows nothing itself.
// `claim` is told each name right before the file takes it (see moveFile).
Placement placeFinishedFile(const std::string& temp, const std::string& folder, const std::string& typedName,
                            bool replace, const std::string& partTag = "", const RenameClaim& claim = {});

}  // namespace zumelo
