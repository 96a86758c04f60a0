#pragma once
// The download-folder file: one folder path in GBK bytes, no terminator, in
// the user's Documents folder (or the current directory when there is none).
#include <string>

namespace zumelo {

std::string folderFilePath();
// The folder text up to the first zero byte; "" when missing or unreadable.
std::string readFolderFile();
// Replaces the file with the folder text and marks it hidden.
void writeFolderFile(const std::string& folder);

}  // namespace zumelo
