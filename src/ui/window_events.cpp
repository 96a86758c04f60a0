/*
 * Turns each session callback into a queued call on the main window. The arguments are copied into
 * a lambda, post() queues it to m_context's thread, and there the matching MainWindow method runs
 * if the window still exists. Some callbacks reshape their data on the way: a removal becomes a
 * record carrying only its id plus a removed flag, and a settings problem becomes a notice worded
 * here.
 */
#include "ui/window_events.h"

#include <memory>
#include <vector>

#include "core/words/texts.h"
#include "core/words/wording.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace zumelo {

void WindowEvents::hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
  // Shared, not copied, on their way to the list.
  post([search, at, rows = std::make_shared<const std::vector<ResultRow>>(hits.begin(), hits.end())](MainWindow& w) {
    w.hitsAdded(search, at, rows);
  });
}

void WindowEvents::searchRetrying(JobId search) {
  post([search](MainWindow& w) { w.searchRetrying(search); });
}

void WindowEvents::searchEnded(JobId search, const SearchEnd& end) {
  post([search, end](MainWindow& w) { w.searchEnded(search, end); });
}

// The resolution kind is not passed on.
void WindowEvents::resolutionStarted(JobId id, ResolutionKind) {
  post([id](MainWindow& w) { w.resolutionStarted(id); });
}

void WindowEvents::resolutionProgress(JobId id, int current, int count) {
  post([id, current, count](MainWindow& w) { w.resolutionProgress(id, current, count); });
}

void WindowEvents::resolutionEnded(const Resolution& resolution) {
  post([resolution](MainWindow& w) { w.resolutionEnded(resolution); });
}

void WindowEvents::playFailed(JobId id, const std::string& address, ResolveFailure cause) {
  (void)id;
  post([address, cause](MainWindow& w) { w.playFailed(address, cause); });
}

void WindowEvents::handOffEnded(JobId id, bool handedOver) {
  post([id, handedOver](MainWindow& w) { w.handOffEnded(id, handedOver); });
}

void WindowEvents::downloadChanged(const DownloadRecord& record) {
  post([record](MainWindow& w) { w.downloadReported(record, false); });
}

void WindowEvents::downloadRemoved(std::int64_t id) {
  // Only the id is set; `true` tells downloadReported this is a removal, not a change.
  DownloadRecord gone;
  gone.id = id;
  post([gone](MainWindow& w) { w.downloadReported(gone, true); });
}

void WindowEvents::historyProblem(const HistoryProblem& problem) {
  post([problem](MainWindow& w) { w.historyTrouble(problem); });
}

void WindowEvents::listChannelRefused(const SocketRefusal& refusal) {
  post([refusal](MainWindow& w) { w.channelRefused(refusal); });
}

void WindowEvents::settingsProblem(const SettingsProblem& problem) {
  // The text is worded when the lambda runs on the window thread, not on the reporting thread.
  post([problem](MainWindow& w) {
    w.showNotice(QStringLiteral("settingsProblemBox"), toQt(settingsProblemText(problem)),
                     toQt(texts().settingsTitle));
  });
}

}  // namespace zumelo
