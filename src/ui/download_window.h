#pragma once
// The download window: confirms address, file name, size and folder, then
// adds the download to the download list, or hands the address to a
// download manager.
// Every method runs on the window thread.
#include <QWidget>
#include <cstdint>
#include <string>

#include "app/app_context.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zumelo {

class DownloadWindow : public QWidget {
  Q_OBJECT
 public:
  DownloadWindow(AppContextPtr ctx, QWidget* mainWindow);

  void startDownload(bool openAfter);
  void chooseDesktop();
  void browse();
  void handOffToThunder();

  QLineEdit* urlBox() const { return m_urlBox; }
  QLineEdit* fileNameBox() const { return m_fileNameBox; }
  QLineEdit* folderBox() const { return m_folderBox; }
  QLabel* sizeLabel() const { return m_sizeLabel; }
  QPushButton* downloadButton() const { return m_downloadButton; }
  QPushButton* downloadOpenButton() const { return m_downloadOpenButton; }
  QPushButton* cancelButton() const { return m_cancelButton; }
  QPushButton* thunderButton() const { return m_thunderButton; }
  QPushButton* desktopButton() const { return m_desktopButton; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void fill();
  void folderTextChanged();
  void setFolderText(const std::string& folder);
  void placeBesideMainWindow();

  AppContextPtr m_ctx;
  QWidget* m_mainWindow;
  QLineEdit* m_urlBox = nullptr;
  QLineEdit* m_fileNameBox = nullptr;
  QLineEdit* m_folderBox = nullptr;
  QLabel* m_sizeLabel = nullptr;
  QPushButton* m_desktopButton = nullptr;
  QPushButton* m_browseButton = nullptr;
  QPushButton* m_thunderButton = nullptr;
  QPushButton* m_downloadOpenButton = nullptr;
  QPushButton* m_downloadButton = nullptr;
  QPushButton* m_cancelButton = nullptr;
  std::int64_t m_total = -1;  // the size of this window's resolution; -1 unknown
};

}  // namespace zumelo
