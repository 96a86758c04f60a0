#pragma once
// File operations on paths as the file system has them (bytes, UTF-8 where
// they are text).
// Safe on any thread. Failures are reported by the result, never thrown.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zumelo {

// The directory separator of this platform, as text.
inline constexpr char kPathSeparator = '/';

// The path the system calls take: the program keeps paths as they are.
std::string toNativePath(const std::string& path);

// A file name that names a visible file inside its folder, whatever text it
// came from: cut at a zero byte; every "/" byte written as "." and every
// control byte (tab, newline, escape...) as a space (no UTF-8 character
// holds either byte, so none is split); spaces trimmed and leading dots
// dropped from the part before the extension; that part shortened, on a
// character boundary, so that the name stays well inside the file system's
// 255 bytes (kMaxFileNameBytes: room is left for the hidden part file's
// name beside it, which adds a dot and ".part" with a tag); and `untitled`
// standing in for a part that comes out empty. The extension (".mp4") is
// kept.
std::string safeFileName(const std::string& title, const std::string& untitled);
inline constexpr std::size_t kMaxFileNameBytes = 200;

// The hidden file beside `to` that a copy across file systems fills before
// it takes the name `to`, for the program with process id `pid` (or the
// mover named by `tag`).
std::string movePartPath(const std::string& to, long pid);
std::string movePartPath(const std::string& to, const std::string& tag);

bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Fails when the target exists, like the platform's move the program relies
// on, unless `replace`: then an existing target is replaced, and stays as it
// was until the new file is whole there. Across file systems the copy fills
// a hidden part file beside the target (movePartPath), which takes the
// target's name only once it is whole, so the target name never holds a cut
// file, and the source stays until then. Moves only a plain file, never a
// link planted in its place.
// `partTag` names the part file (movePartPath); "" for this process's id.
// `claim`, where given, is told right before the file takes the name `to`
// which file takes it (the source itself, or the whole copy), so that a
// caller who keeps both can tell after a crash whether the file under that
// name is the one it moved.
struct FileIdentity;
using RenameClaim = std::function<void(const std::string& to, const FileIdentity& file)>;
bool moveFile(const std::string& from, const std::string& to, bool replace = false, const std::string& partTag = "",
              const RenameClaim& claim = {});
// Gives a file of the program's own (kept private while it was being
// written) the mode a new file of the user gets: 0666 less the umask.
bool giveUserMode(const std::string& path);
// True when `folder` is a folder a new file can be created in, with room
// for `bytes` (not checked when 0 or less).
bool folderCanTake(const std::string& folder, std::int64_t bytes);
bool writeFile(const std::string& path, const std::string& bytes);
// Writes a file of the program's own: whatever is at `path` (a link too) is
// removed and a new file, readable by the user only, is created in its place.
bool writeNewFile(const std::string& path, const std::string& bytes);
// The whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The running program's own file (what /proc/self/exe names); "" where it
// cannot be read. What it ships beside it is found from there.
std::string runningProgramPath();
// True when both files can be read and hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b);
// Size in bytes; 0 when the file is not there.
std::int64_t fileSize(const std::string& path);

// Which file a path names (not following a link there), and its size; all
// zero when it names no plain file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};
FileIdentity fileIdentity(const std::string& path);

// Takes the exclusive lock on the file at `nativePath` (created where
// missing, never through a link) without waiting: its descriptor, which
// holds the lock until closed (or the process ends, however it ends); -1
// when another process holds it (`error` then EWOULDBLOCK) or the file
// cannot be had (`error` then says why).
int takeFileLock(const std::string& nativePath, int* error = nullptr);
void releaseFileLock(int fd);
// True when a running process holds the lock of `nativePath` (as
// takeFileLock takes it). Only looks: creates and changes nothing, so it
// works on a read-only medium; false where there is no such file.
bool fileLockHeld(const std::string& nativePath);

}  // namespace zumelo
