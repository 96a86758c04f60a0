#pragma once
// What the command line says, in Chinese, or in English where the locale
// (LC_ALL, LC_MESSAGES or LANG, the first that is set) is an English one.
// UTF-8, for the terminal.
#include <cstddef>
#include <string>

#include "core/history/download_store.h"
#include "core/settings/settings.h"
#include "platform/local_socket.h"

namespace zumelo::cli {

// A message of the command line on standard error, after "zumelo-cli: "
// as other tools start theirs (progress lines and reports go without).
void say(const std::string& text);

// The actions on downloads: pause, resume, cancel, retry, remove.
inline constexpr std::size_t kActionCount = 5;

struct CliTexts {
  std::string description;
  std::string downloadHelp, addressHelp, toHelp, connectionsHelp;
  std::string listHelp, jsonHelp;
  std::string unknownCommand;    // followed by the word
  std::string notAnAddress;      // followed by the argument
  std::string folderUnusable;    // followed by the folder
  // A finished file the folder could not take, kept elsewhere: the folder,
  // why (gone, or full or not writable), then where it went.
  std::string savedElsewhere, folderGone, folderFull, savedElsewhereAt;
  std::string historyNotKept;
  std::string interrupted;
  std::string alreadyDownloaded;   // followed by the file's path
  std::string interruptedNotKept;  // interrupted, with no history to go on from
  std::string notKept;             // after a history problem: what it means for these downloads
  std::string noHistory;         // the history cannot be read
  std::string columnState, columnSize, columnFile;
  std::string unknownSize;
  std::string searchHelp, urlHelp, keywordHelp, numberHelp, siteHelp, numbersHelp;
  std::string noResult, searchFailed, siteUnreachable;
  std::string noSuchHit;      // followed by N, then hitsInAll with the count
  std::string hitsInAll;
  std::string resolveFailed;  // followed by the hit's title
  std::string proxyHelp, limitRateHelp, jobsHelp, cookiesHelp;
  std::string badRate;  // followed by the argument
  std::string badProxy;  // followed by the argument
  std::string badCookies;  // followed by the file
  std::string noWaitHelp;
  std::string audioHelp;
  std::string audioFormatHelp;
  std::string qualityHelp;
  std::string added;       // followed by the ids: the owner runs them
  std::string addedLater;  // followed by the ids: they start with the next program
  std::string resumeAllHelp;
  std::string jobsOfOwner;  // --jobs beside another program that owns the list
  std::string pauseHelp, resumeHelp, cancelHelp, retryHelp, removeHelp, deleteFileHelp, idsHelp;
  std::string noSuchDownload;  // followed by the id
  std::string cannotAct;       // followed by the action's word, the id and the download's state
  std::string actionWords[kActionCount];  // pause, resume, cancel, retry, remove
  std::string ownerGone;       // the owner of the list went away: who goes on
  // The time left: the units after hours, minutes and seconds.
  // Table headers.
  std::string columnNumber, columnTitle, columnSource, columnId;
  std::string columnDownloaded, downloadedMark;  // a hit already downloaded, its file still there
  std::string columnSinger, columnDuration;
  // The option parser's words: its labels in the help, the help and version
  // options, the groups, and each command's examples.
  std::string usageLabel, argumentsLabel, optionsLabel, commandLabel, requiredLabel;
  std::string helpHelp, versionHelp, quietHelp;
  std::string optionsGroup, commandsGroup;
  std::string searchExamples, urlExamples, downloadExamples, listExamples, actionExamples[kActionCount];
  // The parser's complaints, each followed by what it is about.
  std::string missing, notExpected, needsValue, notNumber, notInRange, notOneOf, badUsage;
  std::string seeHelp;  // on the line after a complaint
  // An option no command has, then the nearest known one between the two
  // (where one is near); hit numbers missing after a keyword; the help
  // command and its argument.
  std::string unknownOption, nearestBefore, nearestAfter, noNumbers, helpCommandHelp, helpTopicHelp;
  std::string cannotCreateFolder;  // followed by the folder and the reason
  // The sites: --site's help is built from the registry (lead, then "id
  // (name)" joined, the first marked as the default, then all).
  std::string siteDefault, siteJoin, siteOr, siteAll;
  std::string columnDetail, columnSite, columnDefinition, columnPage;
  std::string sitesHelp, sitesIdsHelp, checkHelp, definitionFileHelp, savedPageHelp, checkKeywordHelp, sitesExamples;
  std::string siteTroubleLate, siteTroubleUnreachable;  // after a site's name: why it gave nothing
  std::string checkRows;        // followed by how many hits the page gave
  std::string checkEmpty;       // followed by the field, then checkEmptyCount and the number
  std::string checkEmptyCount;
  std::string checkNoResult;    // the page holds search.noResult
  std::string checkNoRows;      // rows found nothing on the page
  std::string checkNoPage;      // followed by the saved page's path or the address
  std::string checkNeedsPage;   // neither --page nor a keyword
  std::string noSites;          // no definition was loaded
};

const CliTexts& cliTexts();

// The problem in the terminal's words, with its path and detail.
std::string historyProblemLine(const HistoryProblem& problem);
// The list's socket refused, and what it means, on one line.
std::string channelRefusedLine(const SocketRefusal& refusal);
// A line of the settings file that was not used, said as such.
std::string settingsProblemLine(const SettingsProblem& problem);

}  // namespace zumelo::cli
