/*
 * Puts downloads, system and database errors, and problems with the history, the socket and the
 * settings into words, in Chinese or English. The language comes from the environment or from a
 * stored code. The Chinese wording mostly comes from texts(), so the window and the command line
 * share it, while the English is written inline. A failed download has two forms: failureCause,
 * the short cause after the phase word in status lines, and failureSentence, the whole sentence
 * the window shows. exitClassOf sorts an ended record into an ExitClass.
 */
#include "core/words/wording.h"

#include <cstdlib>
#include <cstring>

#include "core/words/texts.h"

#include <sqlite3.h>

namespace zumelo {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides alone.
// LANG=en_US.UTF-8 gives English, but LC_ALL=C ahead of it gives Chinese. With none of them set,
// the result is Chinese.
Language languageOfEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::strncmp(value, "en", 2) == 0 ? Language::english : Language::chinese;
  }
  return Language::chinese;
}

const char* languageCode(Language language) { return language == Language::english ? "en" : "zh"; }

// A prefix test: "en" and "en-GB" give English; anything else, the empty code included, gives
// Chinese.
Language languageOfCode(const std::string& code) {
  return code.rfind("en", 0) == 0 ? Language::english : Language::chinese;
}

// One word for each phase. A placing download says what the placing is; opening is checked first,
// so a record that both opens and extracts audio says opening.
std::string phaseWord(const DownloadRecord& r, Language language) {
  const bool en = language == Language::english;
  switch (r.phase) {
    case JobPhase::waiting: return en ? "waiting" : "等待中";
    case JobPhase::running: return en ? "downloading" : "下载中";
    case JobPhase::paused: return en ? "paused" : "已暂停";
    case JobPhase::placing:
      if (r.opening) return en ? "opening" : "正在打开";
      if (r.audio) return en ? "extracting the audio" : "提取音频";
      return en ? "moving the file" : "正在移动文件";
    case JobPhase::finished: return en ? "done" : "已完成";
    case JobPhase::failed: return en ? "failed" : "失败";
    case JobPhase::cancelled: return en ? "cancelled" : "已取消";
  }
  // Reached only with a phase value outside the listed ones.
  return "";
}

// Only a failure carries its cause, after a colon that matches the language: ASCII in English,
// full-width in Chinese.
std::string phaseText(const DownloadRecord& r, Language language) {
  if (r.phase != JobPhase::failed) return phaseWord(r, language);
  return phaseWord(r, language) + (language == Language::english ? ": " : "：") + failureCause(r, language);
}

