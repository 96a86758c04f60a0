#include "download/download_progress.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/texts.h"
#include "download/size_text.h"
#include "download/temp_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "web/curl_setup.h"
#include "web/http.h"
#include "web/url.h"
#include "web/wait.h"

namespace zumelo {
namespace {

struct Sink {
  std::FILE* file = nullptr;
  bool writeFailed = false;
  std::string encoding;       // Content-Encoding of the last response
  bool headersEnded = false;  // the last response's header block was complete
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->writeFailed = true;  // a full disk, for one
    return 0;
  }
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    sink->encoding.clear();
    sink->headersEnded = false;
  }
  if (line == "\r\n" || line == "\n") sink->headersEnded = true;
  if (isHeaderLine(line, "content-encoding:")) sink->encoding = headerValue(line);
  return n;
}

// The main-window controls that stay disabled while a download runs.
void setListControlsEnabled(MainWindowOps& window, bool enabled) {
  window.setResultListEnabled(enabled);
  window.setKeywordBoxEnabled(enabled);
  window.setSearchButtonEnabled(enabled);
}

}  // namespace

std::string megabytesText(std::int64_t bytes) { return twoDecimals(static_cast<double>(bytes) / 1048576); }

bool downloadToFile(const std::string& address, const std::string& path) {
  ensureCurlReady();
  if (address.empty()) return false;
  Sink sink;
  sink.file = std::fopen(toNativePath(path).c_str(), "wb");
  if (!sink.file) return false;
  CURL* curl = curl_easy_init();
  if (!curl) {
    std::fclose(sink.file);
    return false;
  }
  curl_slist* connectList = nullptr;
  applyCommonOptions(curl, connectList);
  const HttpTimeouts limits = httpTimeouts();
  const std::string url = gbkToUtf8(address);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  applyTimeLimits(curl, limits.connect, limits.silence);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, defaultUserAgent().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(connectList);
  const bool closed = std::fclose(sink.file) == 0;
  const std::string encoding = lowerAscii(sink.encoding);
  // libcurl reports a body shorter than its Content-Length and a dropped
  // connection as errors of their own; a reply cut inside its header block
  // it takes as complete, so that is checked here.
  return rc == CURLE_OK && closed && !sink.writeFailed && sink.headersEnded && status >= 200 && status < 300 &&
         (encoding.empty() || encoding == "identity");
}

int downloadWorker(AppContext& ctx, const std::string& address, const std::function<void()>& closeWindow) {
  AppState& state = ctx.state;
  {
    std::lock_guard lock(state.downloadMutex);
    state.downloadRunning = true;
    state.downloadedBytes = 1;
  }
  const bool ok = downloadToFile(address, tempDownloadFilePath());
  {
    std::lock_guard lock(state.downloadMutex);
    state.downloadRunning = false;
    if (ok) {
      // With no size announced, the size that arrived becomes the total, so
      // the finish tick sees a complete download exactly once.
      if (state.downloadTotalBytes.load() <= 0) state.downloadTotalBytes = std::max<std::int64_t>(1, tempFileSize());
      state.downloadedBytes = state.downloadTotalBytes.load();
    } else {
      state.downloadedBytes = -2;
    }
  }
  if (!ok) {
    ctx.window->messageBox(texts().downloadFailed, texts().titleHint, kIconInformation);
    closeWindow();
    return 0;
  }
  closeWindow();
  return 1;
}

std::int64_t tempFileSize() { return fileSize(tempDownloadFilePath()); }

void downloadProgressTick(AppContext& ctx) {
  const std::int64_t size = tempFileSize();
  std::lock_guard lock(ctx.state.downloadMutex);
  if (ctx.state.downloadRunning && size >= 0) ctx.state.downloadedBytes = size;
}

void downloadFinishTick(AppContext& ctx) {
  AppState& state = ctx.state;
  MainWindowOps& window = *ctx.window;
  const std::int64_t a = state.downloadedBytes.load();
  const std::int64_t total = state.downloadTotalBytes.load();
  if (a > 0) {
    // A byte count with no download under way (measured just before a reset) is stray.
    if (total == 0) return;
    setListControlsEnabled(window, false);
    if (total == -1) {
      window.setProgress(50);
      window.setStatusText(texts().statusDownloadedSoFar + megabytesText(a) + "MB");
    } else {
      const double share = std::clamp(static_cast<double>(a) / static_cast<double>(total) * 100, 0.0, 32767.0);
      window.setProgress(static_cast<int>(std::trunc(share)));
      const int p = window.progress();
      window.setStatusText(p == 0 ? texts().statusPreparing : texts().statusDownloading + std::to_string(p) + "%");
      if (state.downloadedBytes.load() >= total) window.setProgress(100);
    }
    if (window.progress() >= 100) finishDownload(ctx);
  } else if (a == -2) {
    window.setProgress(100);
    window.setStatusText(texts().statusDownloadFailed);
    setListControlsEnabled(window, true);
    state.downloadedBytes = 0;
    state.downloadTotalBytes = 0;
    window.setTimerPeriod(Timer::downloadFinish, 0);
  }
}

void finishDownload(AppContext& ctx) {
  AppState& state = ctx.state;
  MainWindowOps& window = *ctx.window;
  window.setStatusText(texts().statusMoving);
  setListControlsEnabled(window, true);
  // Reset before the first pause: ticks during the pauses find nothing to do.
  state.downloadedBytes = 0;
  state.downloadTotalBytes = 0;
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);

  std::string folder = state.text(Text::saveFolder);
  const std::string target = folder + state.text(Text::downloadFileName);
  const std::string temp = tempDownloadFilePath();
  const bool open = state.openAfterDownload.load() == 1;
  std::string placedAt = target;
  if (!moveFile(temp, target)) {
    if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
    placedAt = folder + currentTimeMillisText() + ".mp4";
    if (!moveFile(temp, placedAt)) placedAt.clear();
  }
  if (open && !placedAt.empty() && fileExists(placedAt)) {
    window.setStatusText(texts().statusOpening);
    openWithDefaultHandler(placedAt);
  }
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);
  // A file that could be put nowhere is not reported as done.
  window.setStatusText(placedAt.empty() ? texts().statusMoveFailed : texts().statusDownloaded);
  window.setTimerPeriod(Timer::downloadFinish, 0);
}

}  // namespace zumelo
