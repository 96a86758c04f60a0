#pragma once
// 新建下载: downloads from addresses the user gives (pasted, or typed), one
// per line: a video page of a known site is resolved as its hit would be,
// a web address of a file is downloaded as it is. Lines that are neither
// are refused here, with the reason, before anything is fetched.
// Window thread; not modal.
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zumelo {

class Session;

class NewDownloadDialog : public QWidget {
  Q_OBJECT
 public:
  // `session` outlives the dialog (the main window owns both).
  NewDownloadDialog(Session& session, QWidget* mainWindow);

  // Shows the dialog with `text` in its box (the clipboard's, say) and
  // brings it up.
  void showWith(const QString& text);
  // 下载: the addresses go out through addressesGiven and the dialog closes;
  // with a line that is no address, it says which and stays.
  void confirm();

  QPlainTextEdit* addressBox() const { return m_addresses; }
  QLabel* problemLabel() const { return m_problem; }
  QPushButton* downloadButton() const { return m_download; }

 signals:
  // The lines to resolve (UTF-8, from the box).
  void addressesGiven(const std::vector<std::string>& lines);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  Session& m_session;
  QPlainTextEdit* m_addresses = nullptr;
  QLabel* m_problem = nullptr;
  QPushButton* m_download = nullptr;
};

}  // namespace zumelo
