#include "core/downloads/folder_file.h"

#include "text/codepage.h"

#include "core/words/texts.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace zumelo {

std::string folderFilePath() {
  // Without a home there is no place for it (never the working folder).
  const std::string documents = specialFolders().documents;
  return documents.empty() ? "" : documents + texts().folderFileName;
}

// The file holds the folder in the Chinese code page, without a
// terminator: GB18030, which reads every file written in GBK the same and
// holds every other character too.
std::string readFolderFile() {
  std::string content = readFile(folderFilePath()).value_or("");
  const std::size_t zero = content.find('\0');
  if (zero != std::string::npos) content.resize(zero);
  return codePageToUtf8(content);
}

void writeFolderFile(const std::string& folder) {
  const std::string path = folderFilePath();
  deleteFile(path);
  writeFile(path, utf8ToCodePage(folder));
}

std::string textAfterLast(const std::string& text, const std::string& marker) {
  const std::size_t at = marker.empty() ? std::string::npos : text.rfind(marker);
  return at == std::string::npos ? "" : text.substr(at + marker.size());
}

std::string withTrailingSeparator(const std::string& folder) {
  const std::string separator(1, kPathSeparator);
  return textAfterLast(folder, separator).empty() ? folder : folder + separator;
}

std::string folderRefusal(const std::string& folder, std::int64_t bytes) {
  if (folder.rfind("/", 0) != 0 || !folderCanTake(folder, 0)) return texts().folderUnusable;
  if (!folderCanTake(folder, bytes)) return texts().folderFull;
  return "";
}

}  // namespace zumelo
