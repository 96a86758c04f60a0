#pragma once
// How a download stands, in the words and numbers every front end shows:
// the status bar (with its own texts around them), the download list and
// the command line. One routine, so that they never disagree. Texts UTF-8.
#include <cstdint>
#include <string>

#include "core/history/download_record.h"
#include "core/words/wording.h"

namespace zumelo {

// Which length a share is of: the file's (as its transfer found it), or the
// size the user was shown when adding it (the status bar's measure; the
// file's where none was shown).
enum class Measure { fileLength, shownSize };

struct DownloadView {
  std::int64_t measure = -1;  // the length the share is of; -1 unknown
  // 0..100 of `measure`: the quotient first, then x100, truncated, and at
  // most 99 until the file is whole (100 belongs to the finish); -1 while
  // the length is unknown.
  int share = -1;
  bool running = false;
  std::string sizeText;      // the file's length ("45.60MB"), or 未知大小
  std::string progressText;  // "45%", or the megabytes so far ("12.30MB") without a length
  // While running: "2.10MB/s" and "16秒" ("" until known); the tooltip's
  // whole sentence ("已下载 … / …，…，剩余 …").
  std::string speed, timeLeft, toolTip;
};

DownloadView viewOf(const DownloadRecord& r, Measure measure = Measure::fileLength);

// What a download's progress line says after its name (the command line's):
// while it runs, its share, megabytes, speed and time left ("45%  12.30/27.00MB
// 2.10MB/s  剩余 7秒"); else its phase, with the saved path once finished
// and the cause once failed.
std::string progressStatus(const DownloadRecord& r, Language language);

}  // namespace zumelo
