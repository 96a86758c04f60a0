#pragma once
// The download list window, 下载列表: every download with its size,
// progress, speed, time left and state, and per download (context menu,
// buttons and keys) 暂停 / 继续, 取消, 打开文件, 打开所在文件夹, 重新下载 and
// 从列表中删除; in the menu also 从列表中删除并删除文件 (after a question) and
// 复制网址. Several rows can be chosen at once; an action applies to each of
// them it suits. A click on a column's title sorts by it.
//
// Window thread. It asks the session and never waits on it: what the
// downloads do comes back as events, through the model.
#include <QWidget>
#include <memory>
#include <vector>

#include "core/history/download_record.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace zumelo {

class DownloadListModel;
class Session;

class DownloadListWindow : public QWidget {
  Q_OBJECT
 public:
  enum class Action { pauseOrResume, cancel, openFile, openFolder, restart, remove, removeWithFile, copyAddress };

  // `session` outlives the window (the main window owns both); once it
  // has ended (the program ends) the actions do nothing.
  DownloadListWindow(DownloadListModel* model, Session& session, bool historyKept, QWidget* mainWindow);

  // Shows the window beside the main window; `activate` brings it to the
  // front with the focus (from the menu), else it appears without taking
  // the focus from the main window (a download was added).
  void showList(bool activate);
  // Where the window's size and place are kept between runs ("" nowhere);
  // set before it is first shown.
  void setGeometryFile(const QString& path) { m_geometryFile = path; }
  // Says above the buttons that the history cannot be used, and why.
  void setHistoryNote(const QString& text);
  // Does `action` to every selected download it suits.
  void act(Action action);
  // True when `action` suits one of the selected downloads.
  bool suits(Action action) const;

  QTableView* table() const { return m_table; }
  QLineEdit* filter() const { return m_filter; }
  QMenu* menu() const { return m_menu; }
  // The action's button; null for those only in the menu.
  QPushButton* button(Action action) const { return m_buttons[static_cast<std::size_t>(action)]; }

 signals:
  // Ctrl+V: 新建下载, as in the main window.
  void newDownloadWanted();
  // Links dropped on the list: 新建下载 with them.
  void linksDropped(const QString& links);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Space 暂停/继续, Delete 从列表中删除, Shift+Delete 从列表中删除并删除文件, Enter 打开文件, the Menu key or
  // Shift+F10 the menu, Escape closes. True when the key was the list's.
  bool handleKey(QKeyEvent* e);
  // Copies: reading a row of the history may read others in the place of
  // earlier ones.
  std::vector<DownloadRecord> selected() const;
  // True when `action` suits one of `rows`.
  static bool suitsOne(const std::vector<DownloadRecord>& rows, Action action);
  void updateActions();
  void popUpMenu(const QPoint& globalPos);
  void placeBesideMainWindow();
  // The size and place of the last run; false when none is kept.
  bool restoreGeometryKept();
  // Brings the window (shown) inside its screen's available area.
  void fitInsideScreen();
  // 从列表中删除并删除文件: asks first, naming the file (or how many).
  void askRemoveWithFiles(const std::vector<DownloadRecord>& rows);

  DownloadListModel* m_model;
  QSortFilterProxyModel* m_sorted = nullptr;  // the model in the order the table shows
  Session& m_session;
  QWidget* m_mainWindow;
  QTableView* m_table = nullptr;
  QLineEdit* m_filter = nullptr;
  QMenu* m_menu = nullptr;
  std::vector<QPushButton*> m_buttons;
  std::vector<QAction*> m_actions;
  bool m_placed = false;  // placed once; then where the user leaves it
  QLabel* m_historyNote = nullptr;
  QString m_geometryFile;
};

}  // namespace zumelo