namespace {

// Marks a failure that happened while saving the audio rather than while fetching; noSpace and
// moveFailed change their wording by it.
bool ofTheAudio(const DownloadRecord& r) { return r.failureVariant == DownloadRecord::kOfTheAudio; }

// " (why)" after a cache folder that could not be used, where the record
// keeps why (an older history kept it in the detail's own words).
std::string troubleAfter(const DownloadRecord& r, Language language) {
  // The variant is read as a folder trouble; when it yields one, its words follow in parentheses,
  // and otherwise nothing is added.
  const FolderTrouble trouble = FolderTrouble::ofVariant(r.failureVariant);
  return trouble ? " (" + folderTroubleText(trouble, language) + ")" : "";
}

// A proxy's failure of a known kind (1 to 3, see DownloadRecord).
bool knownProxyFailure(const DownloadRecord& r) { return r.failureVariant >= 1 && r.failureVariant <= 3; }

// Five causes have a short Chinese form, with the HTTP status where one applies. Every other code
// falls through to failureSentence, so it reads as the full sentence of the message box.
std::string chineseCause(const DownloadRecord& r) {
  const Texts& t = texts();
  switch (r.failureCode) {
    case FailureCode::http: return t.downloadFailedHttp + std::to_string(r.httpStatus);
    case FailureCode::network: return t.downloadFailedNetwork;
    case FailureCode::fileChanged: return t.fileChanged;
    case FailureCode::refused: return t.addressRefused + std::to_string(r.httpStatus);
    case FailureCode::noVideo: return t.noVideo;
    default: return failureSentence(r);
  }
}

std::string englishCause(const DownloadRecord& r) {
  const std::string& d = r.failureDetail;
  switch (r.failureCode) {
    // English says the cause is unknown, where failureSentence returns the stored detail for the
    // same code.
    case FailureCode::none: return "unknown cause";
    case FailureCode::http: return "the server refused the file, HTTP " + std::to_string(r.httpStatus);
    case FailureCode::network: return "the network broke, or the server did not give the whole file";
    case FailureCode::noSpace:
      // Either the cache's disk while fetching, or the folder's while the
      // audio was saved.
      if (ofTheAudio(r)) return "no room left on the disk while saving the audio: " + d;
      return "no room left on the cache folder's disk; the partial file was deleted. Cache folder: " + d;
    case FailureCode::fileChanged: return "the file on the server was replaced; download it again";
    case FailureCode::refused:
      return "the address resolved again was refused too, HTTP " + std::to_string(r.httpStatus);
    case FailureCode::noVideo: return "the site no longer gives this video";
    case FailureCode::partLost:
      return "the partial file in the cache was deleted or replaced during the download; what arrived cannot be "
             "used. Partial file: " + d;
    case FailureCode::moveFailed:
      return ofTheAudio(r) ? "cannot save the audio in this folder: " + d : "the file could not be moved into place";
    case FailureCode::noCache: return "cannot use the cache folder " + d + troubleAfter(r, Language::english);
    case FailureCode::noAudio: return "the video has no sound track; no audio to extract";
    case FailureCode::notVideo: return "the file downloaded is not a video that can be read; no audio to extract";
    case FailureCode::damagedVideo: return "the video file is cut off or damaged; no audio to extract";
    // why is indexed by the variant: 1 address not found, 2 unreachable, 3 answer not understood;
    // entry 0 is never read.
    case FailureCode::proxy: {
      static const char* const why[] = {"", "its address was not found", "it could not be reached",
                                        "its answer was not understood"};
      if (knownProxyFailure(r)) {
        return std::string("the proxy could not be used (") + why[r.failureVariant] + "): " + d;
      }
      return "the proxy could not be used";
    }
    case FailureCode::noExtractor: return "the part that extracts the audio is missing or cannot be loaded: " + d;
    case FailureCode::stream: {
      static const char* const why[] = {"the stream cannot be downloaded",
                                        "the stream at this address cannot be read",
                                        "it is a live stream, which has no end; it cannot be downloaded",
                                        "the stream is protected (DRM or SAMPLE-AES); it cannot be downloaded",
                                        "the stream holds an address that is not http or https; it is not read",
                                        "the stream lists no fragment",
                                        "the stream's fragments do not make a video file: "};
      // Variants outside 1..6 take entry 0, the generic sentence.
      const int v = r.failureVariant >= 1 && r.failureVariant <= 6 ? r.failureVariant : 0;
      // Only the kStreamUnmixable variant gets the detail appended.
      return why[v] + (v == DownloadRecord::kStreamUnmixable ? d : std::string());
    }
    // Here failureVariant is the fragment's number, and httpStatus 0 means no answer came.
    // Example: variant 12 with status 404 gives "fragment 12 of the stream could not be downloaded
    // (HTTP 404): " followed by the detail.
    case FailureCode::fragment:
      return "fragment " + std::to_string(r.failureVariant) + " of the stream could not be downloaded (" +
             (r.httpStatus != 0 ? "HTTP " + std::to_string(r.httpStatus) : std::string("the connection broke")) +
             "): " + d;
    case FailureCode::streamKey:
      return r.failureVariant == DownloadRecord::kKeyWrong ? "a fragment of the stream does not decrypt with its key: " + d
                                                           : "the stream's key could not be downloaded: " + d;
  }
  // A code outside the switch is said by its detail as it stands.
  return d;
}

}  // namespace

std::string failureCause(const DownloadRecord& r, Language language) {
  return language == Language::english ? englishCause(r) : chineseCause(r);
}

// The sentence the window's message box shows for a failed download. Codes whose own wording would
// add nothing to a box share the generic downloadFailed; the others append the detail the record
// keeps, such as a folder, a path or an address.
std::string failureSentence(const DownloadRecord& r) {
  const Texts& t = texts();
  const std::string& d = r.failureDetail;
  switch (r.failureCode) {
    case FailureCode::none: return d;  // an old history's own words, where it kept no code
    case FailureCode::http:
    case FailureCode::network:
    case FailureCode::fileChanged:
    case FailureCode::refused:
    case FailureCode::noVideo: return t.downloadFailed;
    // The disk that filled decides the text, the audio's folder or the cache folder; either is
    // followed by the detail.
    case FailureCode::noSpace: return (ofTheAudio(r) ? t.audioNoSpace : t.downloadFailedNoSpace) + d;
    case FailureCode::partLost: return t.partFileLost + d;
    // A failed move of the downloaded file, not the audio, gives the status pane's own text with
    // no detail.
    case FailureCode::moveFailed: return ofTheAudio(r) ? t.audioCannotWrite + d : t.statusMoveFailed;
    case FailureCode::noCache: return t.cacheUnusable + d + troubleAfter(r, Language::chinese);
    case FailureCode::noAudio: return t.audioNoTrack;
    case FailureCode::notVideo: return t.audioNotVideo;
    case FailureCode::damagedVideo: return t.audioDamaged;
    case FailureCode::proxy:
      // knownProxyFailure keeps the index within 1..3, the filled slots of proxyFailed.
      if (knownProxyFailure(r)) return t.proxyFailed[r.failureVariant] + d;
      return t.downloadFailed;
    case FailureCode::noExtractor: return t.audioUnavailable + d;
    case FailureCode::stream: {
      const int v = r.failureVariant >= 1 && r.failureVariant <= 6 ? r.failureVariant : 0;
      return v == 0 ? t.downloadFailed : t.streamProblem[v] + (v == DownloadRecord::kStreamUnmixable ? d : "");
    }
    case FailureCode::fragment:
      // Example: fragment 12 answered with 404 gives 下载失败：视频流的第 12 个片段无法下载（HTTP 404）： and the
      // detail. With no status, fragmentBroke closes the bracket itself.
      return t.fragmentFailed + std::to_string(r.failureVariant) +
             (r.httpStatus != 0 ? t.fragmentAnswer + std::to_string(r.httpStatus) + t.fragmentAnswerEnd : t.fragmentBroke) + d;
    case FailureCode::streamKey: return (r.failureVariant == DownloadRecord::kKeyWrong ? t.keyWrong : t.keyUnavailable) + d;
  }
  return d;
}

