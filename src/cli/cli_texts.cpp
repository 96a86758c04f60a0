/*
 * Builds the command line's wording from two constant tables. Each entry pairs a CliTexts string,
 * reached through a member pointer, with its Chinese and its English text; the second table fills
 * the per-action arrays slot by slot. Compile-time checks make sure every entry has both texts, no
 * string is filled twice, and the struct holds exactly as many strings as the entries cover, so a
 * field added without texts stops the build. cliTexts builds the catalogue once, for the
 * environment's language, and hands out that one instance. The problem-line helpers ask the
 * environment again on each call.
 */
#include "cli/cli_texts.h"

#include "core/words/wording.h"
#include "text/visible_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zumelo::cli {

// A message may carry a title, an address or a path from outside: its
// controls are shown, never obeyed by the terminal.
void say(const std::string& text) { std::fprintf(stderr, "zumelo-cli: %s\n", visibleText(text).c_str()); }

namespace {

// Every text in both languages, side by side: a text of one language
// alone fails the build (see kCatalogueIsWhole below).
struct Entry {
  // The CliTexts string this entry fills. catalogue assigns through it with .*, so the table may
  // be in any order and no field is looked up by name at run time.
  std::string CliTexts::*field;
  // Taken for every language but English.
  const char* zh;
  // Taken only when the environment's language is English.
  const char* en;
};

// Many texts are pieces that a caller joins with a word, a path or a number, so their spaces and
// punctuation belong to the text, and each language puts its own at the ends. For example,
// savedElsewhere, then the folder, then folderGone or folderFull, then savedElsewhereAt and the
// path. In both languages notInRange keeps two {} marks and notOneOf keeps one.
constexpr Entry kTexts[] = {
    {&CliTexts::description,
     "Zumelo 命令行：搜索、播放地址、下载音乐视频，查看下载列表。",
     "Zumelo on the command line: search, play addresses, download music videos, show the download list."},
    {&CliTexts::downloadHelp,
     "下载网址所指的文件（与窗口共用下载列表；中断后再次运行同一命令会继续下载）",
     "download the files the addresses name (the window's download list; run the same command again to "
     "continue after an interruption)"},
    {&CliTexts::addressHelp,
     "要下载的网址",
     "addresses to download"},
    {&CliTexts::toHelp,
     "保存到的文件夹（默认：当前文件夹）",
     "folder to save into (default: the current folder)"},
    {&CliTexts::connectionsHelp,
     "每个下载最多同时使用的连接数，1 到 16（默认 4；服务器支持时分段下载）",
     "connections per download at most, 1 to 16 (default 4; segments where the server allows)"},
    {&CliTexts::listHelp,
     "显示下载列表（窗口的“下载列表”中的同一份记录）",
     "show the download list (the records the window's download list shows)"},
    {&CliTexts::jsonHelp,
     "每行输出一个 JSON 对象，供脚本使用",
     "one JSON object per line, for scripts"},
    {&CliTexts::unknownCommand,
     "没有这个命令（可用：search、url、download、list、sites、pause、resume、cancel、retry、remove、help；--help 查看用法）：",
     "no such command (there are: search, url, download, list, sites, pause, resume, cancel, retry, remove, help; "
     "--help shows how to use them): "},
    {&CliTexts::notAnAddress,
     "不是可以下载的网址：",
     "not an address that can be downloaded: "},
    {&CliTexts::folderUnusable,
     "无法保存到该文件夹（不存在或不可写入）：",
     "cannot save into this folder (missing or not writable): "},
    {&CliTexts::savedElsewhere,
     "无法保存到 ",
     "could not save into "},
    {&CliTexts::folderGone,
     "（文件夹已不存在）",
     " (the folder is gone)"},
    {&CliTexts::folderFull,
     "（磁盘已满或不可写入）",
     " (the disk is full, or the folder cannot be written)"},
    {&CliTexts::savedElsewhereAt,
     "，文件已保存到：",
     "; the file was saved as: "},
    {&CliTexts::historyNotKept,
     "另一个正在运行的 Zumelo 保管着下载列表，这里的下载在结束后不会保留。",
     "another running Zumelo keeps the download list; these downloads are not kept once this ends."},
    {&CliTexts::interrupted,
     "已中断：下载已在下载列表中暂停。再次运行同一命令（或 resume）会从已下载的部分继续。",
     "Interrupted: the downloads are paused in the download list. Run the same command again (or "
     "resume) to continue from what has arrived."},
    {&CliTexts::interruptedNotKept,
     "已中断。下载列表不可用，已下载的部分没有保留。",
     "Interrupted. The download list cannot be used: what arrived was not kept."},
    {&CliTexts::alreadyDownloaded,
     "已下载过：",
     "already downloaded: "},
    {&CliTexts::notKept,
     "这次的下载不会被保留：中断后再次运行同一命令会从头下载。",
     "these downloads are not kept: after an interruption the same command starts them again from the start."},
    {&CliTexts::noHistory,
     "无法读取下载列表：",
     "cannot read the download list: "},
    {&CliTexts::columnState,
     "状态",
     "state"},
    {&CliTexts::columnSize,
     "大小",
     "size"},
    {&CliTexts::columnFile,
     "文件",
     "file"},
    {&CliTexts::unknownSize,
     "未知大小",
     "unknown size"},
    {&CliTexts::searchHelp,
     "搜索歌曲或歌手，列出结果（编号、歌名、歌手或时长、来源）",
     "search for a song or singer and list the hits (number, title, singer or duration, source)"},
    {&CliTexts::urlHelp,
     "输出第 N 个结果的视频地址（即播放时打开的地址）",
     "print the video address of hit N (what playing it opens)"},
    {&CliTexts::keywordHelp,
     "歌曲名或歌手名",
     "song or singer name"},
    {&CliTexts::numberHelp,
     "结果的编号（从 1 开始）",
     "the hit's number (from 1)"},
    {&CliTexts::siteHelp,
     "搜索引擎：",
     "search engine: "},
    {&CliTexts::siteDefault,
     "，默认",
     "the default"},
    {&CliTexts::siteJoin,
     "、",
     ", "},
    {&CliTexts::siteOr,
     "或 ",
     "or "},
    {&CliTexts::siteAll,
     "all（全部网站，结果合为一张表）",
     "all (every site, one list)"},
    {&CliTexts::columnDetail,
     "歌手/时长",
     "singer/duration"},
    {&CliTexts::columnSite,
     "网站",
     "site"},
    {&CliTexts::columnDefinition,
     "定义文件",
     "definition"},
    {&CliTexts::columnPage,
     "页面",
     "page"},
    {&CliTexts::sitesHelp,
     "列出网站：ID、名称和定义文件；sites check 试用一个定义文件",
     "list the sites: id, name and definition file; sites check tries a definition file"},
    {&CliTexts::sitesIdsHelp,
     "只列出网站的 ID，每行一个，供脚本和补全使用",
     "only the sites' ids, one a line, for scripts and completion"},
    {&CliTexts::checkHelp,
     "用一个网站定义文件读一页结果，列出读到的结果；读不到时说明哪一项没有读出",
     "read one result page with a site definition file and list the hits; where none come out, say "
     "which part read nothing"},
    {&CliTexts::definitionFileHelp,
     "网站定义文件（YAML）",
     "the site definition file (YAML)"},
    {&CliTexts::savedPageHelp,
     "读这个保存下来的结果页，而不是去网站搜索",
     "read this saved result page instead of searching the site"},
    {&CliTexts::checkKeywordHelp,
     "到网站上搜索的关键词（读第一页）",
     "the keyword to search the site for (its first page is read)"},
    {&CliTexts::sitesExamples,
     "示例：\n  zumelo-cli sites\n  zumelo-cli sites check ~/.local/share/zumelo/sites/mv.yml 晴天\n"
     "  zumelo-cli sites check mv.yml --page 结果页.html",
     "Examples:\n  zumelo-cli sites\n  zumelo-cli sites check ~/.local/share/zumelo/sites/mv.yml sunny\n"
     "  zumelo-cli sites check mv.yml --page results.html"},
    {&CliTexts::siteTroubleLate,
     "：搜索失败，网站没有及时回答",
     ": search failed, the site did not answer in time"},
    {&CliTexts::siteTroubleUnreachable,
     "：搜索失败，连不上网站，或网站的回答中途断了",
     ": search failed, the site cannot be reached or its answer broke off"},
    {&CliTexts::checkRows,
     "读到的结果：",
     "hits read: "},
    {&CliTexts::checkEmpty,
     "读出为空的字段 ",
     "empty field "},
    {&CliTexts::checkEmptyCount,
     "：",
     ": "},
    {&CliTexts::checkNoResult,
     "页面含有 search.noResult 的文字：网站说没有结果",
     "the page holds search.noResult: the site says it found nothing"},
    {&CliTexts::checkNoRows,
     "rows 在页面上一处也没有找到，没有读到结果",
     "rows found nothing on the page: no hit read"},
    {&CliTexts::checkNoPage,
     "无法读到页面：",
     "cannot read the page: "},
    {&CliTexts::checkNeedsPage,
     "需要 --page 保存的页面，或者一个关键词",
     "give --page with a saved page, or a keyword"},
    {&CliTexts::noSites,
     "没有可以搜索的网站：一个网站定义也没有载入",
     "no site to search: no site definition was loaded"},
    {&CliTexts::numbersHelp,
     "网址；或者关键词加上要下载的结果编号",
     "addresses; or a keyword followed by the numbers of the hits to download"},
    {&CliTexts::noResult,
     "抱歉，未找到相关歌曲",
     "nothing found"},
    {&CliTexts::searchFailed,
     "搜索失败：网站没有及时回答",
     "search failed: the site did not answer in time"},
    {&CliTexts::siteUnreachable,
     "搜索失败：连不上网站，或网站的回答中途断了（请检查网络）",
     "search failed: the site cannot be reached, or its answer broke off (check the network)"},
    {&CliTexts::noSuchHit,
     "没有第 ",
     "there is no hit "},
    {&CliTexts::hitsInAll,
     " 个结果，共有结果：",
     "; hits in all: "},
    {&CliTexts::resolveFailed,
     "解析失败：",
     "no video address found for: "},
    {&CliTexts::proxyHelp,
     "所有请求经过的代理（如 http://host:8080、socks5h://host:1080；默认：设置中的代理，否则环境变量 http_proxy 等）",
     "proxy for every request (http://host:8080, socks5h://host:1080; default: the settings' proxy, else "
     "http_proxy and the like from the environment)"},
    {&CliTexts::cookiesHelp,
     "Netscape 格式的 cookie 文件（curl、yt-dlp 读的格式）：每个请求只带属于它的网站和路径的 cookie（默认：设置中的文件）",
     "a cookie file in the Netscape format (the one curl and yt-dlp read): each request carries only the cookies of "
     "its own host and path (default: the settings' file)"},
    {&CliTexts::limitRateHelp,
     "所有下载合计的速度上限，字节每秒，可加 k、M、G（如 500k、2M；0 为不限）",
     "speed limit for all downloads together, bytes per second with k, M or G (500k, 2M; 0 for none)"},
    {&CliTexts::jobsHelp,
     "同时进行的下载数，1 到 10（默认：设置中的数，通常为 3）",
     "downloads at once, 1 to 10 (default: the settings' number, normally 3)"},
    {&CliTexts::badRate,
     "速度上限应为 0 到 1024G 之间的数字，可加 k、M、G：",
     "the speed limit is a number from 0 to 1024G, with k, M or G after it: "},
    {&CliTexts::badProxy,
     "代理地址无法识别（应为 主机:端口，或 http、https、socks4、socks5 开头的网址）：",
     "not a proxy address (host:port, or an http, https, socks4 or socks5 address): "},
    {&CliTexts::badCookies,
     "无法读取 cookie 文件（不存在、不是普通文件或大于 4 MiB）：",
     "cannot read the cookie file (missing, not a regular file, or larger than 4 MiB): "},
    {&CliTexts::noWaitHelp,
     "加入下载列表后立即返回，不等下载结束",
     "return once the downloads are in the list, without waiting for them"},
    {&CliTexts::audioHelp,
     "只保存音频：下载视频后取出其中的音轨（AAC 存为 .m4a，MP3 存为 .mp3，其他存为 .mka），不保留视频",
     "keep the audio only: the video's sound track, copied as it is (AAC as .m4a, MP3 as .mp3, others as "
     ".mka); the video is not kept"},
    {&CliTexts::audioFormatHelp,
     "--audio 保存的格式：copy 按原样复制音轨（默认，见 --audio），m4a 存为 AAC，mp3 存为 MP3（VBR 质量 2）。"
     "音轨本是其他编码时 m4a 和 mp3 会重新编码，音质略有损失；不写时用设置中的选择",
     "what --audio saves: copy, the sound track as it is (the default, see --audio); m4a, AAC; mp3, MP3 (VBR "
     "quality 2). m4a and mp3 re-encode a sound track of another codec, losing a little quality; without it, "
     "the choice in the settings"},
    {&CliTexts::qualityHelp,
     "地址给出的是有多种清晰度的视频流时取哪一种：best 最高（默认），worst 最低，或一个高度（如 720：不高于它的最高一种）",
     "where the address serves a stream in several qualities, which to take: best (the default), worst, or a "
     "height (720: the best that is not taller)"},
    {&CliTexts::added,
     "已加入下载列表，编号：",
     "added to the download list, ids: "},
    {&CliTexts::addedLater,
     "已加入下载列表（下次启动 Zumelo 时开始下载），编号：",
     "added to the download list (they start with the next Zumelo), ids: "},
    {&CliTexts::pauseHelp,
     "暂停下载列表中的下载（编号见 list）",
     "pause downloads of the list (ids as list shows them)"},
    {&CliTexts::resumeHelp,
     "继续已暂停或失败的下载",
     "continue paused or failed downloads"},
    {&CliTexts::resumeAllHelp,
     "继续下载列表中所有可以继续的下载（包括别的程序留下、正在等待的）",
     "continue every download of the list that can go on (those another program left waiting too)"},
    {&CliTexts::jobsOfOwner,
     "另一个正在运行的 Zumelo 管理着下载列表：同时下载几个按它的设置，--jobs 不起作用。",
     "another running Zumelo runs the download list: how many download at once is its setting; --jobs does nothing here."},
    {&CliTexts::cancelHelp,
     "取消下载，删除已下载的部分",
     "cancel downloads, deleting what arrived"},
    {&CliTexts::retryHelp,
     "重新下载（从头开始）",
     "download again from the start"},
    {&CliTexts::removeHelp,
     "从下载列表中删除（已保存的文件保留，除非加 --delete-file）",
     "remove from the download list (the saved file stays unless --delete-file)"},
    {&CliTexts::deleteFileHelp,
     "同时删除已保存的文件",
     "delete the saved file too"},
    {&CliTexts::idsHelp,
     "下载的编号（list 的第一列）",
     "ids of downloads (the first column of list)"},
    {&CliTexts::noSuchDownload,
     "下载列表中没有这个编号：",
     "no download has this id: "},
    {&CliTexts::cannotAct,
     "无法",
     "cannot "},
    {&CliTexts::ownerGone,
     "保管下载列表的 Zumelo 已退出，由这里接着下载。",
     "the Zumelo that kept the download list has ended; the downloads go on here."},
    {&CliTexts::columnNumber,
     "编号",
     "#"},
    {&CliTexts::columnTitle,
     "歌名",
     "title"},
    {&CliTexts::columnSource,
     "来源",
     "source"},
    {&CliTexts::columnDownloaded,
     "已下载",
     "downloaded"},
    {&CliTexts::downloadedMark,
     "是",
     "yes"},
    {&CliTexts::columnId,
     "编号",
     "id"},
    {&CliTexts::columnSinger,
     "歌手",
     "singer"},
    {&CliTexts::columnDuration,
     "时长",
     "duration"},
    {&CliTexts::usageLabel,
     "用法",
     "Usage"},
    {&CliTexts::argumentsLabel,
     "参数",
     "Arguments"},
    {&CliTexts::optionsLabel,
     "选项",
     "OPTIONS"},
    {&CliTexts::commandLabel,
     "命令",
     "COMMAND"},
    {&CliTexts::requiredLabel,
     "必填",
     "REQUIRED"},
    {&CliTexts::helpHelp,
     "显示帮助并退出",
     "print this help and exit"},
    {&CliTexts::versionHelp,
     "显示版本并退出",
     "print the version and exit"},
    {&CliTexts::quietHelp,
     "不显示进度，只输出结果和错误",
     "no progress: print only the results and errors"},
    {&CliTexts::optionsGroup,
     "选项",
     "Options"},
    {&CliTexts::commandsGroup,
     "命令",
     "Commands"},
    {&CliTexts::searchExamples,
     "示例：\n  zumelo-cli search 周杰伦\n  zumelo-cli search --site iqiyi --json 晴天",
     "Examples:\n  zumelo-cli search 'jay chou'\n  zumelo-cli search --site iqiyi --json sunny"},
    {&CliTexts::urlExamples,
     "示例：\n  zumelo-cli url 晴天 1\n  xdg-open \"$(zumelo-cli url 晴天 1)\"",
     "Examples:\n  zumelo-cli url sunny 1\n  xdg-open \"$(zumelo-cli url sunny 1)\""},
    {&CliTexts::downloadExamples,
     "示例：\n  zumelo-cli download 晴天 1 3\n  zumelo-cli download --to ~/视频 http://v.yinyuetai.com/video/55\n"
     "  path=$(zumelo-cli download -q 晴天 1)",
     "Examples:\n  zumelo-cli download sunny 1 3\n  zumelo-cli download --to ~/Videos http://v.yinyuetai.com/video/55\n"
     "  path=$(zumelo-cli download -q sunny 1)"},
    {&CliTexts::listExamples,
     "示例：\n  zumelo-cli list\n  zumelo-cli list --json",
     "Examples:\n  zumelo-cli list\n  zumelo-cli list --json"},
    {&CliTexts::missing,
     "缺少参数：",
     "missing: "},
    {&CliTexts::notExpected,
     "多余的参数：",
     "not expected: "},
    {&CliTexts::needsValue,
     "选项后面缺少值：",
     "a value is missing after: "},
    {&CliTexts::notNumber,
     "应为数字：",
     "not a number: "},
    {&CliTexts::notInRange,
     "超出范围（应为 {} 到 {}）：",
     "out of range ({} to {}): "},
    {&CliTexts::notOneOf,
     "应为以下之一（{}）：",
     "not one of ({}): "},
    {&CliTexts::badUsage,
     "用法有误：",
     "bad usage: "},
    {&CliTexts::seeHelp,
     "用 --help 查看用法。",
     "Run with --help to see how to use it."},
    {&CliTexts::unknownOption,
     "没有这个选项：",
     "no such option: "},
    {&CliTexts::nearestBefore,
     "（是不是 ",
     " (did you mean "},
    {&CliTexts::nearestAfter,
     "？）",
     "?)"},
    {&CliTexts::noNumbers,
     "缺少要下载的搜索结果序号（例如 zumelo-cli download 晴天 1 3）：",
     "the numbers of the hits to download are missing (for example: zumelo-cli download sunny 1 3): "},
    {&CliTexts::helpCommandHelp,
     "显示帮助：全部命令的，或者一个命令的",
     "print the help of every command, or of one"},
    {&CliTexts::helpTopicHelp,
     "要查看帮助的命令",
     "the command to print the help of"},
    {&CliTexts::cannotCreateFolder,
     "无法创建文件夹：",
     "cannot create the folder: "},
};

// The texts kept in lists, one per action (pause, resume, cancel, retry,
// remove).
struct ListEntry {
  // A pointer to an array member of kActionCount strings; the entry's index picks the slot it
  // fills.
  std::string (CliTexts::*field)[kActionCount];
  // Must be below kActionCount, which catalogueIsWhole checks; a larger index fails the build
  // instead of reaching past the array.
  std::size_t index;
  // Chinese text for the slot; as in Entry, it is used for any language but English.
  const char* zh;
  const char* en;
};

// Index 0 to 4 follows the order pause, resume, cancel, retry, remove in both arrays, so
// actionWords[i] and actionExamples[i] name the same action. The ten entries cover the two arrays'
// ten slots.
constexpr ListEntry kListTexts[] = {
    {&CliTexts::actionWords, 0,
     "暂停",
     "pause"},
    {&CliTexts::actionWords, 1,
     "继续",
     "resume"},
    {&CliTexts::actionWords, 2,
     "取消",
     "cancel"},
    {&CliTexts::actionWords, 3,
     "重新下载",
     "retry"},
    {&CliTexts::actionWords, 4,
     "删除",
     "remove"},
    {&CliTexts::actionExamples, 0,
     "示例：\n  zumelo-cli pause 3\n  zumelo-cli pause 3 4 5",
     "Examples:\n  zumelo-cli pause 3\n  zumelo-cli pause 3 4 5"},
    {&CliTexts::actionExamples, 1,
     "示例：\n  zumelo-cli resume 3\n  zumelo-cli resume -q 3 4",
     "Examples:\n  zumelo-cli resume 3\n  zumelo-cli resume -q 3 4"},
    {&CliTexts::actionExamples, 2,
     "示例：\n  zumelo-cli cancel 3\n  zumelo-cli cancel 3 4",
     "Examples:\n  zumelo-cli cancel 3\n  zumelo-cli cancel 3 4"},
    {&CliTexts::actionExamples, 3,
     "示例：\n  zumelo-cli retry 3\n  zumelo-cli retry -q 3 4",
     "Examples:\n  zumelo-cli retry 3\n  zumelo-cli retry -q 3 4"},
    {&CliTexts::actionExamples, 4,
     "示例：\n  zumelo-cli remove 3\n  zumelo-cli remove --delete-file 3 4",
     "Examples:\n  zumelo-cli remove 3\n  zumelo-cli remove --delete-file 3 4"},
};

// Both languages for every entry, every field of the catalogue in an entry,
// and none in two.
consteval bool catalogueIsWhole() {
  // Each plain entry needs both texts and a member pointer that no earlier entry has. Comparing
  // every pair costs nothing at run time, since a consteval function runs only while compiling.
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    // A missing text is a null pointer here; returning false makes the static_assert below fail
    // with its message.
    if (kTexts[i].zh == nullptr || kTexts[i].en == nullptr) return false;
    for (std::size_t j = 0; j < i; ++j) {
      // Checking only against earlier entries finds each duplicate once, at its second occurrence.
      // Without this check, two entries for columnId would let the later text silently win, since
      // catalogue assigns in table order.
      if (kTexts[j].field == kTexts[i].field) return false;
    }
  }
  for (std::size_t i = 0; i < std::size(kListTexts); ++i) {
    // Besides both texts, the index must fall inside the array: 5, with kActionCount at 5, is out.
    if (kListTexts[i].zh == nullptr || kListTexts[i].en == nullptr || kListTexts[i].index >= kActionCount) return false;
    for (std::size_t j = 0; j < i; ++j) {
      // A list entry is a duplicate only when both its array and its index match an earlier one.
      // actionWords with 2 given twice fails; actionWords 2 beside actionExamples 2 does not.
      if (kListTexts[j].field == kListTexts[i].field && kListTexts[j].index == kListTexts[i].index) return false;
    }
  }
  // Reached only when every entry passed both loops.
  return true;
}
// Because duplicates are refused, the size check that follows holds only when each string of
// CliTexts has exactly one entry. With N plain entries, the struct must be N strings plus the ten
// action slots. An added member of any kind without an entry makes the struct larger than the
// entries account for and fails the build.
static_assert(catalogueIsWhole(), "a text without both languages, or given twice");
// The catalogue holds texts only: as many as the entries give.
static_assert(sizeof(CliTexts) == (std::size(kTexts) + std::size(kListTexts)) * sizeof(std::string),
              "a text of the catalogue has no entry");

