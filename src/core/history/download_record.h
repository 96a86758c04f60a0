#pragma once
// One download of the download list, as the queue keeps it and the history
// stores it. Texts are UTF-8; paths the file system's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "net/transfer.h"

namespace zumelo {

// waiting: in line for a transfer slot; running: transferring; paused: the
// user's 暂停 (bytes kept); placing: the file is whole and being put in
// place; finished, failed, cancelled: over.
enum class JobPhase { waiting, running, paused, placing, finished, failed, cancelled };

const char* jobPhaseName(JobPhase phase);
JobPhase jobPhaseFromName(const std::string& name);

// Why a download failed, as a stable code (stored, and given to scripts):
// an answer that refused the file (HTTP status), a network that broke, a
// full disk, a file that changed on the server, an address refused again
// after it was resolved anew, a site that no longer gives the video, a part
// file taken away, a file that could not be put in place, no cache folder.
// Why a download failed. Then three of the audio's (下载音频): a video
// without a sound track, a file that is no video, a video cut off or broken;
// and a proxy that could not be used.
enum class FailureCode {
  none, http, network, noSpace, fileChanged, refused, noVideo, partLost, moveFailed, noCache,
  noAudio, notVideo, damagedVideo, proxy, noExtractor, stream, fragment, streamKey
};

const char* failureCodeName(FailureCode code);
FailureCode failureCodeFromName(const std::string& name);

struct DownloadRecord {
  std::int64_t id = 0;
  std::string address;
  std::string folder;  // ends with "/"
  std::string fileName;
  bool replace = false;  // the user said 是 to replacing a file of that name
  bool openAfter = false;  // 下载并打开: the file is opened once in place
  // 下载音频: the video's sound track is saved (in the container of its
  // codec, named after fileName's stem); the video is not kept. The singer
  // tags it where the site gave one.
  bool audio = false;
  std::string artist;
  JobPhase phase = JobPhase::waiting;
  // Bytes of the temporary file that are on the disk: a transfer goes on
  // from here. Never more than the file holds.
  std::int64_t bytes = 0;
  std::int64_t total = -1;  // the file's length; -1 unknown
  std::string validator;    // the file's ETag or Last-Modified at the first answer
  // A download fetched over several connections: its segments, each with
  // the bytes on the disk (`bytes` is then their sum); empty for one.
  std::vector<Segment> segments;
  // Why it failed, as values, worded where it is shown (core/words): the
  // code; the answer's status; what the words name after their fixed part
  // (a path, a folder, a proxy's address, a library's message; for a
  // download of an old history that kept no code, its words themselves);
  // and, for a code of several causes, which (failureVariant).
  FailureCode failureCode = FailureCode::none;
  long httpStatus = 0;
  std::string failureDetail;
  // proxy: the proxy's failure (1 its address not found, 2 not reached,
  // 3 its answer not understood); noSpace and moveFailed: kOfTheAudio where
  // it was the audio's folder (not the cache, not the file's rename);
  // noCache: why the cache folder could not be used (FolderTrouble's
  // variant: its kind, and the system's error number in its thousands);
  // stream: why the stream cannot be downloaded (kStream...), the detail
  // FFmpeg's words where its pieces would not go together; fragment: the
  // fragment's number (from 1), the detail its address, the status what
  // its server answered (0: the connection broke); streamKey: 1 the key
  // could not be had (the detail its address), 2 a fragment would not
  // decrypt with it (the detail the fragment's address).
  int failureVariant = 0;
  static constexpr int kOfTheAudio = 1;
  static constexpr int kStreamUnreadable = 1, kStreamLive = 2, kStreamProtected = 3, kStreamNotWeb = 4,
                       kStreamEmpty = 5, kStreamUnmixable = 6;
  static constexpr int kKeyUnavailable = 1, kKeyWrong = 2;
  void clearFailure() {
    failureCode = FailureCode::none;
    httpStatus = 0;
    failureDetail.clear();
    failureVariant = 0;
  }
  // Where the address came from, when it was resolved from a site's hit:
  // the site's id, the page and the hit's source; an address that
  // stops being served is resolved again from them. Empty for an address
  // given as it is.
  std::string site;
  std::string page;
  std::string source;
  std::string kind;  // the hit's kind in its site's definition ("" from an older history)
  // The cookie file (Netscape format) whose cookies the download's
  // requests carry, each to its own hosts ("" none). Its path alone is
  // kept: the cookies are read from it each time the download runs.
  std::string cookieFile;
  // What else the hit said, for the saved file's tags: its album, its year
  // and its picture's address ("" where the site gave none).
  std::string album;
  std::string year;
  std::string thumbnail;
  // The hit's own title, for the title tag ("" for an address given as it
  // is: then the file's name without its extension).
  std::string title;
  // 下载音频's format ("copy", "m4a", "mp3"; "" is "copy").
  std::string audioFormat;
  // Why the saved file has no cover, or no tags ("" when it has all the
  // hit gave): for the log and the list's details, never a failure. One
  // of the words below; stable, kept in the history and given to peers.
  std::string tagNote;
  static constexpr const char* kCoverUnreachable = "cover-unreachable";  // the picture did not come
  static constexpr const char* kCoverTooLarge = "cover-too-large";       // larger than a picture is
  static constexpr const char* kCoverUnreadable = "cover-unreadable";    // not a picture that decodes
  static constexpr const char* kCoverRefused = "cover-refused";          // the container took none
  static constexpr const char* kUntaggable = "untaggable";               // a container without tags here (FLV)
  static constexpr const char* kTagsFailed = "tags-failed";              // the tags could not be written
  static constexpr const char* kFormatKept = "format-kept";              // MP3 or M4A could not be made: copied
  std::string savedPath;    // where the file went, once finished
  // While placing: the name the file was about to take and which file
  // (device and inode) took it, kept before the rename, so that the next
  // start after a crash there knows the download's own file from another
  // of that name and size.
  std::string placingPath;
  std::uint64_t placingDevice = 0;
  std::uint64_t placingInode = 0;
  std::int64_t addedMs = 0;  // when it was added, milliseconds since the epoch
  // The download's own options, kept with it wherever it runs: at most
  // this many connections (0: the list's setting), and at most this many
  // bytes a second (0: no limit of its own; the overall limit holds too).
  int maxConnections = 0;
  std::int64_t limitRate = 0;
  // The downloads of one group share limitRate ("": its own); see
  // DownloadRequest.
  std::string limitGroup;
  // A video served as a stream: its format ("hls" or "dash"; "" a single
  // file, or not known yet), and the quality asked for: "" or "best",
  // "worst", a height ("720": the best not taller) or "audio" (the sound
  // alone where the stream has it apart).
  std::string stream;
  std::string quality;
  // Not stored: the bytes so far (beyond the checkpoint), the speed and
  // the connections;
  // while placing, whether the file is being opened; once finished, what
  // the user is to be told about where the file went ("" when it went
  // where they asked).
  std::int64_t liveBytes = 0;
  // The size the download window showed (the size probe's; -1 未知大小;
  // kNotShown when no window showed one): the status bar's percentages are
  // of it, as the window promised.
  static constexpr std::int64_t kNotShown = -2;
  std::int64_t shownTotal = kNotShown;
  double bytesPerSecond = 0;
  int connections = 0;  // connections in use while running
  // A stream's pieces whole so far, of all of them (0 before they are known).
  std::int64_t piecesDone = 0;
  std::int64_t pieces = 0;
  bool opening = false;
  std::string notice;
  // Waiting, but left by another program's run and held by a command line
  // that owns the list: it runs once resumed, or with the window.
  bool held = false;
};

}  // namespace zumelo
