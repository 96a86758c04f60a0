#pragma once
// Every text the program shows the user (the sites' own texts, source labels
// included, are in their definition files), in UTF-8 as the core carries texts.
// Written here in UTF-8 source and converted once on first use.
#include <string>

namespace zumelo {

struct Texts {
  // status pane
  std::string statusReady;
  std::string statusSearching;
  std::string statusSearchingProgress;  // followed by "rows/expected"
  std::string statusRetrying;
  std::string statusFailed;
  std::string statusNoResult;
  std::string statusDonePrefix;
  std::string statusDoneSuffix;
  std::string fullWidthOpen;
  std::string fullWidthClose;
  std::string statusPreparing;
  std::string statusDownloading;      // followed by the percentage
  std::string statusDownloadedSoFar;  // followed by the megabytes
  std::string statusDownloadFailed;
  std::string statusMoving;
  std::string statusOpening;
  std::string statusDownloaded;
  std::string statusMoveFailed;
  std::string statusCancelled;
  std::string statusPaused;  // the followed download was paused in the download list
  std::string statusExtracting;  // 下载音频: the sound track is being saved
  // message boxes
  std::string chooseEngine;
  std::string titleHint;
  std::string titleInfo;
  std::string titleReminder;
  std::string parseFailed;
  std::string unknownSize;
  std::string downloadFailed;
  std::string fillInFileName;
  std::string fillInFolder;
  std::string fileExists;      // begins with a space
  std::string folderUnusable;  // the save folder is missing or cannot be written
  std::string folderFull;      // the save folder has no room for the file
  std::string savedElsewhere;  // followed by the path the file was kept at
  std::string savedAs;         // followed by the path, when the name had to be changed
  std::string untitledFileName;       // the name of a file whose title gives none
  std::string downloadFailedNoSpace;  // followed by the cache folder
  std::string downloadFailedHttp;     // followed by the answer's status
  std::string downloadFailedNetwork;
  std::string fileChanged;
  std::string addressRefused;         // followed by the answer's status
  std::string noVideo;
  std::string partFileLost;           // followed by the temporary file's path
  std::string cacheUnusable;          // followed by the cache folder and the reason
  // 下载音频's failures; the last two followed by the folder
  std::string audioNoTrack, audioNotVideo, audioDamaged, audioNoSpace, audioCannotWrite, audioUnavailable;
  // a stream's failures: why it cannot be downloaded (by kStream...; the
  // last followed by FFmpeg's words), a fragment (its number, then the
  // answer), a key
  std::string streamProblem[7];
  std::string fragmentFailed, fragmentAnswer, fragmentAnswerEnd, fragmentBroke;  // 第 N 个片段 …（HTTP 404）：address
  std::string keyUnavailable, keyWrong;
  // the download window's choice of a stream's quality: its label, and a
  // quality of sound alone, or of no size said
  std::string qualityBoxLabel, qualityAudioOnly, qualityUnknown;
  std::string streamPiecesUnit;  // after "done/all" of a stream's fragments
  // why a folder of the program's own cannot be had
  std::string folderNoHome, folderCannotCreate, folderIsLink, folderNotFolder, folderNotOwn;
  // the history cannot be used: a text per kind of problem (HistoryProblem),
  // followed by the path and the detail
  std::string historyProblemTitle;
  std::string historyNotKeptHere;  // after the problem: what it means for the downloads
  std::string allSites;            // the engine choice that searches every site
  std::string sitesProblemTitle;
  std::string sitesRefused;        // before the refused definitions, one a line
  std::string siteFailedOpen;      // after a search of every site: a site that failed, "（" NAME "搜索失败）"
  std::string siteFailedClose;
  // A proxy that could not be used (ProxyFailure, none first), followed by
  // its address.
  std::string proxyFailed[4];
  std::string settingsTitle;        // "设置"
  std::string noThunderHandler;       // followed by the address
  // A play whose address the desktop could not open: in the status pane,
  // and in a box followed by the address.
  std::string statusPlayFailed, noPlayHandler, playHandlerFailed;
  std::string quitWhileDownloading;
  std::string cancelDownload;  // the status bar's menu item
  // several rows downloaded at once: "确定要下载选中的 " + n + " 个视频吗？\n保存到：" + folder
  // several addresses pasted: "确定要下载这 " + n + " 个网址的视频吗？" and the
  // addresses, one a line, before "\n保存到：" + folder
  std::string pastedManyPrefix, pastedManySuffix, pastedManyFolder;
  std::string downloadManyPrefix;
  std::string downloadManySuffix;
  // 下载音频: "确定要保存选中的 " + n + " 首歌的音频吗？\n保存到：" + folder
  std::string audioManyPrefix;
  std::string audioManySuffix;
  std::string downloadAudioItem;  // the result list's menu item
  std::string resolvingMany;      // the loading notice, followed by "i/n"
  std::string resolveFailedMany;  // followed by the titles, one per line
  std::string historyNotKept;     // the download list of a second running program
  // main window
  std::string keywordPlaceholder;
  std::string columnSinger;
  std::string columnDuration;
  std::string folderFileName;
  std::string tempFileName;
};

const Texts& texts();

struct HistoryProblem;
struct SocketRefusal;
// What the window says of a problem with the history: its kind in words,
// the path and the detail.
std::string historyProblemText(const HistoryProblem& problem);
std::string channelRefusedText(const SocketRefusal& refusal);
struct SettingsProblem;
std::string settingsProblemText(const SettingsProblem& problem);

// "状态：搜索完成（共" + rows + "条结果）"
std::string searchDoneText(int rows);

}  // namespace zumelo
