#pragma once
// The download-folder file: one folder path in the Chinese code page (GB18030, which is GBK for every
// character GBK holds), no terminator, in
// the user's Documents folder (or the current directory when there is none).
#include <cstdint>
#include <string>

namespace zumelo {

std::string folderFilePath();
// The folder text up to the first zero byte; "" when missing or unreadable.
std::string readFolderFile();
// Replaces the file with the folder text.
void writeFolderFile(const std::string& folder);

// The text after the last occurrence of a marker; "" when absent or at the end.
std::string textAfterLast(const std::string& text, const std::string& marker);

// The folder rule before a download: a folder text whose last separator is
// followed by more text gets a separator appended; one that ends with it, or
// holds none at all, stays as it is.
std::string withTrailingSeparator(const std::string& folder);

// Why `folder` (with its separator) cannot take a download of `bytes`
// (0 or less: size unknown), found before the transfer rather than after
// it: texts().folderUnusable for a relative folder (it would name a folder
// nobody chose) or one where no file can be created, texts().folderFull
// where there is no room; "" when it will do.
std::string folderRefusal(const std::string& folder, std::int64_t bytes);

}  // namespace zumelo
