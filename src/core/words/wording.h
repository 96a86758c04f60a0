#pragma once
// One wording of a download for every front end: its phase, its failure's
// cause and the class of exit that cause stands for, in Chinese or in
// English. The window's list, its status bar, the command line's progress
// and its `list` all take their words from here, so they never disagree.
#include <string>

#include "core/history/download_record.h"
#include "core/history/download_store.h"
#include "core/settings/settings.h"
#include "platform/folders.h"
#include "platform/local_socket.h"

namespace zumelo {

enum class Language { chinese, english };

// The language of the locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set; English where it starts with "en", Chinese otherwise.
Language languageOfEnvironment();
// "zh" or "en", and back (anything else: Chinese).
const char* languageCode(Language language);
Language languageOfCode(const std::string& code);

// The phase in words: 等待中, 下载中, 已暂停, 正在打开, 提取音频,
// 正在移动文件, 已完成, 失败, 已取消 (English: waiting, downloading, ...).
std::string phaseWord(const DownloadRecord& record, Language language);
// The phase with a failure's cause after it ("失败：cause").
std::string phaseText(const DownloadRecord& record, Language language);
// Why the download failed, in words (with the status, path or proxy the
// cause names).
std::string failureCause(const DownloadRecord& record, Language language);
// The window's words for a failed download (its message box, and the
// protocol's `failure`): 下载失败 for what the server or the network did,
// the cause's own sentence otherwise. Chinese, as the window speaks.
std::string failureSentence(const DownloadRecord& record);
// The file was whole but could not be moved into place (the status bar's
// 状态：移动文件失败, with no message box).
bool failedToMove(const DownloadRecord& record);

// What a failure means to a script, as the command line's exit status
// says it.
enum class ExitClass { done, failed, notFound, unreachable, cannotWrite };
ExitClass exitClassOf(const DownloadRecord& record);

// A system error (errno) in the language's words.
std::string systemErrorText(int error, Language language);
// Why a folder cannot be the program's own, in the language's words.
std::string folderTroubleText(const FolderTrouble& trouble, Language language);

// The problems said beside the list, each with its path: a terminal says
// them on one line; a window breaks them into lines.
enum class Layout { oneLine, lines };
std::string historyProblemText(const HistoryProblem& problem, Language language);
std::string channelRefusedText(const SocketRefusal& refusal, Language language, Layout layout);
std::string settingsProblemText(const SettingsProblem& problem, Language language, Layout layout);

}  // namespace zumelo
