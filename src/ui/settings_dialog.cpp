/*
 * Builds the settings window and moves values between its fields and the session's Settings. The
 * constructor lays out the fields once. showCurrent() refills them from the session each time the
 * window is brought up. confirm() reads them back, refuses a cookie path that cannot be read by
 * showing m_problem, and otherwise hands the new Settings to the session and closes. The speed
 * limit is shown in KB/s, while Settings holds bytes per second. Escape, Return and Enter are
 * handled in keyPressEvent, since a plain QWidget window gets no dialog key handling.
 */
#include "ui/settings_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/session/session.h"
#include "ui/accessible_name.h"
#include "ui/placement.h"
#include "ui/ui_font.h"

namespace zumelo {

SettingsDialog::SettingsDialog(Session& session, QWidget* mainWindow) : QWidget(mainWindow), m_session(session) {
  setWindowTitle(QString::fromUtf8("设置"));
  // Qt::Window makes this child of the main window a top-level window of its own. Only the title,
  // system menu and close button hints are given.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(uiFont(12));

  m_proxy = new QLineEdit(this);
  m_proxy->setPlaceholderText(QString::fromUtf8("留空：使用环境变量 http_proxy 等"));
  m_proxy->setMinimumWidth(260);
  m_limit = new QSpinBox(this);
  // 0 shows the special value text and means no limit; the spin box clamps anything set outside
  // this range.
  m_limit->setRange(0, 1024 * 1024);
  m_limit->setSuffix(QStringLiteral(" KB/s"));
  m_limit->setSpecialValueText(QString::fromUtf8("不限"));
  m_jobs = new QSpinBox(this);
  m_jobs->setRange(kMinJobs, kMaxJobs);
  // A cookie file in the Netscape format (what curl and the browsers'
  // export add-ons write): each request carries the cookies of its host.
  m_cookies = new QLineEdit(this);
  m_cookies->setPlaceholderText(QString::fromUtf8("留空：不带 cookie"));
  m_cookies->setToolTip(QString::fromUtf8("Netscape 格式的 cookie 文件（cookies.txt），"
                                          "每个请求只带属于它的网站的 cookie"));
  auto* browse = new QPushButton(QString::fromUtf8("浏览(&B)…"), this);
  browse->setAccessibleName(QString::fromUtf8("选择 cookie 文件"));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8("选择 cookie 文件"), m_cookies->text(),
                                                      QString::fromUtf8("cookie 文件 (*.txt);;所有文件 (*)"));
    // An empty result means the file dialog was cancelled, so the earlier path stays.
    if (!file.isEmpty()) m_cookies->setText(file);
  });
  auto* cookiesRow = new QWidget(this);
  auto* cookiesLine = new QHBoxLayout(cookiesRow);
  // Zero margins keep the path box and its button aligned with the fields of the other rows.
  cookiesLine->setContentsMargins(0, 0, 0, 0);
  cookiesLine->addWidget(m_cookies, 1);
  cookiesLine->addWidget(browse);
  // What 下载音频 saves; each choice's word is the settings' own.
  m_audioFormat = new QComboBox(this);
  m_audioFormat->addItem(QString::fromUtf8("原样复制音轨（AAC 为 .m4a，MP3 为 .mp3）"), QStringLiteral("copy"));
  m_audioFormat->addItem(QString::fromUtf8("M4A（AAC；其他编码会重新编码）"), QStringLiteral("m4a"));
  m_audioFormat->addItem(QString::fromUtf8("MP3（其他编码会重新编码）"), QStringLiteral("mp3"));
  m_audioFormat->setToolTip(QString::fromUtf8("重新编码会略损音质；MP3 适合不能播放 m4a 的播放器和车载音响"));
  m_problem = new QLabel(this);
  m_problem->setWordWrap(true);
  m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
  m_problem->hide();

  auto* form = new QFormLayout;
  const auto row = [&](const char* text, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    nameByLabel(label, field);
    form->addRow(label, field);
  };
  row("代理(&P)：", m_proxy);
  row("总速度上限(&L)：", m_limit);
  row("同时下载(&J)：", m_jobs);
  {
    // This row's label is named by the path box, while the row itself holds the composite widget;
    // the problem label follows as a full-width row right below it.
    auto* label = new QLabel(QString::fromUtf8("Cookie 文件(&C)："), this);
    nameByLabel(label, m_cookies);
    form->addRow(label, cookiesRow);
    form->addRow(m_problem);
  }
  row("下载音频格式(&A)：", m_audioFormat);

  m_ok = new QPushButton(QString::fromUtf8("确定"), this);
  m_ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  connect(m_ok, &QPushButton::clicked, this, [this] { confirm(); });
  connect(cancel, &QPushButton::clicked, this, [this] { close(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
}

void SettingsDialog::showCurrent() {
  const Settings s = m_session.settings();
  m_proxy->setText(QString::fromStdString(s.proxy));
  // Integer division: 1,500,000 B/s shows as 1464 KB/s, and confirming it unchanged stores 1464 ×
  // 1024 = 1,499,136.
  m_limit->setValue(static_cast<int>(s.limitRate / 1024));
  m_jobs->setValue(s.jobs);
  m_cookies->setText(QString::fromStdString(s.cookieFile));
  // findData() returns -1 for a word not among the items, and max() turns that into index 0, so an
  // empty or unknown format shows "copy".
  m_audioFormat->setCurrentIndex(std::max(0, m_audioFormat->findData(QString::fromStdString(s.audioFormat))));
  m_problem->hide();
  // Over the middle of the main window, inside its screen.
  if (QWidget* main = parentWidget(); main && !isVisible()) placeOver(*this, *main);
  show();
  raise();
  activateWindow();
}

void SettingsDialog::confirm() {
  // A fresh Settings: any member not filled below keeps its default value.
  Settings s;
  s.proxy = m_proxy->text().trimmed().toStdString();
  // Widened before multiplying, so the product is computed in 64 bits.
  s.limitRate = static_cast<std::int64_t>(m_limit->value()) * 1024;
  s.jobs = m_jobs->value();
  s.cookieFile = m_cookies->text().trimmed().toStdString();
  s.audioFormat = m_audioFormat->currentData().toString().toStdString();
  // An empty path means no cookie file and is not checked. On refusal the session is left
  // unchanged, and the dialog stays open with focus on the path box.
  if (!s.cookieFile.empty() && !readableCookieFile(s.cookieFile)) {
    m_problem->setText(QString::fromUtf8("无法读取 cookie 文件（应是完整路径；不存在、不是普通文件或大于 4 MiB）：") +
                       m_cookies->text().trimmed());
    m_problem->show();
    m_cookies->setFocus();
    return;
  }
  m_problem->hide();
  m_session.applySettings(s);
  close();
}

// Escape closes without applying anything; other keys go to QWidget's own handling.
void SettingsDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    confirm();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace zumelo
