#pragma once
// The main window: keyword box, engine choice, search button, result list
// with its popup menu, and the status bar with its progress bar.
//
// Every method runs on the window thread. The session's events reach it
// through its listener, which carries them over as values.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <span>
#include <string>

#include "core/window/download_display.h"
#include "core/search/search_events.h"
#include "core/window/search_display.h"
#include "core/session/session.h"
#include "core/thumbnails/thumbnail_loader.h"
#include "core/window/window_ops.h"
#include "platform/thread_group.h"
#include "ui/download_list_window.h"
#include "ui/download_window.h"
#include "ui/loading_window.h"
#include "ui/new_download_dialog.h"
#include "ui/settings_dialog.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QComboBox;
class QFrame;

namespace zumelo {

class DesktopNotifier;
class DownloadListModel;
class WindowEvents;

// The keyword box with its placeholder rules and Enter key.
class KeywordBox : public QLineEdit {
  Q_OBJECT
 public:
  explicit KeywordBox(QWidget* parent);
  bool showsPlaceholder() const;
  QColor textColour() const { return m_colour; }

 signals:
  void enterPressed();

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void setColour(const QColor& c);
  QColor m_colour;
};

// The result list: a report list with a popup menu and double-click.
class ResultList : public QTableWidget {
  Q_OBJECT
 public:
  explicit ResultList(QWidget* parent);

 signals:
  void menuWanted(const QPoint& globalPos);
  void doubleClickedAnywhere();

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // Where a menu asked for from the keyboard opens: on the selected row.
  QPoint selectedRowCorner() const;
};

class MainWindow : public QWidget, public MainWindowOps {
  Q_OBJECT
 public:
  // The window over `session`, whose events `events` carries to it (the
  // program's set-up builds both first: see app_setup.h). Both must
  // outlive the window.
  MainWindow(Session& session, WindowEvents& events);
  // Ends the session (every job stopped and joined) before the widgets go.
  ~MainWindow() override;

  Session& session() { return *m_session; }

  // What the core's displays do to the window (window_ops.h).
  void setSearchButtonEnabled(bool enabled) override;
  void setStatusText(const std::string& text) override;
  void setProgressToolTip(const std::string& text) override;
  void setProgress(int position) override;
  void setTimerPeriod(Timer timer, int milliseconds) override;
  void clearRows() override;
  // Appends the rows in one go, with no repaint between them.
  void insertRows(std::size_t at, std::span<const ResultRow> rows) override;
  // The role of a title cell that holds the file its hit was saved as.
  static constexpr int kDownloadedRole = Qt::UserRole + 1;
  // How large a hit's picture is shown at the start of its title cell.
  static constexpr QSize kPictureSize{36, 20};
  void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                     const std::string& why) override;
  void showMessage(const std::string& text, const std::string& title, BoxIcon icon) override;

  // A question with 是 and 否, shown at once; `answered` is called with
  // the answer (true for 是) once the user gives it. Nobody waits.
  void ask(const std::string& text, const std::string& title, std::function<void(bool)> answered);

  int progress() const { return m_progressValue; }
  int timerPeriod(Timer timer) const;
  std::string keywordText() const;
  void setColumnTitle(int column, const std::string& title);
  int selectedRow() const;
  std::vector<int> selectedRows() const;

  // The commands of the window: the search button and Enter, 播放 and a
  // double-click, 下载.
  void searchCommand();
  void playCommand();
  void downloadCommand();

