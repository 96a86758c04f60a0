#include "app/download_progress.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/event_pump.h"
#include "app/file_placement.h"
#include "app/temp_file.h"
#include "app/texts.h"
#include "net/transfer.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "text/codepage.h"
#include "text/size_text.h"
#include "text/text_extract.h"

namespace zumelo {
namespace {

// The main-window controls that stay disabled while a download runs.
void setListControlsEnabled(MainWindowOps& window, bool enabled) {
  window.setResultListEnabled(enabled);
  window.setKeywordBoxEnabled(enabled);
  window.setSearchButtonEnabled(enabled);
}

// The tooltip goes with the download it describes.
void endSpeedDisplay(AppContext& ctx) {
  ctx.state.speed.reset();
  ctx.window->setProgressToolTip("");
}

void keepResumePoint(const std::string& address, const TransferPoint& point) {
  if (point.bytes <= 0) return;
  writeNewFile(resumeRecordPath(), address + "\n" + point.validator + "\n" + std::to_string(point.bytes) + "\n" +
                                       std::to_string(point.total) + "\n");
}

void forgetResumePoint() { deleteFile(resumeRecordPath()); }

// Where a download of `address` can go on from: the failed download's
// bytes, when it was of the same address and the file still holds them.
TransferPoint resumePointFor(const std::string& address) {
  const std::optional<std::vector<std::string>> record = recordLines(resumeRecordPath());
  forgetResumePoint();
  if (!record) return {};
  const std::vector<std::string>& lines = *record;
  if (lines.size() != 4 || lines[0] != address) return {};
  const std::int64_t bytes = readInteger(lines[2]);
  const std::int64_t total = readInteger(lines[3]);
  if (bytes <= 0 || tempFileSize() < bytes || (total >= 0 && bytes > total)) return {};
  return {bytes, lines[1], total < 0 ? -1 : total};
}

}  // namespace

std::string megabytesText(std::int64_t bytes) { return twoDecimals(static_cast<double>(bytes) / 1048576); }

bool downloadWorker(AppContext& ctx, const std::string& address, const std::function<void()>& closeWindow) {
  AppState& state = ctx.state;
  state.download.start();
  const std::string temp = tempDownloadFilePath();
  TransferOptions options;
  options.from = resumePointFor(address);
  options.firstPause = ctx.retryPause;
  options.stop = [&state] { return state.download.cancelRequested(); };
  const TransferOutcome outcome = downloadToFile(address, temp, options);
  switch (outcome.result) {
    case TransferResult::complete:
      forgetResumePoint();
      state.download.succeed(fileSize(temp));
      break;
    case TransferResult::stopped:
      forgetResumePoint();
      deleteFile(temp);
      state.download.cancelled();
      break;
    case TransferResult::failed:
      if (outcome.noSpace) {
        // Bytes kept on a full disk would keep it full: they go, and the
        // user is told why.
        forgetResumePoint();
        deleteFile(temp);
        state.download.fail();
        ctx.window->messageBox(texts().downloadFailedNoSpace + tempFolder(), texts().titleHint,
                               BoxIcon::information);
        break;
      }
      // The bytes stay: a new download of the same address goes on from them.
      keepResumePoint(address, outcome.reached);
      if (outcome.reached.bytes <= 0) deleteFile(temp);
      state.download.fail();
      ctx.window->messageBox(texts().downloadFailed, texts().titleHint, BoxIcon::information);
      break;
  }
  closeWindow();
  return outcome.result == TransferResult::complete;
}

void cancelDownload(AppContext& ctx) { ctx.state.download.requestCancel(); }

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
      state.speed.add(DownloadSpeed::Clock::now(), now.bytes);
      window.setProgressToolTip(downloadToolTip(now.bytes, now.total, state.speed.bytesPerSecond()));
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
      endSpeedDisplay(ctx);
      setListControlsEnabled(window, false);
      window.setProgress(100);
      finishDownload(ctx);
      return;
    case DownloadPhase::failed:
    case DownloadPhase::cancelled:
      if (!state.download.takeFinished(finished)) return;
      endSpeedDisplay(ctx);
      const bool failed = finished.phase == DownloadPhase::failed;
      window.setProgress(failed ? 100 : 0);
      window.setStatusText(failed ? texts().statusDownloadFailed : texts().statusCancelled);
      if (failed) window.downloadEnded(state.text(Text::downloadFileName), "", false, texts().downloadFailed);
      setListControlsEnabled(window, true);
      window.setTimerPeriod(Timer::downloadFinish, 0);
      return;
  }
}

void finishDownload(AppContext& ctx) {
  AppState& state = ctx.state;
  MainWindowOps& window = *ctx.window;
  // The download runs on until its file is in place: closing asks, and a
  // program that ends meanwhile leaves the record for the next start.
  state.finishing = true;
  window.setStatusText(texts().statusMoving);
  setListControlsEnabled(window, true);
  const std::string temp = tempDownloadFilePath();
  const std::string folder = state.text(Text::saveFolder);
  const std::string typedName = state.text(Text::downloadFileName);
  const bool replace = state.replaceExisting.load();
  writeFinishRecord(folder + safeFileName(typedName, texts().untitledFileName), replace);
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);

  Placement placed;
  ctx.pump->runWhilePumping([&] { placed = placeFinishedFile(temp, folder, typedName, replace); });
  if (!placed.path.empty()) deleteFile(finishRecordPath());
  if (!placed.message.empty()) window.messageBox(placed.message, texts().titleHint, BoxIcon::information);
  if (state.openAfterDownload.load() && !placed.path.empty() && fileExists(placed.path)) {
    window.setStatusText(texts().statusOpening);
    openWithDefaultHandler(placed.path);
  }
  ctx.pump->pumpIfInputPending();
  delayPumping(*ctx.pump, 1000);
  // A file that could be put nowhere is not reported as done.
  window.setStatusText(placed.path.empty() ? texts().statusMoveFailed : texts().statusDownloaded);
  const std::size_t slash = placed.path.rfind(kPathSeparator);
  window.downloadEnded(placed.path.empty() ? typedName : placed.path.substr(slash + 1), placed.path,
                       !placed.path.empty(), placed.path.empty() ? texts().statusMoveFailed : "");
  window.setTimerPeriod(Timer::downloadFinish, 0);
  state.finishing = false;
}

}  // namespace zumelo
