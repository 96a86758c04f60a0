#pragma once
// 设置: the proxy, the overall speed limit, how many downloads run at once
// and the cookie file, applied by the session to every request when
// confirmed.
// Window thread; not modal (the other windows stay usable).
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zumelo {

class Session;

class SettingsDialog : public QWidget {
  Q_OBJECT
 public:
  // `session` outlives the dialog (the main window owns both).
  SettingsDialog(Session& session, QWidget* mainWindow);

  // Shows the session's settings as they are now and brings the dialog up.
  void showCurrent();
  // 确定: the settings go to the session (and are kept), and the dialog
  // closes; a cookie file that cannot be read is said, and the dialog stays.
  void confirm();

  QLineEdit* proxyBox() const { return m_proxy; }
  QSpinBox* limitBox() const { return m_limit; }
  QSpinBox* jobsBox() const { return m_jobs; }
  QLineEdit* cookiesBox() const { return m_cookies; }
  QLabel* problemLabel() const { return m_problem; }
  QComboBox* audioFormatBox() const { return m_audioFormat; }
  QPushButton* okButton() const { return m_ok; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  Session& m_session;
  QLineEdit* m_proxy = nullptr;
  QSpinBox* m_limit = nullptr;  // KB/s, 0 for no limit
  QSpinBox* m_jobs = nullptr;
  QLineEdit* m_cookies = nullptr;  // a whole path, "" none
  QLabel* m_problem = nullptr;     // why the cookie file was refused
  QComboBox* m_audioFormat = nullptr;  // "copy", "m4a", "mp3" as each item's data
  QPushButton* m_ok = nullptr;
};

}  // namespace zumelo
