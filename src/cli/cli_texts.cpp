#include "cli/cli_texts.h"

#include "app/wording.h"
#include "text/visible_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zumelo::cli {

// A message may carry a title, an address or a path from outside: its
// controls are shown, never obeyed by the terminal.
void say(const std::string& text) { std::fprintf(stderr, "zumelo-cli: %s\n", visibleText(text).c_str()); }

namespace {

CliTexts chinese() {
  CliTexts t;
  t.description = "Zumelo 命令行：搜索、播放地址、下载音乐视频，查看下载列表。";
  t.downloadHelp = "下载网址所指的文件（与窗口共用下载列表；中断后再次运行同一命令会继续下载）";
  t.addressHelp = "要下载的网址";
  t.toHelp = "保存到的文件夹（默认：当前文件夹）";
  t.connectionsHelp = "每个下载最多同时使用的连接数，1 到 16（默认 4；服务器支持时分段下载）";
  t.listHelp = "显示下载列表（窗口的“下载列表”中的同一份记录）";
  t.jsonHelp = "每行输出一个 JSON 对象，供脚本使用";
  t.unknownCommand = "没有这个命令（可用：search、url、download、list、sites、pause、resume、cancel、retry、remove、help；--help 查看用法）：";
  t.notAnAddress = "不是可以下载的网址：";
  t.folderUnusable = "无法保存到该文件夹（不存在或不可写入）：";
  t.savedElsewhere = "无法保存到 ";
  t.folderGone = "（文件夹已不存在）";
  t.folderFull = "（磁盘已满或不可写入）";
  t.savedElsewhereAt = "，文件已保存到：";
  t.historyNotKept = "另一个正在运行的 Zumelo 保管着下载列表，这里的下载在结束后不会保留。";
  t.interrupted = "已中断：下载已在下载列表中暂停。再次运行同一命令（或 resume）会从已下载的部分继续。";
  t.interruptedNotKept = "已中断。下载列表不可用，已下载的部分没有保留。";
  t.alreadyDownloaded = "已下载过：";
  t.notKept = "这次的下载不会被保留：中断后再次运行同一命令会从头下载。";
  t.timeLeft = "剩余 ";
  t.noHistory = "无法读取下载列表：";
  t.columnState = "状态";
  t.columnSize = "大小";
  t.columnFile = "文件";
  t.unknownSize = "未知大小";
  t.searchHelp = "搜索歌曲或歌手，列出结果（编号、歌名、歌手或时长、来源）";
  t.urlHelp = "输出第 N 个结果的视频地址（即播放时打开的地址）";
  t.keywordHelp = "歌曲名或歌手名";
  t.numberHelp = "结果的编号（从 1 开始）";
  t.siteHelp = "搜索引擎：";
  t.siteDefault = "，默认";
  t.siteJoin = "、";
  t.siteOr = "或 ";
  t.siteAll = "all（全部网站，结果合为一张表）";
  t.columnDetail = "歌手/时长";
  t.columnSite = "网站";
  t.columnDefinition = "定义文件";
  t.columnPage = "页面";
  t.sitesHelp = "列出网站：ID、名称和定义文件；sites check 试用一个定义文件";
  t.sitesIdsHelp = "只列出网站的 ID，每行一个，供脚本和补全使用";
  t.checkHelp = "用一个网站定义文件读一页结果，列出读到的结果；读不到时说明哪一项没有读出";
  t.definitionFileHelp = "网站定义文件（YAML）";
  t.savedPageHelp = "读这个保存下来的结果页，而不是去网站搜索";
  t.checkKeywordHelp = "到网站上搜索的关键词（读第一页）";
  t.sitesExamples = "示例：\n  zumelo-cli sites\n  zumelo-cli sites check ~/.local/share/zumelo/sites/mv.yml 晴天\n"
                    "  zumelo-cli sites check mv.yml --page 结果页.html";
  t.siteTroubleLate = "：搜索失败，网站没有及时回答";
  t.siteTroubleUnreachable = "：搜索失败，连不上网站，或网站的回答中途断了";
  t.checkRows = "读到的结果：";
  t.checkEmpty = "读出为空的字段 ";
  t.checkEmptyCount = "：";
  t.checkNoResult = "页面含有 search.noResult 的文字：网站说没有结果";
  t.checkNoRows = "rows 在页面上一处也没有找到，没有读到结果";
  t.checkNoPage = "无法读到页面：";
  t.checkNeedsPage = "需要 --page 保存的页面，或者一个关键词";
  t.noSites = "没有可以搜索的网站：一个网站定义也没有载入";
  t.numbersHelp = "网址；或者关键词加上要下载的结果编号";
  t.noResult = "抱歉，未找到相关歌曲";
  t.searchFailed = "搜索失败：网站没有及时回答";
  t.siteUnreachable = "搜索失败：连不上网站，或网站的回答中途断了（请检查网络）";
  t.noSuchHit = "没有第 ";
  t.hitsInAll = " 个结果，共有结果：";
  t.resolveFailed = "解析失败：";
  t.proxyHelp = "所有请求经过的代理（如 http://host:8080、socks5h://host:1080；默认：设置中的代理，否则环境变量 http_proxy 等）";
  t.limitRateHelp = "所有下载合计的速度上限，字节每秒，可加 k、M、G（如 500k、2M；0 为不限）";
  t.jobsHelp = "同时进行的下载数，1 到 10（默认：设置中的数，通常为 3）";
  t.badRate = "速度上限应为 0 到 1024G 之间的数字，可加 k、M、G：";
  t.badProxy = "代理地址无法识别（应为 主机:端口，或 http、https、socks4、socks5 开头的网址）：";
  t.noWaitHelp = "加入下载列表后立即返回，不等下载结束";
  t.audioHelp = "只保存音频：下载视频后取出其中的音轨（AAC 存为 .m4a，MP3 存为 .mp3，其他存为 .mka），不保留视频";
  t.added = "已加入下载列表，编号：";
  t.addedLater = "已加入下载列表（下次启动 Zumelo 时开始下载），编号：";
  t.pauseHelp = "暂停下载列表中的下载（编号见 list）";
  t.resumeHelp = "继续已暂停或失败的下载";
  t.resumeAllHelp = "继续下载列表中所有可以继续的下载（包括别的程序留下、正在等待的）";
  t.jobsOfOwner = "另一个正在运行的 Zumelo 管理着下载列表：同时下载几个按它的设置，--jobs 不起作用。";
  t.cancelHelp = "取消下载，删除已下载的部分";
  t.retryHelp = "重新下载（从头开始）";
  t.removeHelp = "从下载列表中删除（已保存的文件保留，除非加 --delete-file）";
  t.deleteFileHelp = "同时删除已保存的文件";
  t.idsHelp = "下载的编号（list 的第一列）";
  t.noSuchDownload = "下载列表中没有这个编号：";
  t.cannotAct = "无法";
  t.actionWords[0] = "暂停";
  t.actionWords[1] = "继续";
  t.actionWords[2] = "取消";
  t.actionWords[3] = "重新下载";
  t.actionWords[4] = "删除";
  t.ownerGone = "保管下载列表的 Zumelo 已退出，由这里接着下载。";
  t.hourUnit = "小时";
  t.minuteUnit = "分";
  t.secondUnit = "秒";
  t.columnNumber = "编号";
  t.columnTitle = "歌名";
  t.columnSource = "来源";
  t.columnId = "编号";
  t.columnSinger = "歌手";
  t.columnDuration = "时长";
  t.usageLabel = "用法";
  t.argumentsLabel = "参数";
  t.optionsLabel = "选项";
  t.commandLabel = "命令";
  t.requiredLabel = "必填";
  t.helpHelp = "显示帮助并退出";
  t.versionHelp = "显示版本并退出";
  t.quietHelp = "不显示进度，只输出结果和错误";
  t.optionsGroup = "选项";
  t.commandsGroup = "命令";
  t.searchExamples = "示例：\n  zumelo-cli search 周杰伦\n  zumelo-cli search --site iqiyi --json 晴天";
  t.urlExamples = "示例：\n  zumelo-cli url 晴天 1\n  xdg-open \"$(zumelo-cli url 晴天 1)\"";
  t.downloadExamples = "示例：\n  zumelo-cli download 晴天 1 3\n  zumelo-cli download --to ~/视频 http://v.yinyuetai.com/video/55\n"
                       "  path=$(zumelo-cli download -q 晴天 1)";
  t.listExamples = "示例：\n  zumelo-cli list\n  zumelo-cli list --json";
  t.actionExamples[0] = "示例：\n  zumelo-cli pause 3\n  zumelo-cli pause 3 4 5";
  t.actionExamples[1] = "示例：\n  zumelo-cli resume 3\n  zumelo-cli resume -q 3 4";
  t.actionExamples[2] = "示例：\n  zumelo-cli cancel 3\n  zumelo-cli cancel 3 4";
  t.actionExamples[3] = "示例：\n  zumelo-cli retry 3\n  zumelo-cli retry -q 3 4";
  t.actionExamples[4] = "示例：\n  zumelo-cli remove 3\n  zumelo-cli remove --delete-file 3 4";
  t.missing = "缺少参数：";
  t.notExpected = "多余的参数：";
  t.needsValue = "选项后面缺少值：";
  t.notNumber = "应为数字：";
  t.notInRange = "超出范围（应为 {} 到 {}）：";
  t.notOneOf = "应为以下之一（{}）：";
  t.badUsage = "用法有误：";
  t.seeHelp = "用 --help 查看用法。";
  t.unknownOption = "没有这个选项：";
  t.nearestBefore = "（是不是 ";
  t.nearestAfter = "？）";
  t.noNumbers = "缺少要下载的搜索结果序号（例如 zumelo-cli download 晴天 1 3）：";
  t.helpCommandHelp = "显示帮助：全部命令的，或者一个命令的";
  t.helpTopicHelp = "要查看帮助的命令";
  t.cannotCreateFolder = "无法创建文件夹：";
  return t;
}

CliTexts english() {
  CliTexts t;
  t.description = "Zumelo on the command line: search, play addresses, download music videos, show the download list.";
  t.downloadHelp = "download the files the addresses name (the window's download list; run the same command again to "
                   "continue after an interruption)";
  t.addressHelp = "addresses to download";
  t.toHelp = "folder to save into (default: the current folder)";
  t.connectionsHelp = "connections per download at most, 1 to 16 (default 4; segments where the server allows)";
  t.listHelp = "show the download list (the records the window's download list shows)";
  t.jsonHelp = "one JSON object per line, for scripts";
  t.unknownCommand = "no such command (there are: search, url, download, list, sites, pause, resume, cancel, retry, remove, help; "
                     "--help shows how to use them): ";
  t.notAnAddress = "not an address that can be downloaded: ";
  t.folderUnusable = "cannot save into this folder (missing or not writable): ";
  t.savedElsewhere = "could not save into ";
  t.folderGone = " (the folder is gone)";
  t.folderFull = " (the disk is full, or the folder cannot be written)";
  t.savedElsewhereAt = "; the file was saved as: ";
  t.historyNotKept = "another running Zumelo keeps the download list; these downloads are not kept once this ends.";
  t.interrupted = "Interrupted: the downloads are paused in the download list. Run the same command again (or "
                  "resume) to continue from what has arrived.";
  t.interruptedNotKept = "Interrupted. The download list cannot be used: what arrived was not kept.";
  t.alreadyDownloaded = "already downloaded: ";
  t.notKept = "these downloads are not kept: after an interruption the same command starts them again from the start.";
  t.timeLeft = "left ";
  t.noHistory = "cannot read the download list: ";
  t.columnState = "state";
  t.columnSize = "size";
  t.columnFile = "file";
  t.unknownSize = "unknown size";
  t.searchHelp = "search for a song or singer and list the hits (number, title, singer or duration, source)";
  t.urlHelp = "print the video address of hit N (what playing it opens)";
  t.keywordHelp = "song or singer name";
  t.numberHelp = "the hit's number (from 1)";
  t.siteHelp = "search engine: ";
  t.siteDefault = "the default";
  t.siteJoin = ", ";
  t.siteOr = "or ";
  t.siteAll = "all (every site, one list)";
  t.columnDetail = "singer/duration";
  t.columnSite = "site";
  t.columnDefinition = "definition";
  t.columnPage = "page";
  t.sitesHelp = "list the sites: id, name and definition file; sites check tries a definition file";
  t.sitesIdsHelp = "only the sites' ids, one a line, for scripts and completion";
  t.checkHelp = "read one result page with a site definition file and list the hits; where none come out, say "
                "which part read nothing";
  t.definitionFileHelp = "the site definition file (YAML)";
  t.savedPageHelp = "read this saved result page instead of searching the site";
  t.checkKeywordHelp = "the keyword to search the site for (its first page is read)";
  t.sitesExamples = "Examples:\n  zumelo-cli sites\n  zumelo-cli sites check ~/.local/share/zumelo/sites/mv.yml sunny\n"
                    "  zumelo-cli sites check mv.yml --page results.html";
  t.siteTroubleLate = ": search failed, the site did not answer in time";
  t.siteTroubleUnreachable = ": search failed, the site cannot be reached or its answer broke off";
  t.checkRows = "hits read: ";
  t.checkEmpty = "empty field ";
  t.checkEmptyCount = ": ";
  t.checkNoResult = "the page holds search.noResult: the site says it found nothing";
  t.checkNoRows = "rows found nothing on the page: no hit read";
  t.checkNoPage = "cannot read the page: ";
  t.checkNeedsPage = "give --page with a saved page, or a keyword";
  t.noSites = "no site to search: no site definition was loaded";
  t.numbersHelp = "addresses; or a keyword followed by the numbers of the hits to download";
  t.noResult = "nothing found";
  t.searchFailed = "search failed: the site did not answer in time";
  t.siteUnreachable = "search failed: the site cannot be reached, or its answer broke off (check the network)";
  t.noSuchHit = "there is no hit ";
  t.hitsInAll = "; hits in all: ";
  t.resolveFailed = "no video address found for: ";
  t.proxyHelp = "proxy for every request (http://host:8080, socks5h://host:1080; default: the settings' proxy, else "
                "http_proxy and the like from the environment)";
  t.limitRateHelp = "speed limit for all downloads together, bytes per second with k, M or G (500k, 2M; 0 for none)";
  t.jobsHelp = "downloads at once, 1 to 10 (default: the settings' number, normally 3)";
  t.badRate = "the speed limit is a number from 0 to 1024G, with k, M or G after it: ";
  t.badProxy = "not a proxy address (host:port, or an http, https, socks4 or socks5 address): ";
  t.noWaitHelp = "return once the downloads are in the list, without waiting for them";
  t.audioHelp = "keep the audio only: the video's sound track, copied as it is (AAC as .m4a, MP3 as .mp3, others as "
                ".mka); the video is not kept";
  t.added = "added to the download list, ids: ";
  t.addedLater = "added to the download list (they start with the next Zumelo), ids: ";
  t.pauseHelp = "pause downloads of the list (ids as list shows them)";
  t.resumeHelp = "continue paused or failed downloads";
  t.resumeAllHelp = "continue every download of the list that can go on (those another program left waiting too)";
  t.jobsOfOwner = "another running Zumelo runs the download list: how many download at once is its setting; --jobs does nothing here.";
  t.cancelHelp = "cancel downloads, deleting what arrived";
  t.retryHelp = "download again from the start";
  t.removeHelp = "remove from the download list (the saved file stays unless --delete-file)";
  t.deleteFileHelp = "delete the saved file too";
  t.idsHelp = "ids of downloads (the first column of list)";
  t.noSuchDownload = "no download has this id: ";
  t.cannotAct = "cannot ";
  t.actionWords[0] = "pause";
  t.actionWords[1] = "resume";
  t.actionWords[2] = "cancel";
  t.actionWords[3] = "retry";
  t.actionWords[4] = "remove";
  t.ownerGone = "the Zumelo that kept the download list has ended; the downloads go on here.";
  t.hourUnit = "h";
  t.minuteUnit = "m";
  t.secondUnit = "s";
  t.columnNumber = "#";
  t.columnTitle = "title";
  t.columnSource = "source";
  t.columnId = "id";
  t.columnSinger = "singer";
  t.columnDuration = "duration";
  t.usageLabel = "Usage";
  t.argumentsLabel = "Arguments";
  t.optionsLabel = "OPTIONS";
  t.commandLabel = "COMMAND";
  t.requiredLabel = "REQUIRED";
  t.helpHelp = "print this help and exit";
  t.versionHelp = "print the version and exit";
  t.quietHelp = "no progress: print only the results and errors";
  t.optionsGroup = "Options";
  t.commandsGroup = "Commands";
  t.searchExamples = "Examples:\n  zumelo-cli search 'jay chou'\n  zumelo-cli search --site iqiyi --json sunny";
  t.urlExamples = "Examples:\n  zumelo-cli url sunny 1\n  xdg-open \"$(zumelo-cli url sunny 1)\"";
  t.downloadExamples = "Examples:\n  zumelo-cli download sunny 1 3\n  zumelo-cli download --to ~/Videos http://v.yinyuetai.com/video/55\n"
                       "  path=$(zumelo-cli download -q sunny 1)";
  t.listExamples = "Examples:\n  zumelo-cli list\n  zumelo-cli list --json";
  t.actionExamples[0] = "Examples:\n  zumelo-cli pause 3\n  zumelo-cli pause 3 4 5";
  t.actionExamples[1] = "Examples:\n  zumelo-cli resume 3\n  zumelo-cli resume -q 3 4";
  t.actionExamples[2] = "Examples:\n  zumelo-cli cancel 3\n  zumelo-cli cancel 3 4";
  t.actionExamples[3] = "Examples:\n  zumelo-cli retry 3\n  zumelo-cli retry -q 3 4";
  t.actionExamples[4] = "Examples:\n  zumelo-cli remove 3\n  zumelo-cli remove --delete-file 3 4";
  t.missing = "missing: ";
  t.notExpected = "not expected: ";
  t.needsValue = "a value is missing after: ";
  t.notNumber = "not a number: ";
  t.notInRange = "out of range ({} to {}): ";
  t.notOneOf = "not one of ({}): ";
  t.badUsage = "bad usage: ";
  t.seeHelp = "Run with --help to see how to use it.";
  t.unknownOption = "no such option: ";
  t.nearestBefore = " (did you mean ";
  t.nearestAfter = "?)";
  t.noNumbers = "the numbers of the hits to download are missing (for example: zumelo-cli download sunny 1 3): ";
  t.helpCommandHelp = "print the help of every command, or of one";
  t.helpTopicHelp = "the command to print the help of";
  t.cannotCreateFolder = "cannot create the folder: ";
  return t;
}

}  // namespace

const CliTexts& cliTexts() {
  static const CliTexts texts = languageOfEnvironment() == Language::english ? english() : chinese();
  return texts;
}

std::string historyProblemLine(const HistoryProblem& problem) {
  return historyProblemText(problem, languageOfEnvironment());
}

std::string settingsProblemLine(const SettingsProblem& problem) {
  return settingsProblemText(problem, languageOfEnvironment(), Layout::oneLine);
}

std::string channelRefusedLine(const SocketRefusal& refusal) {
  return channelRefusedText(refusal, languageOfEnvironment(), Layout::oneLine);
}

}  // namespace zumelo::cli
