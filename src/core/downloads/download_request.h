#pragma once
// A download as a front end asks for it, and what became of the asking.
#include <cstdint>
#include <string>

#include "core/history/download_record.h"

namespace zumelo {

// A download as a front end asks for it.
struct DownloadRequest {
  std::string address;
  std::string folder;
  std::string fileName;  // as typed or proposed
  std::int64_t size = -1;  // the size the probe found (-1 unknown), for the folder check
  std::int64_t shownTotal = DownloadRecord::kNotShown;  // the size the user was shown (-1 未知大小)
  bool openAfter = false;
  bool replace = false;  // an existing file of that name is replaced once the new one is whole
  // 下载音频: the sound track is kept (named after fileName's stem), with
  // the singer ("" for none) as its tag.
  bool audio = false;
  std::string artist;
  // The hit the address was resolved from (its site's id, page, source
  // and kind), so that an address that expires is resolved again; empty
  // for an address given as it is.
  std::string site;
  std::string page;
  std::string source;
  std::string kind;
  // The cookie file its requests carry cookies from ("": the settings'
  // when it is added), and what else the hit said (see DownloadRecord).
  std::string cookieFile;
  std::string album;
  std::string year;
  std::string thumbnail;
  std::string title;
  std::string audioFormat;  // "copy", "m4a" or "mp3" for 下载音频 ("" is "copy")
  // The download's own options: at most this many connections (0: the
  // list's), at most this many bytes a second (0: no limit of its own).
  int maxConnections = 0;
  std::int64_t limitRate = 0;
  // Downloads that name one group share their limit: together they take
  // at most limitRate (a command's limit is for all its downloads). ""
  // for a limit of the download's own.
  std::string limitGroup;
  // Where the address serves a stream of several qualities, the one to
  // take (see DownloadRecord::quality).
  std::string quality;
};

// A quality as DownloadRecord::quality keeps it: "", "best", "worst",
// "audio", or a height of 1 to 99999 lines.
bool knownQuality(const std::string& quality);

// What became of a download asked for with add(): added as a new
// one (under `fileName`), an earlier download of the same address goes on
// (`id`), or it is already there (`savedPath`); or it was refused (the
// folder cannot take it: `text` says why) or the list's owner is gone.
struct AddOutcome {
  enum Kind { added, continued, already, refused, lost } kind = lost;
  std::int64_t id = 0;
  std::string fileName;
  std::string savedPath;
  std::string text;
};

// Whether add() looks for an earlier download of the same address
// into the same folder first.
enum class Earlier { ignore, goOn };

// What to do where the name is taken by a file: ask the user (the download
// window), or take the next free "name (N).ext" (several rows, the command
// line).
enum class TakenName { ask, numbered, exact };

// The decision on a download before it is added.
struct AddDecision {
  enum Kind { add, refused, askReplace } kind = add;
  std::string text;         // refused: why; askReplace: the question
  DownloadRequest request;  // the folder with its separator, and the name to use
};

}  // namespace zumelo