// Only a failed move of the downloaded file counts; a failure to write into the audio's folder
// does not.
bool failedToMove(const DownloadRecord& r) { return r.failureCode == FailureCode::moveFailed && !ofTheAudio(r); }

// A finished record is done, and any phase other than finished or failed, such as cancelled,
// counts as failed. A failure is sorted by its code: HTTP 404 or 410 is not found, network and
// proxy failures are unreachable, the disk and folder codes cannot write, and the rest are failed.
ExitClass exitClassOf(const DownloadRecord& r) {
  if (r.phase == JobPhase::finished) return ExitClass::done;
  if (r.phase != JobPhase::failed) return ExitClass::failed;
  switch (r.failureCode) {
    case FailureCode::http:
    case FailureCode::refused:
      return r.httpStatus == 404 || r.httpStatus == 410 ? ExitClass::notFound : ExitClass::failed;
    case FailureCode::noVideo:
      return ExitClass::notFound;
    case FailureCode::network:
    case FailureCode::proxy:
      return ExitClass::unreachable;
    case FailureCode::noSpace:
    case FailureCode::moveFailed:
    case FailureCode::noCache:
      return ExitClass::cannotWrite;
    default:
      return ExitClass::failed;
  }
}

// English uses the C library's strerror. Chinese words the common errno values and gives the bare
// number for any other, after 系统错误.
std::string systemErrorText(int error, Language language) {
  if (language == Language::english) return std::strerror(error);
  switch (error) {
    case ENOENT: return "没有这个文件或文件夹";
    case EACCES:
    case EPERM: return "没有权限";
    case EEXIST: return "已经存在";
    case ENOTDIR: return "不是文件夹";
    case EISDIR: return "是文件夹";
    case ENOSPC: return "磁盘空间不足";
    case EROFS: return "只读的文件系统";
    case ENAMETOOLONG: return "名称太长";
    case EDQUOT: return "超出磁盘配额";
    case EIO: return "输入输出错误";
    case ELOOP: return "链接太多层";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case ECONNREFUSED: return "连接被拒绝";
    case ETIMEDOUT: return "连接超时";
    default: return "系统错误 " + std::to_string(error);
  }
}

// Why a folder of the program's own cannot be had; cannotCreate adds the system error in the same
// language.
std::string folderTroubleText(const FolderTrouble& trouble, Language language) {
  const bool en = language == Language::english;
  const Texts& t = texts();
  switch (trouble.kind) {
    case FolderTrouble::none: return "";
    case FolderTrouble::noHome: return en ? "no home folder was found" : t.folderNoHome;
    case FolderTrouble::cannotCreate:
      return (en ? "it cannot be created or written: " : t.folderCannotCreate) + systemErrorText(trouble.error, language);
    case FolderTrouble::isLink: return en ? "it is a link, which is not used for safety" : t.folderIsLink;
    case FolderTrouble::notFolder: return en ? "it is not a folder" : t.folderNotFolder;
    case FolderTrouble::notOwn: return en ? "it does not belong to this user" : t.folderNotOwn;
  }
  return "";
}

namespace {

// What a result code of the database says, in Chinese ("" for none).
std::string databaseErrorText(int code) {
  // SQLite's extended codes keep the primary code in the low byte: SQLITE_IOERR_READ, 266, masks
  // to 10, which is SQLITE_IOERR. An unknown code is given whole.
  switch (code & 0xff) {  // the primary code of an extended one
    case SQLITE_OK: return "";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "没有权限";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "正被另一个程序使用";
    case SQLITE_NOMEM: return "内存不足";
    case SQLITE_READONLY: return "只读";
    case SQLITE_IOERR: return "读写磁盘时出错";
    case SQLITE_CORRUPT: return "数据已损坏";
    case SQLITE_FULL: return "磁盘已满";
    case SQLITE_CANTOPEN: return "无法打开文件";
    case SQLITE_NOTADB: return "不是数据库文件";
    case SQLITE_ERROR: return "数据库出错";
    default: return "数据库错误 " + std::to_string(code);
  }
}

}  // namespace

