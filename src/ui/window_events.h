#pragma once
// The session's events, carried over to the window thread as values.
//
// The program's set-up makes this before the session, so that the session
// tells it everything from its start (a settings or history problem, the
// downloads the last run left under way); what comes before the window is
// attached waits in the event loop and is shown once the loop runs, when
// the window is there. Once the window is gone nothing more is carried (the
// session has ended by then anyway).
#include <QObject>
#include <QPointer>

#include "core/session/session_events.h"

namespace zumelo {

class MainWindow;

class WindowEvents : public SessionListener {
 public:
  // On the window thread, before its event loop runs.
  void attach(MainWindow* window) { m_window = window; }

  void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) override;
  void searchRetrying(JobId search) override;
  void searchEnded(JobId search, const SearchEnd& end) override;
  void resolutionStarted(JobId id, ResolutionKind) override;
  void resolutionProgress(JobId id, int current, int count) override;
  void resolutionEnded(const Resolution& resolution) override;
  void playFailed(JobId id, const std::string& address, ResolveFailure cause) override;
  void handOffEnded(JobId id, bool handedOver) override;
  void downloadChanged(const DownloadRecord& record) override;
  void downloadRemoved(std::int64_t id) override;
  void historyProblem(const HistoryProblem& problem) override;
  void listChannelRefused(const SocketRefusal& refusal) override;
  void settingsProblem(const SettingsProblem& problem) override;

 private:
  // Runs `show` with the window on the window thread (from any thread).
  template <class F>
  void post(F show) {
    QMetaObject::invokeMethod(
        &m_context,
        [this, show = std::move(show)] {
          if (m_window) show(*m_window);
        },
        Qt::QueuedConnection);
  }
  QObject m_context;  // lives on the window thread: what posts there
  QPointer<MainWindow> m_window;  // read on the window thread only
};

}  // namespace zumelo
