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
#include "platform/folders.h"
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
  const std::string url = curlUrl(address);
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

bool downloadWorker(AppContext& ctx, const std::string& address, const std::function<void()>& closeWindow) {
  AppState& state = ctx.state;
  state.download.start();
  const std::string temp = tempDownloadFilePath();
  const bool ok = downloadToFile(address, temp);
  if (ok) {
    state.download.succeed(fileSize(temp));
  } else {
    state.download.fail();
    ctx.window->messageBox(texts().downloadFailed, texts().titleHint, kIconInformation);
  }
  closeWindow();
  return ok;
}

std::int64_t tempFileSize() { return fileSize(tempDownloadFilePath()); }

void downloadProgressTick(AppContext& ctx) { ctx.state.download.measured(tempFileSize()); }

void downloadFinishTick(AppContext& ctx) {
  AppState& state = ctx.state;
  MainWindowOps& window = *ctx.window;
  const DownloadSnapshot now = state.download.snapshot();
  DownloadSnapshot finished;
  switch (now.phase) {
    case DownloadPhase::idle:
      return;
    case DownloadPhase::running:
      setListControlsEnabled(window, false);
      if (now.total == -1) {
        window.setProgress(50);
        window.setStatusText(texts().statusDownloadedSoFar + megabytesText(now.bytes) + "MB");
      } else {
        // 100 belongs to the finish: a server may send more than it
        // announced, and the transfer is not over until the worker says so.
        const double share = now.total > 0 ? static_cast<double>(now.bytes) / static_cast<double>(now.total) * 100 : 0;
        window.setProgress(static_cast<int>(std::trunc(std::clamp(share, 0.0, 99.0))));
        const int p = window.progress();
        window.setStatusText(p == 0 ? texts().statusPreparing : texts().statusDownloading + std::to_string(p) + "%");
      }
      return;
    case DownloadPhase::succeeded:
      if (!state.download.takeFinished(finished)) return;
      setListControlsEnabled(window, false);
      window.setProgress(100);
      finishDownload(ctx);
      return;
    case DownloadPhase::failed:
      if (!state.download.takeFinished(finished)) return;
      window.setProgress(100);
      window.setStatusText(texts().statusDownloadFailed);
      setListControlsEnabled(window, true);
      window.setTimerPeriod(Timer::downloadFinish, 0);
      state.commandBusy = false;
      return;
  }
}

namespace {

// Puts the finished temporary file in place: the chosen name (replacing the
// old file when the user said so), else a generated name in the same
// folder, else the user's download folder, which the user is told of. "" when
// it could be put nowhere; it then stays in the temporary file.
std::string placeDownloadedFile(AppContext& ctx) {
  AppState& state = ctx.state;
  const std::string temp = tempDownloadFilePath();
  const std::string name = safeFileName(state.text(Text::downloadFileName));
  const std::string fallbackName = currentTimeMillisText() + ".mp4";
  std::string folder = state.text(Text::saveFolder);
  if (moveFile(temp, folder + name, state.replaceExisting.load())) return folder + name;
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  if (moveFile(temp, folder + fallbackName)) return folder + fallbackName;
  // The chosen folder cannot take it (gone, read-only, full since the
  // check): the bytes are kept all the same.
  const std::string downloads = specialFolders().downloads;
  for (const std::string& rescue : {downloads + name, downloads + fallbackName}) {
    if (!downloads.empty() && moveFile(temp, rescue)) {
      ctx.window->messageBox(texts().savedElsewhere + rescue, texts().titleHint, kIconInformation);
      return rescue;
    }
  }
  return "";
}

}  // namespace

void finishDownload(AppContext& ctx) {
  AppState& state = ctx.state;
  MainWindowOps& window = *ctx.window;
  window.setStatusText(texts().statusMoving);
  setListControlsEnabled(window, true);
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);

  const std::string placedAt = placeDownloadedFile(ctx);
  if (state.openAfterDownload.load() && !placedAt.empty() && fileExists(placedAt)) {
    window.setStatusText(texts().statusOpening);
    openWithDefaultHandler(placedAt);
  }
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);
  // A file that could be put nowhere is not reported as done.
  window.setStatusText(placedAt.empty() ? texts().statusMoveFailed : texts().statusDownloaded);
  window.setTimerPeriod(Timer::downloadFinish, 0);
  state.commandBusy = false;
}

}  // namespace zumelo
