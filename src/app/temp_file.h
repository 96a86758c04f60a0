#pragma once
// The files a running program keeps while it downloads, in its folder of
// the user's cache (XDG_CACHE_HOME, else ~/.cache; "zumelo", mode 0700, the
// user's own, never through a link): the temporary file "临时文件" and the
// process id, so that two programs downloading at once never share bytes,
// and two records beside it.
//
// Any thread.
#include <optional>
#include <string>
#include <vector>

namespace zumelo {

// The cache folder, made where missing; "" when it cannot be had (it is not
// a folder of this user's, or cannot be created).
std::string tempFolder();

// "" when there is no usable cache folder.
std::string tempDownloadFilePath();

// The record of a download that failed, so that a new download of the same
// address goes on from its bytes: the address, the validator, the bytes the
// file holds and the file's whole length, one per line.
std::string resumeRecordPath();

// The record of a download whose file is whole and being put in place: the
// target path and "1" when it replaces a file there ("0" otherwise), one
// per line. A program that ends before the file is in place leaves it, and
// the next start puts the file where it was going.
std::string finishRecordPath();

// The lines of a record file (each ended by a newline); nullopt when it
// cannot be read.
std::optional<std::vector<std::string>> recordLines(const std::string& path);

// Writes the finish record; false when it could not be written.
bool writeFinishRecord(const std::string& target, bool replace);

// Deletes this program's temporary file and its resume record (closing the
// main window does); a file being put in place stays with its finish
// record. Failures are ignored.
void deleteTempFiles();

// For programs no longer running (a crash, a kill, a power cut): puts a
// whole file that one was putting in place where it was going (else into
// the user's download folder), and deletes the rest they left behind.
void removeAbandonedTempFiles();

}  // namespace zumelo
