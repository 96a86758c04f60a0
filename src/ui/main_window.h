#pragma once
// The main window: keyword box, engine choice, search button, result list
// with its popup menu, and the status bar with its progress bar.
//
// Every method runs on the window thread. Other threads reach it through
// QtWindowOps, which carries their calls over (see qt_window_ops.h).
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/app_context.h"
#include "app/download_display.h"
#include "ui/download_list_window.h"
#include "ui/download_window.h"
#include "ui/loading_window.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QFrame;

namespace zumelo {

class DesktopNotifier;
class DownloadListModel;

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

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(AppContextPtr ctx);
  ~MainWindow() override;

  // The window operations of the core, on the window thread.
  std::string keywordText() const;
  bool yinyuetaiSelected() const;
  bool iqiyiSelected() const;
  void setSearchButtonEnabled(bool enabled);
  void setKeywordBoxEnabled(bool enabled);
  void setResultListEnabled(bool enabled);
  void setStatusText(const std::string& text);
  void setProgressToolTip(const std::string& text);
  void setProgress(int position);
  int progress() const { return m_progressValue; }
  void setTimerPeriod(Timer timer, int milliseconds);
  int timerPeriod(Timer timer) const;
  int selectedRow() const;
  std::vector<int> selectedRows() const;
  ResultRow hitAt(int row) const;
  int rowCount() const;
  void clearRows();
  // Appends the rows in one go, with no repaint between them; returns how many.
  int appendRows(std::span<const ResultRow> rows);
  void setColumnTitle(int column, const std::string& title);
  void showLoading();
  void closeLoading();
  void setLoadingNote(const std::string& note);
  void openDownloadWindow();
  BoxAnswer messageBox(const std::string& text, const std::string& title, BoxIcon icon, BoxButtons buttons);

  // What ends the program once the window is closing (the program's exit;
  // tests leave it unset and only the event loop is told to quit).
  void setProgramEnd(std::function<void()> end) { m_programEnd = std::move(end); }
  // A download ended: a desktop notification says so.
  void downloadEnded(const std::string& fileName, const std::string& path, bool finished, const std::string& why);
  DesktopNotifier* notifier() const { return m_notifier; }
  // The download list window, shown beside the main window.
  void showDownloadList(bool activate);
  DownloadListWindow* downloadList() const { return m_downloadList; }
  DownloadListModel* downloadModel() const { return m_downloadModel; }
  const DownloadDisplay& downloadDisplay() const { return *m_display; }

  // Controls, for the window tests.
  KeywordBox* keywordBox() const { return m_keywordBox; }
  QPushButton* searchButton() const { return m_searchButton; }
  QRadioButton* yinyuetaiRadio() const { return m_yinyuetaiRadio; }
  QRadioButton* iqiyiRadio() const { return m_iqiyiRadio; }
  ResultList* resultList() const { return m_resultList; }
  QLabel* statusPane() const { return m_statusPane; }
  QProgressBar* progressBar() const { return m_progressBar; }
  QMenu* resultMenu() const { return m_resultMenu; }
  QMenu* statusMenu() const { return m_statusMenu; }
  QFrame* statusBar() const { return m_statusBar; }
  LoadingWindow* loadingWindow() const { return m_loading; }
  DownloadWindow* downloadWindow() const { return m_downloadWindow; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildControls();
  void popUpMenu(const QPoint& globalPos);
  void popUpStatusMenu(const QPoint& globalPos);
  // A report of the download queue, on the window thread.
  void downloadReported(const DownloadRecord& record, bool gone);
  // The history cannot be used: said in a box and in the download list.
  void historyTrouble(const HistoryProblem& problem);
  bool downloadsUnfinished() const;
  // Stops the downloads, keeping their bytes and records, and joins them.
  void endDownloads();

  AppContextPtr m_ctx;
  DesktopNotifier* m_notifier = nullptr;
  KeywordBox* m_keywordBox = nullptr;
  QPushButton* m_searchButton = nullptr;
  QRadioButton* m_yinyuetaiRadio = nullptr;
  QRadioButton* m_iqiyiRadio = nullptr;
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
  std::unique_ptr<DownloadDisplay> m_display;
  std::unique_ptr<DownloadListener> m_reports;  // the queue's listener, posting to this window
  QString m_historyNote;  // what the history's last problem means, "" while it works
  int m_progressValue = 0;
  QPointer<LoadingWindow> m_loading;
  QPointer<DownloadWindow> m_downloadWindow;
  std::function<void()> m_programEnd;
};

}  // namespace zumelo
