#pragma once
// The one temporary file every download goes into: "临时文件" in the
// program's directory, or in the per-user data directory where the
// program's directory cannot be written (an installed program usually
// cannot write beside itself, and a download that can never start is a
// plain fault).
#include <string>

namespace zumelo {

std::string tempDownloadFilePath();

}  // namespace zumelo
