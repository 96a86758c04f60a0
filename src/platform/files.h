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

bool fileExists(const std::string& path);
bool deleteFile(const std::string& path);
// Fails when the target exists, like the platform's move the program relies on.
bool moveFile(const std::string& from, const std::string& to);
bool writeFile(const std::string& path, const std::string& bytes);
// The whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Marks a file hidden where the platform has such an attribute; on Linux a
// file is hidden by its name only, so this does nothing and succeeds.
bool setHidden(const std::string& path);
// Size in bytes; 0 when the file is not there.
std::int64_t fileSize(const std::string& path);

}  // namespace zumelo
