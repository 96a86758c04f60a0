/*
 * Works out the user's special folders from the environment, keeps them in one mutex-guarded value
 * filled on first use that tests may replace, and checks that a folder is a private directory of
 * this user's. foldersFromEnvironment reads HOME, user-dirs.dirs and the XDG variables, and ends
 * each non-empty path with '/'. specialFolders calls it only when no value has been stored yet, so
 * a setSpecialFolders made earlier keeps the environment unread. userOwnFolder creates a missing
 * folder (unless readOnly), then refuses links, non-directories and folders of another owner.
 */
#include "platform/folders.h"

#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "text/codepage.h"

namespace zumelo {
namespace {

// Only a non-empty path gets the '/', so an unknown folder stays "".
std::string withSeparator(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Makes `native` and its missing parents; the last one gets `mode`.
void makeFolders(const std::string& native, mode_t mode) {
  // The search starts at index 1, so a leading '/' never gives mkdir(""). For "/a/b/c" it makes
  // "/a" and "/a/b" with 0700, ignoring errors such as EEXIST; the caller's lstat decides.
  for (std::size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1)) {
    ::mkdir(native.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(native.c_str(), mode);
}

bool isDir(const std::string& p) {
  struct stat st {};
  // stat follows links, so a link to a directory counts as one here.
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_<NAME>_DIR from the user's user-dirs.dirs, with $HOME expanded.
std::string xdgUserDir(const std::string& home, const char* name) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset.
  const std::string file = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  const std::string key = std::string("XDG_") + name + "_DIR=";
  for (std::string line; std::getline(in, line);) {
    // A match only at the start of the line, so indented or commented lines are skipped.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME/Docs" with home "/home/u" becomes "/home/u/Docs"; only a leading $HOME is expanded.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  // Also the answer when the file is missing; isDir("") is false, so the caller falls back.
  return "";
}

}  // namespace

SpecialFolders foldersFromEnvironment() {
  SpecialFolders f;
  const char* homeEnv = std::getenv("HOME");
  const std::string home = homeEnv ? homeEnv : "";
  // A folder the home lacks is the home itself, as the user-dirs rules
  // say: so the documents' files (保存路径.txt) never land in whatever
  // folder the program was started from.
  std::string docs = xdgUserDir(home, "DOCUMENTS");
  // With no HOME this fallback is "", which isDir rejects, so docs ends as home, also "".
  if (!isDir(docs)) docs = home.empty() ? "" : home + "/Documents";
  if (!isDir(docs)) docs = home;
  std::string desk = xdgUserDir(home, "DESKTOP");
  if (!isDir(desk)) desk = home.empty() ? "" : home + "/Desktop";
  if (!isDir(desk)) desk = home;
  std::string down = xdgUserDir(home, "DOWNLOAD");
  if (!isDir(down)) down = home.empty() ? "" : home + "/Downloads";
  if (!isDir(down)) down = home;
  std::string program = runningProgramPath();
  // "/opt/z/bin" becomes "/opt/z/"; with no '/', npos + 1 wraps to 0 and program becomes "".
  program = program.substr(0, program.rfind('/') + 1);
  const char* dataEnv = std::getenv("XDG_DATA_HOME");
  // Without HOME the data folder lies under /tmp.
  std::string data = dataEnv && *dataEnv ? dataEnv : (home.empty() ? "/tmp" : home + "/.local/share");
  data += "/zumelo";
  // Only an absolute XDG_CACHE_HOME counts, as the base directory rules say.
  const char* cacheEnv = std::getenv("XDG_CACHE_HOME");
  // A relative value such as "cache" is ignored.
  std::string cache = cacheEnv && *cacheEnv == '/' ? cacheEnv : (home.empty() ? "" : home + "/.cache");
  if (!cache.empty()) cache += "/zumelo";
  f.documents = withSeparator(docs);
  f.desktop = withSeparator(desk);
  f.downloads = withSeparator(down);
  f.program = withSeparator(program);
  f.data = withSeparator(data);
  f.cache = withSeparator(cache);
  return f;
}

namespace {

std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
std::optional<SpecialFolders>& folderValue() {
  static std::optional<SpecialFolders> v;
  return v;
}

}  // namespace

SpecialFolders specialFolders() {
  std::lock_guard lock(folderMutex());
  if (!folderValue()) folderValue() = foldersFromEnvironment();
  // Returns a copy, so no caller holds a reference into the guarded value.
  return *folderValue();
}

void setSpecialFolders(const SpecialFolders& folders) {
  std::lock_guard lock(folderMutex());
  folderValue() = folders;
}

std::string userOwnFolder(const std::string& folder, FolderTrouble* trouble, bool readOnly) {
  // Stores the reason only when the caller asked for it; every refusal returns "".
  const auto refuse = [trouble](FolderTrouble::Kind kind, int error = 0) {
    if (trouble) *trouble = {kind, error};
    return std::string();
  };
  const std::string native = toNativePath(folder);
  // Only an absolute native path is accepted; empty or relative gives noHome.
  if (native.empty() || native[0] != '/') return refuse(FolderTrouble::noHome);
  // Trailing slashes go ("/" stays), since lstat on "link/" would follow the link.
  std::string dir = native;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!readOnly) makeFolders(dir, 0700);
  struct stat st {};
  // lstat rather than stat, so a link is seen as a link, not as its target.
  if (::lstat(dir.c_str(), &st) != 0) return refuse(FolderTrouble::cannotCreate, errno);
  if (S_ISLNK(st.st_mode)) return refuse(FolderTrouble::isLink);
  if (!S_ISDIR(st.st_mode)) return refuse(FolderTrouble::notFolder);
  if (st.st_uid != ::geteuid()) return refuse(FolderTrouble::notOwn);
  // Read-only use skips the mode and writability checks and returns the path as given.
  if (readOnly) return folder;
  // chmod runs only when the permission bits differ, as 0755 does; its failure reports
  // cannotCreate with errno.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return refuse(FolderTrouble::cannotCreate, errno);
  }
  // A folder on a read-only medium, or one the user may not write into.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return refuse(FolderTrouble::cannotCreate, errno);
  return folder;
}


}  // namespace zumelo
