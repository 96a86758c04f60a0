#pragma once
// Special folders, as the environment names them (the file system's bytes),
// ending with the path separator ("" when the platform has none). Safe on any thread.
#include <string>

namespace zumelo {

struct SpecialFolders {
  std::string documents;
  std::string desktop;
  std::string program;    // the directory of the program file
  std::string data;       // a per-user directory the program may write to
  std::string downloads;  // the user's download folder
  std::string cache;      // the program's folder in the user's cache (XDG_CACHE_HOME)
};

// The folders as this process's environment names them (HOME, the user
// dirs, XDG_DATA_HOME, XDG_CACHE_HOME); a folder the home lacks is the home.
SpecialFolders foldersFromEnvironment();

// Why a folder cannot be the program's own (its data or cache folder).
struct FolderTrouble {
  enum Kind { none, noHome, cannotCreate, isLink, notFolder, notOwn };
  Kind kind = none;
  int error = 0;  // cannotCreate: the system's error number
  explicit operator bool() const { return kind != none; }
  // As one number, kept in a failed download's record: the kind, and the
  // error number in its thousands.
  int variant() const { return kind + error * 1000; }
  static FolderTrouble ofVariant(int variant) {
    const int kind = variant % 1000;
    if (variant < 0 || kind > notOwn) return {};
    return {static_cast<Kind>(kind), variant / 1000};
  }
};

// `folder` made where missing, mode 0700; "" unless it is a real folder
// of this user's (never a link to somewhere else), with the reason in
// `trouble`. Only to read from it (`readOnly`), the folder may be on a
// read-only medium and is left as it is.
std::string userOwnFolder(const std::string& folder, FolderTrouble* trouble = nullptr, bool readOnly = false);

// The folders of this user and program; tests replace them.
SpecialFolders specialFolders();
void setSpecialFolders(const SpecialFolders& folders);

}  // namespace zumelo