// Both tables are indexed by p.kind, with slot 0 empty for no problem. English keeps the
// database's detail in parentheses. Chinese drops the detail and words the result code instead, in
// full-width parentheses, or adds nothing when the code is SQLITE_OK.
std::string historyProblemText(const HistoryProblem& p, Language language) {
  static const char* const kChinese[] = {
      "",
      "无法打开下载列表文件 ",
      "下载列表文件已损坏或不是下载列表，未作改动：",
      "下载列表文件中的表无法识别，未作改动：",
      "下载列表文件由更新版本的 Zumelo 写入，本版本不会改动它：",
      "下载列表文件无法写入（只读）：",
      "下载列表文件所在磁盘空间不足：",
      "读取下载列表文件时出错（文件可能已损坏）：",
      "下载列表文件的位置上是一个链接，出于安全不会使用：",
      "部分下载记录没能写入下载列表文件，下次启动时将不会出现：",
  };
  static const char* const kEnglish[] = {
      "",
      "cannot open the download list ",
      "the download list is damaged or not a download list (left as it is): ",
      "the download list holds a table this version cannot read (left as it is): ",
      "the download list was written by a newer Zumelo; this version leaves it as it is: ",
      "the download list cannot be written (read-only): ",
      "no room left on the disk of the download list: ",
      "reading the download list failed part-way (it may be damaged): ",
      "a link stands where the download list belongs; not used, for safety: ",
      "some changes could not be written to the download list and will be missing at the next start: ",
  };
  if (!p) return "";
  const auto kind = static_cast<std::size_t>(p.kind);
  // The database's words are English: in Chinese its result code is said.
  if (language == Language::english) return kEnglish[kind] + p.path + (p.detail.empty() ? "" : " (" + p.detail + ")");
  const std::string detail = databaseErrorText(p.code);
  return kChinese[kind] + p.path + (detail.empty() ? "" : "（" + detail + "）");
}

// The refusal's reason, then its path, then a note that this run works alone: on a new line for
// the lines layout, and inside parentheses otherwise.
std::string channelRefusedText(const SocketRefusal& refusal, Language language, Layout layout) {
  static const char* const kChinese[] = {
      "",
      "下载列表的套接字所在的文件夹不属于你，或别的用户也能写入，出于安全不会使用：",
      "下载列表的套接字的位置上是一个链接，出于安全不会使用：",
      "下载列表的套接字的位置上是一个普通文件，不是套接字，不会使用：",
      "下载列表的套接字由另一个用户的程序提供，出于安全不会使用：",
      "下载列表的套接字由另一个版本的 Zumelo 提供，它说的协议版本不同，不会使用：",
  };
  static const char* const kEnglish[] = {
      "",
      "the folder of the download list's socket is not yours, or other users can write to it; not used, for safety: ",
      "a link stands where the download list's socket belongs; not used, for safety: ",
      "a plain file, not a socket, stands where the download list's socket belongs; not used: ",
      "another user's program serves the download list's socket; not used, for safety: ",
      "another version of Zumelo serves the download list's socket and speaks another protocol version; not used: ",
  };
  if (!refusal) return "";
  const bool en = language == Language::english;
  const std::string alone =
      en ? (layout == Layout::lines ? "\nThis run does not share the download list with another running Zumelo."
                                    : " (this run does not share the download list with another running Zumelo)")
         : (layout == Layout::lines ? "\n这次不与其他正在运行的 Zumelo 共用下载列表。"
                                    : "（这次不与其他正在运行的 Zumelo 共用下载列表）");
  // Indexed by refusal.why; slot 0 matches the empty text of no refusal.
  return (en ? kEnglish : kChinese)[static_cast<std::size_t>(refusal.why)] + refusal.path + alone;
}

std::string settingsProblemText(const SettingsProblem& p, Language language, Layout layout) {
  const bool en = language == Language::english;
  const std::string line = std::to_string(p.line);
  const std::string in = en ? (layout == Layout::lines ? "\nFile: " : "  file: ")
                            : (layout == Layout::lines ? "\n文件：" : "  文件：");
  return (en ? "line " + line + " of the settings is not understood and was ignored (the rest is used): "
             : "设置文件的第 " + line + " 行无法识别，已忽略（其余设置照常使用）：") +
         p.text + in + p.path;
}

}  // namespace zumelo