  // What ends the program once the window is closing (the program's exit;
  // tests leave it unset and only the event loop is told to quit).
  void setProgramEnd(std::function<void()> end) { m_programEnd = std::move(end); }
  DesktopNotifier* notifier() const { return m_notifier; }
  // The download list window, shown beside the main window.
  void showDownloadList(bool activate);
  // 设置, from the status bar's menu.
  void showSettings();
  SettingsDialog* settingsDialog() const { return m_settings; }
  // 新建下载 (Ctrl+V, and in the status bar's menu): the dialog opens with
  // `text` (the clipboard's) in it; its addresses are resolved and
  // downloaded as hits are.
  void showNewDownload(const QString& text);
  NewDownloadDialog* newDownloadDialog() const { return m_newDownload; }
  void downloadAddresses(const std::vector<std::string>& lines);
  DownloadListWindow* downloadList() const { return m_downloadList; }
  DownloadListModel* downloadModel() const { return m_downloadModel; }
  const DownloadDisplay& downloadDisplay() const { return *m_display; }
  // Resolutions under way (play and download).
  int resolutionsRunning() const { return static_cast<int>(m_resolving.size()); }

  // Controls, for the window tests.
  KeywordBox* keywordBox() const { return m_keywordBox; }
  QPushButton* searchButton() const { return m_searchButton; }
  // The engine choice of a site id (kAllSites: 全部); null for none.
  QRadioButton* siteRadio(const std::string& id) const {
    for (const auto& [radio, siteId] : m_siteRadios) {
      if (siteId == id) return radio;
    }
    return nullptr;
  }
  // The engine choice as one drop-down, where the sites' radio buttons
  // would not fit; null when they do.
  QComboBox* siteChoice() const { return m_siteChoice; }
  ResultList* resultList() const { return m_resultList; }
  QLabel* statusPane() const { return m_statusPane; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QMenu* resultMenu() const { return m_resultMenu; }
  QMenu* statusMenu() const { return m_statusMenu; }
  QFrame* statusBar() const { return m_statusBar; }
  LoadingWindow* loadingWindow() const { return m_loading; }
  // The download window opened last, while it is open.
  DownloadWindow* downloadWindow() const { return m_lastDownloadWindow; }

 protected:
  // The result list's accessible name, from its column titles.
  void nameResultList();
  void closeEvent(QCloseEvent* e) override;
  // Links dropped on the window open 新建下载 with them.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class WindowEvents;
  void buildControls();
  void popUpMenu(const QPoint& globalPos);
  void popUpStatusMenu(const QPoint& globalPos);
  // The session's events, on the window thread.
  void showSearchEvent(JobId search, std::function<void()> show);
  void showNextSearchEvent();
  void hitsAdded(JobId search, std::size_t at, std::shared_ptr<const std::vector<ResultRow>> rows);
  void searchRetrying(JobId search);
  void searchEnded(JobId search, const SearchEnd& end);
  void resolutionStarted(JobId id);
  void resolutionProgress(JobId id, int current, int count);
  void resolutionEnded(const Resolution& resolution);
  void playFailed(const std::string& address, ResolveFailure cause);
  void handOffEnded(JobId id, bool handedOver);
  void downloadReported(const DownloadRecord& record, bool gone);
  // The history cannot be used: said in a box and in the download list.
  void historyTrouble(const HistoryProblem& problem);
  // Site definitions that were refused: said once, kept in the list's note.
  void sitesTrouble();
  QString listNote() const;
  void channelRefused(const SocketRefusal& refusal);
  // A box that waits for nobody, titled as the download list's boxes are
  // unless `title` says otherwise.
  void showNotice(const QString& name, const QString& text, const QString& title = {});
  // The hits of the list's rows, as the search keeps them.
  std::vector<ResultRow> hitsOf(const std::vector<int>& rows) const;
  void showLoading();
  void openDownloadWindow(const ResolvedHit& resolved);
  // Several hits resolved: one question, then all of them into the list.
  // `pasted`: the addresses came from 新建下载, not from selected rows.
  void severalResolved(const Resolution& resolution, bool audio = false, bool pasted = false);
  void downloadAudioCommand();
  // Ends the session: every job stopped and joined, downloads keeping
  // their bytes and records.
  void endSession();

  Session* m_session;
  DesktopNotifier* m_notifier = nullptr;
  KeywordBox* m_keywordBox = nullptr;
  QPushButton* m_searchButton = nullptr;
  // The hits the result list shows, row by row (what play and download
  // take a row's hit from).
  std::vector<ResultRow> m_rowHits;
  QString m_sitesNote;
  std::vector<std::pair<QRadioButton*, std::string>> m_siteRadios;  // the engine choice: a radio per site id
  QComboBox* m_siteChoice = nullptr;  // or, where those would not fit, a drop-down of the ids
  ResultList* m_resultList = nullptr;
  QFrame* m_statusBar = nullptr;
  QProgressBar* m_progressBar = nullptr;
  QLabel* m_statusPane = nullptr;
  QMenu* m_resultMenu = nullptr;
  QMenu* m_statusMenu = nullptr;
  QTimer m_searchProgressTimer;
  QAction* m_cancelDownloadItem = nullptr;
  DownloadListModel* m_downloadModel = nullptr;
  QPointer<DownloadListWindow> m_downloadList;
  QPointer<SettingsDialog> m_settings;
  QPointer<NewDownloadDialog> m_newDownload;
  std::unique_ptr<DownloadDisplay> m_display;
  std::unique_ptr<SearchDisplay> m_searchDisplay;
  JobId m_searchId = 0;  // the search the list shows; 0 none
  std::deque<std::pair<JobId, std::function<void()>>> m_searchBacklog;  // its events not shown yet
  QString m_historyNote;  // what the history's last problem means, "" while it works
  int m_progressValue = 0;
  QPointer<LoadingWindow> m_loading;
  std::set<JobId> m_resolving;          // resolutions under way
  std::set<JobId> m_severalResolutions;  // those of several rows at once
  std::set<JobId> m_audioResolutions;    // those of 下载音频
  std::set<JobId> m_pastedResolutions;   // those of several addresses pasted (新建下载)
  // The download window of each hit's page, while open: the same hit
  // brings its window to the front unchanged.
  std::map<std::string, QPointer<DownloadWindow>> m_downloadWindows;
  QPointer<DownloadWindow> m_lastDownloadWindow;
  std::map<JobId, QPointer<DownloadWindow>> m_handOffs;  // hand-offs under way, by the window that asked
  // Asks which of `hits` the user already has, and marks their rows.
  void askDownloaded(std::vector<ResultRow> hits);
  void markDownloaded(std::uint64_t generation, const std::vector<std::pair<std::string, std::string>>& marks);
  bool m_quitConfirmed = false;
  bool m_shownOnce = false;
  std::function<void()> m_programEnd;
  // The rows' generation: a new search's rows are another. Marks of hits
  // already downloaded, asked for off the window thread, go only on the
  // rows of the generation they were asked for.
  std::uint64_t m_rowsGeneration = 0;
  // The questions of the history for those marks (joined first, before
  // anything they use goes).
  ThreadGroup m_marks;

  // The hits' pictures: asked for the rows in sight (once a turn of the
  // event loop, however many rows came; once a scroll rests), made into icons off
  // the window thread, and kept by address for the rows that come into
  // sight later; a null pixmap for a hit whose picture cannot be had.
  void wantPicturesSoon(bool scrolled = false);
  static constexpr int kScrollRest = 60;  // ms without a scroll
  void wantPicturesInSight();
  // The first and last rows the list shows now (last < first for none).
  std::pair<int, int> rowsInSight() const;
  void pictureArrived(const std::string& address, const QImage& image);
  // Those that came, on the rows in sight; the rows whose picture has not
  // come go into `wants`.
  void showPicturesInSight(std::vector<ThumbnailWant>* wants = nullptr);
  QTimer m_sightTimer;
  QTimer m_pictureTimer;
  static constexpr int kPictureBatch = 40;  // ms the pictures that come are gathered
  std::map<std::string, QPixmap> m_pictures;
  // Made when the first picture is wanted (a site without pictures starts
  // no thread); destroyed first, its fetches stopped and joined.
  std::unique_ptr<ThumbnailLoader> m_thumbnails;
};

}  // namespace zumelo
