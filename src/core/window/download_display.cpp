#include "core/window/download_display.h"

#include "core/words/wording.h"

#include <algorithm>
#include <cmath>

#include "core/downloads/download_speed.h"
#include "core/window/download_view.h"
#include "core/words/texts.h"
#include "platform/files.h"

namespace zumelo {
namespace {

bool going(JobPhase phase) { return phase == JobPhase::running || phase == JobPhase::placing; }

}  // namespace

DownloadDisplay::DownloadDisplay(MainWindowOps& window, std::function<bool()> searchRunning,
                                 std::function<Clock::time_point()> now, std::function<void()> tookStatus)
    : window_(window),
      searchRunning_(std::move(searchRunning)),
      now_(std::move(now)),
      tookStatus_(std::move(tookStatus)) {}

namespace {

// The status bar measures the progress once a second.
constexpr auto kProgressPeriod = std::chrono::milliseconds(1000);

}  // namespace

void DownloadDisplay::known(const DownloadRecord& record) { phases_[record.id] = record.phase; }

bool DownloadDisplay::followedRunning() const {
  const auto it = phases_.find(followed_);
  return it != phases_.end() && it->second == JobPhase::running;
}

void DownloadDisplay::changed(const DownloadRecord& r) {
  const auto seen = phases_.find(r.id);
  const bool isNew = seen == phases_.end();
  const JobPhase before = isNew ? JobPhase::waiting : seen->second;
  phases_[r.id] = r.phase;
  // The most recently started download; once the followed one is over,
  // the next report of one still going.
  const bool started = r.phase == JobPhase::running && (isNew || before != JobPhase::running);
  // Reports come as they are, not one per step: a download that fails or
  // finishes fast may be seen waiting and then over, never running. Its end
  // is followed all the same while no other download is going.
  const bool endedNow = !isNew && before != r.phase && (r.phase == JobPhase::finished || r.phase == JobPhase::failed);
  const auto followed = phases_.find(followed_);
  const bool followedOver = followed == phases_.end() || !going(followed->second);
  if (started || (followedOver && (going(r.phase) || endedNow))) followed_ = r.id;
  if (r.id == followed_ && !searchRunning_()) {
    if (r.phase != JobPhase::waiting && tookStatus_) tookStatus_();
    show(r);
  }
  if (endedNow) ended(r);
}

void DownloadDisplay::removed(std::int64_t id) {
  phases_.erase(id);
  if (followed_ == id) followed_ = 0;
}

void DownloadDisplay::show(const DownloadRecord& r) {
  const Texts& t = texts();
  if (r.phase != JobPhase::running) progressShownOf_ = 0;  // a new start shows at once
  switch (r.phase) {
    case JobPhase::waiting:
      return;
    case JobPhase::running: {
      // The first report of a download shows at once (准备下载... at 0);
      // after that the pane changes once a second.
      const Clock::time_point now = now_();
      if (progressShownOf_ == r.id && now - progressShownAt_ < kProgressPeriod) return;
      progressShownOf_ = r.id;
      progressShownAt_ = now;
      // Percentages of the size the download window showed; where it showed
      // none (未知大小), megabytes at half a bar. A download from an
      // earlier run, whose window is gone, goes by the file's length.
      const DownloadView view = viewOf(r, Measure::shownSize);
      window_.setProgressToolTip(view.toolTip);
      if (view.share < 0 && r.shownTotal == DownloadRecord::kNotShown && r.liveBytes == 0) {
        // Nothing known yet of a download no window sized: it is starting.
        window_.setProgress(0);
        window_.setStatusText(t.statusPreparing);
        return;
      }
      if (view.share < 0) {
        window_.setProgress(50);
        window_.setStatusText(t.statusDownloadedSoFar + view.progressText);
        return;
      }
      // 100 belongs to the finish: the transfer is not over until the
      // queue says so.
      const int p = view.share;
      window_.setProgress(p);
      window_.setStatusText(p == 0 ? t.statusPreparing : t.statusDownloading + std::to_string(p) + "%");
      return;
    }
    case JobPhase::paused:
      window_.setProgressToolTip("");
      window_.setStatusText(t.statusPaused);
      return;
    case JobPhase::placing:
      window_.setProgressToolTip("");
      window_.setProgress(100);
      window_.setStatusText(r.opening ? t.statusOpening : r.audio ? t.statusExtracting : t.statusMoving);
      return;
    case JobPhase::finished:
      window_.setProgress(100);
      window_.setStatusText(t.statusDownloaded);
      return;
    case JobPhase::failed:
      window_.setProgressToolTip("");
      window_.setProgress(100);
      window_.setStatusText(failedToMove(r) ? t.statusMoveFailed : t.statusDownloadFailed);
      return;
    case JobPhase::cancelled:
      window_.setProgressToolTip("");
      window_.setProgress(0);
      window_.setStatusText(t.statusCancelled);
      return;
  }
}

void DownloadDisplay::ended(const DownloadRecord& r) {
  const Texts& t = texts();
  if (r.phase == JobPhase::finished) {
    if (!r.notice.empty()) window_.showMessage(r.notice, t.titleHint, BoxIcon::information);
    const std::size_t slash = r.savedPath.rfind(kPathSeparator);
    window_.downloadEnded(r.savedPath.substr(slash == std::string::npos ? 0 : slash + 1), r.savedPath, true, "");
    return;
  }
  // A file that could be put nowhere has its own status text; the others
  // say why in a box.
  if (!failedToMove(r)) {
    window_.showMessage(failureSentence(r), t.titleHint, BoxIcon::information);
  } else if (!r.notice.empty()) {
    window_.showMessage(r.notice, t.titleHint, BoxIcon::information);
  }
  window_.downloadEnded(r.fileName, "", false, failureCause(r, Language::chinese));
}

}  // namespace zumelo
