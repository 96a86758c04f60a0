/*
 * Builds the single table of Chinese texts the program shows, once, and hands out a reference to
 * it. It also gives the window's forms of the history, socket and settings problem texts, and the
 * search-done status line. Every caller reads the same Texts object, and nothing here changes it
 * after it is built.
 */
#include "core/words/texts.h"

#include "core/words/wording.h"

#include "core/history/download_store.h"
#include "core/settings/settings.h"
#include "platform/local_socket.h"
#include "text/codepage.h"

namespace zumelo {

const Texts& texts() {
  // A function-local static filled by a lambda that is called at once: it is built on the first
  // call to texts(), C++ initializes it only once even if threads race to it, and every later call
  // shares it.
  static const Texts t = [] {
    // Copies each UTF-8 literal into a std::string; the source bytes are already the UTF-8 the
    // core carries.
    auto g = [](const char* utf8) { return std::string(utf8); };
    Texts x;
    x.statusReady = g("状态：准备就绪");
    x.statusSearching = g("状态：正在搜索...");
    x.statusSearchingProgress = g("状态：正在搜索  ");
    x.statusRetrying = g("状态：超时，尝试重新搜索...");
    x.statusFailed = g("状态：搜索失败");
    x.statusNoResult = g("状态：抱歉，未找到相关歌曲");
    // The prefix and suffix wrap the row count in searchDoneText.
    x.statusDonePrefix = g("状态：搜索完成（共");
    x.statusDoneSuffix = g("条结果）");
    // Full-width brackets around the percentage in the search progress line, e.g. 状态：正在搜索
    // 50/100（50%）.
    x.fullWidthOpen = g("（");
    x.fullWidthClose = g("）");
    x.statusPreparing = g("状态：准备下载...");
    x.statusDownloading = g("状态：正在下载  ");
    x.statusDownloadedSoFar = g("状态：已下载  ");
    x.statusDownloadFailed = g("状态：下载失败");
    x.statusMoving = g("状态：正在移动文件");
    x.statusOpening = g("状态：正在打开文件");
    x.statusDownloaded = g("状态：下载完成");
    x.statusMoveFailed = g("状态：移动文件失败");
    x.statusCancelled = g("状态：下载已取消");
    x.statusPaused = g("状态：已暂停");
    x.statusExtracting = g("状态：正在提取音频");
    x.chooseEngine = g("请选择搜索引擎");
    x.titleHint = g("提示：");
    x.titleInfo = g("信息：");
    x.titleReminder = g("温馨提示：");
    x.parseFailed = g("解析失败，请重试");
    x.unknownSize = g("未知大小");
    x.downloadFailed = g("下载失败");
    x.fillInFileName = g("请填写文件名");
    x.fillInFolder = g("请填写保存路径");
    // Begins with a space so that it can follow the file's name directly.
    x.fileExists = g(" 文件已存在，是否继续下载？");
    x.folderUnusable = g("无法保存到该目录（目录不存在或不可写入），请重新选择");
    x.folderFull = g("该目录所在磁盘空间不足，请重新选择");
    x.savedElsewhere = g("无法保存到所选目录，文件已保存到：");
    x.savedAs = g("文件名含有不能使用的字符或过长，已调整。文件已保存到：");
    x.untitledFileName = g("未命名视频");
    x.downloadFailedNoSpace = g("下载失败：缓存文件夹所在磁盘空间不足，已删除未下载完的部分。缓存文件夹：");
    x.downloadFailedHttp = g("服务器拒绝给出文件，HTTP ");
    x.downloadFailedNetwork = g("网络中断，或服务器没有给出完整的文件");
    x.fileChanged = g("服务器上的文件已更换，请重新下载");
    x.addressRefused = g("重新解析后的地址也被拒绝，HTTP ");
    x.noVideo = g("网站已不再提供这个视频");
    x.partFileLost = g("下载失败：缓存中的临时文件在下载时被删除或替换，下载的内容已无法使用。临时文件：");
    x.cacheUnusable = g("下载失败：无法使用缓存文件夹 ");
    x.audioNoTrack = g("视频中没有音轨，无法提取音频");
    x.audioNotVideo = g("下载到的文件不是可以读取的视频，无法提取音频");
    x.audioDamaged = g("视频文件不完整或已损坏，无法提取音频");
    x.audioNoSpace = g("保存音频时磁盘空间不足：");
    x.audioCannotWrite = g("无法在该文件夹中保存音频：");
    x.audioUnavailable = g("提取音频所需的组件缺失或无法载入：");
    // Indexed by the stream failure variant 1 to 6. Slot 0 stays empty, because a variant outside
    // 1..6 gets the generic downloadFailed instead.
    x.streamProblem[1] = g("下载失败：这个地址给出的视频流无法读取");
    x.streamProblem[2] = g("下载失败：这是直播流，没有结尾，无法下载");
    x.streamProblem[3] = g("下载失败：视频流受加密保护（DRM 或 SAMPLE-AES），无法下载");
    x.streamProblem[4] = g("下载失败：视频流中有不是 http 或 https 的地址，出于安全不会读取");
    x.streamProblem[5] = g("下载失败：视频流中没有任何片段");
    x.streamProblem[6] = g("下载失败：视频流的片段无法合成视频文件：");
    // Three pieces go around the fragment number and the HTTP status; fragmentBroke replaces the
    // last two when no status came.
    x.fragmentFailed = g("下载失败：视频流的第 ");
    x.fragmentAnswer = g(" 个片段无法下载（HTTP ");
    x.fragmentAnswerEnd = g("）：");
    x.fragmentBroke = g(" 个片段无法下载（连接中断）：");
    x.keyUnavailable = g("下载失败：视频流的密钥无法下载：");
    x.qualityBoxLabel = g("清晰度：");
    x.qualityAudioOnly = g("仅音频");
    x.qualityUnknown = g("未知清晰度");
    // Starts with a space because it follows the "done/all" counts, as in 3/20 片段.
    x.streamPiecesUnit = g(" 片段");
    x.keyWrong = g("下载失败：视频流的片段无法用它的密钥解密：");
    x.folderNoHome = g("找不到用户主目录");
    x.folderCannotCreate = g("无法创建或写入：");
    x.folderIsLink = g("它是一个链接，出于安全不会使用");
    x.folderNotFolder = g("它不是文件夹");
    x.folderNotOwn = g("它不属于当前用户");
    x.historyProblemTitle = g("下载列表");
    // Indexed by the proxy failure variant 1 to 3. Slot 0 stays empty and is never read, since
    // only variants 1..3 index it.
    x.proxyFailed[1] = g("无法使用代理（找不到代理服务器的地址）：");
    x.proxyFailed[2] = g("无法使用代理（连不上代理服务器）：");
    x.proxyFailed[3] = g("无法使用代理（代理服务器的回答无法识别）：");
    x.settingsTitle = g("设置");
    x.allSites = g("全部");
    x.sitesProblemTitle = g("网站定义");
    x.sitesRefused = g("这些网站定义有误，没有载入（其余的网站照常可用）：");
    // Together with siteFailedClose, wraps the name of each site that failed after a search of
    // every site.
    x.siteFailedOpen = g("（");
    x.siteFailedClose = g("搜索失败）");
    // Starts with a line break so that it can follow a history problem's text.
    x.historyNotKeptHere = g("\n这次的下载不会被保留：关闭后无法继续，也不会出现在下次的列表中。");
    x.noThunderHandler = g("系统中没有能打开迅雷链接（thunder://）的程序，请安装迅雷或复制地址用其他工具下载：\n");
    x.statusPlayFailed = g("状态：无法播放");
    x.noPlayHandler = g("系统中没有能打开这个视频地址的程序，请安装播放器或浏览器，或复制地址用其他程序打开：\n");
    x.playHandlerFailed = g("打开这个视频地址的程序没能启动，请检查播放器或浏览器，或复制地址用其他程序打开：\n");
    x.quitWhileDownloading = g("正在下载，确定要退出吗？");
    x.cancelDownload = g("取消下载");
    x.pastedManyPrefix = g("确定要下载这 ");
    x.pastedManySuffix = g(" 个网址的视频吗？");
    x.pastedManyFolder = g("\n保存到：");
    x.downloadManyPrefix = g("确定要下载选中的 ");
    x.downloadManySuffix = g(" 个视频吗？\n保存到：");
    x.audioManyPrefix = g("确定要保存选中的 ");
    x.audioManySuffix = g(" 首歌的音频吗？\n保存到：");
    x.downloadAudioItem = g("下载音频");
    x.resolvingMany = g("正在解析 ");
    x.resolveFailedMany = g("以下视频解析失败，没有加入下载列表：");
    x.historyNotKept = g("另一个正在运行的 Zumelo 保管着下载列表，这里的下载在关闭后不会保留。");
    x.keywordPlaceholder = g("请输入：歌曲名 / 歌手名");
    x.columnSinger = g("歌手");
    x.columnDuration = g("时长");
    x.folderFileName = g("保存路径.txt");
    x.tempFileName = g("临时文件");
    return x;
  }();
  return t;
}

// The window's forms: Chinese and, for the two that take a layout, laid out in lines.
std::string historyProblemText(const HistoryProblem& p) { return historyProblemText(p, Language::chinese); }

std::string channelRefusedText(const SocketRefusal& refusal) {
  return channelRefusedText(refusal, Language::chinese, Layout::lines);
}

std::string settingsProblemText(const SettingsProblem& p) {
  return settingsProblemText(p, Language::chinese, Layout::lines);
}

// Example: 12 rows gives 状态：搜索完成（共12条结果）.
std::string searchDoneText(int rows) {
  return texts().statusDonePrefix + std::to_string(rows) + texts().statusDoneSuffix;
}

}  // namespace zumelo
