#pragma once
// The command line's commands. Each returns the process's exit status:
// 0 success, 1 a failed download (or an unusable folder, or a history that
// cannot be read), 2 bad usage, 130 interrupted.
#include <string>
#include <vector>

namespace zumelo::cli {

// Downloads `addresses` into `folder` ("" for the current folder) through
// the program's download queue and its history, one progress line per
// download on standard output. Ctrl-C stops them with their bytes kept;
// the same command again continues them.
int downloadCommand(const std::vector<std::string>& addresses, const std::string& folder);

// The download history, as a table or as JSON lines.
int listCommand(bool json);

// The file name a download of `address` gets (UTF-8): the last part of its
// path, "下载.mp4"-style names kept, an empty one "未命名视频.mp4".
std::string fileNameOf(const std::string& address);

}  // namespace zumelo::cli
