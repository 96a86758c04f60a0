#pragma once
// The download window: confirms address, file name, size and folder, then
// adds the download to the download list, or hands the address to a
// download manager.
// Every method runs on the window thread.
#include <QWidget>
#include <cstdint>
#include <string>

#include "core/session/session.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zumelo {

class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  // A window for one resolved hit: its address, proposed name and size
  // are this window's own. Downloads are added through `session`, which
  // outlives the window.
  DownloadWindow(Session& session, ResolvedHit resolved, QWidget* mainWindow);

  void startDownload(bool openAfter);
  void chooseDesktop();
  void browse();
  // 迅雷下载: asks for the hand-off (handOffWanted); the answer comes back
  // through handOffEnded.
  void handOffToThunder();
  void handOffEnded(bool handedOver);
  // The folder downloads go to as this window knows it.
  const std::string& saveFolder() const { return m_saveFolder; }

  QLineEdit* urlBox() const { return m_urlBox; }
  QLineEdit* fileNameBox() const { return m_fileNameBox; }
  QLineEdit* folderBox() const { return m_folderBox; }
  QLabel* sizeLabel() const { return m_sizeLabel; }
  // 清晰度, for a stream of several qualities (null otherwise).
  QComboBox* qualityBox() const { return m_qualityBox; }
  QPushButton* downloadButton() const { return m_downloadButton; }
  QPushButton* downloadOpenButton() const { return m_downloadOpenButton; }
  QPushButton* cancelButton() const { return m_cancelButton; }
  QPushButton* thunderButton() const { return m_thunderButton; }
  QPushButton* desktopButton() const { return m_desktopButton; }

 signals:
  void handOffWanted(const QString& address);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void fill();
  void folderTextChanged();
  void setFolderText(const std::string& folder);
  void placeBesideMainWindow();

  // Adds the download as decided; `replace` after the user said 是.
  void add(DownloadRequest request);
  void showMessage(const std::string& text, const std::string& title);

  Session& m_session;
  const ResolvedHit m_resolved;
  std::string m_saveFolder;  // the folder the window works with, written to the folder file
  QWidget* m_mainWindow;
  QLineEdit* m_urlBox = nullptr;
  QLineEdit* m_fileNameBox = nullptr;
  QLineEdit* m_folderBox = nullptr;
  QLabel* m_sizeLabel = nullptr;
  QComboBox* m_qualityBox = nullptr;
  QPushButton* m_desktopButton = nullptr;
  QPushButton* m_browseButton = nullptr;
  QPushButton* m_thunderButton = nullptr;
  QPushButton* m_downloadOpenButton = nullptr;
  QPushButton* m_downloadButton = nullptr;
  QPushButton* m_cancelButton = nullptr;
  std::int64_t m_total = -1;  // the size of this window's resolution; -1 unknown
};

}  // namespace zumelo
