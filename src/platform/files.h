#pragma once
// File operations on GBK paths (converted to the file system's UTF-8 here).
// Safe on any thread. Failures are reported by the result, never thrown.
#include <cstdint>
#include <optional>
#include <string>

namespace zumelo {

// The directory separator of this platform, as text.
inline constexpr char kPathSeparator = '/';

std::string toNativePath(const std::string& gbkPath);

// A file name that names a file inside its folder, whatever text it came
// from: cut at a zero byte, every "/" byte written as "." (no GBK character
// has it as its second byte, so none is split), and "." or ".." prefixed
// with "_".
std::string safeFileName(const std::string& gbkName);

bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Fails when the target exists, like the platform's move the program relies
// on, unless `replace`: then an existing target is replaced, and stays as it
// was until the new file is whole there (across file systems too).
bool moveFile(const std::string& from, const std::string& to, bool replace = false);
// True when `folder` is a folder a new file can be created in, with room
// for `bytes` (not checked when 0 or less).
bool folderCanTake(const std::string& folder, std::int64_t bytes);
bool writeFile(const std::string& path, const std::string& bytes);
// The whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Size in bytes; 0 when the file is not there.
std::int64_t fileSize(const std::string& path);

}  // namespace zumelo