// Every string starts empty and is then assigned once from its entry; the compile-time checks
// leave none unassigned.
CliTexts catalogue(Language language) {
  // Only Language::english selects English; any other value gets the Chinese texts.
  const bool english = language == Language::english;
  CliTexts t;
  // Each const char* text becomes a std::string in the field that the member pointer names.
  for (const Entry& e : kTexts) t.*e.field = english ? e.en : e.zh;
  // The parentheses are needed because [] binds tighter than .*; without them the index would
  // apply to e.field rather than to the array inside t.
  for (const ListEntry& e : kListTexts) (t.*e.field)[e.index] = english ? e.en : e.zh;
  // Returned by value into cliTexts' static.
  return t;
}

}  // namespace

// Built on the first call and kept for the program's life, so callers may hold the reference. A
// change to the environment's locale after that first call does not change the language, unlike
// the helpers below and englishMessages, which read the environment each time.
const CliTexts& cliTexts() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together; later calls only return it.
  static const CliTexts texts = catalogue(languageOfEnvironment());
  return texts;
}

// The language is read on every call. The history text takes no layout argument, while the other
// two helpers ask for a single line.
std::string historyProblemLine(const HistoryProblem& problem) {
  return historyProblemText(problem, languageOfEnvironment());
}

// Layout::oneLine keeps a settings problem to one line of terminal output.
std::string settingsProblemLine(const SettingsProblem& problem) {
  return settingsProblemText(problem, languageOfEnvironment(), Layout::oneLine);
}

// Also one line, with the language read afresh on each call.
std::string channelRefusedLine(const SocketRefusal& refusal) {
  return channelRefusedText(refusal, languageOfEnvironment(), Layout::oneLine);
}

}  // namespace zumelo::cli
