#pragma once
// The temporary file this running program downloads into: "临时文件" and
// the process id, in the program's directory, or in the per-user data
// directory where the program's directory cannot be written (an installed
// program usually cannot write beside itself). Each running program has its
// own, so two programs downloading at once never share bytes, and closing
// one deletes only its own file.
#include <string>

namespace zumelo {

std::string tempDownloadFilePath();

// The record beside the temporary file of a download that failed, so that a
// new download of the same address goes on from its bytes: the address,
// the validator and the bytes the file holds, one per line.
std::string resumeRecordPath();

// Deletes this program's temporary file and its record (closing the main
// window does); failures are ignored.
void deleteTempFiles();

// Deletes temporary files and records in the same folder that programs no
// longer running left behind (a crash, a power cut). Any thread.
void removeAbandonedTempFiles();

}  // namespace zumelo
