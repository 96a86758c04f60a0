/*
 * Builds the 新建下载 window: a multi-line address box, a hint naming the session's sites, a red
 * problem label that starts hidden, and 下载 and 取消 buttons. showWith fills the box and, only when
 * the window is not already open, centres it over the main window. confirm checks each non-blank
 * line with the session's acceptsAddress and stops at the first refused one; otherwise it closes
 * the window and emits addressesGiven. Ctrl+Enter in the box reaches confirm through the event
 * filter, and Escape closes the window.
 */
#include "ui/new_download_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/session/session.h"
#include "ui/accessible_name.h"
#include "ui/placement.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"

namespace zumelo {
namespace {

// What the box takes, naming the sites the program knows.
QString addressHint(const Session& session) {
  QStringList names;
  for (const auto& site : session.sites().all()) names << toQt(site->name());
  // The site names are joined with 、 and then followed by the fixed sentence about video pages and
  // http(s) file addresses.
  return names.join(QString::fromUtf8("、")) + QString::fromUtf8("的视频页面，或文件的 http(s) 网址，每行一个。");
}

}  // namespace

NewDownloadDialog::NewDownloadDialog(Session& session, QWidget* mainWindow) : QWidget(mainWindow), m_session(session) {
  setWindowTitle(QString::fromUtf8("新建下载"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(uiFont(12));

  auto* label = new QLabel(QString::fromUtf8("网址(&A)："), this);
  m_addresses = new QPlainTextEdit(this);
  // Tab leaves the box instead of typing a tab into an address.
  m_addresses->setTabChangesFocus(true);
  // With no wrapping, each address stays on the one line that confirm reads it from.
  m_addresses->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_addresses->setMinimumSize(420, 110);
  nameByLabel(label, m_addresses);
  auto* hint = new QLabel(addressHint(session), this);
  hint->setWordWrap(true);
  m_problem = new QLabel(this);
  m_problem->setWordWrap(true);
  m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette problemPalette = m_problem->palette();
  problemPalette.setColor(QPalette::WindowText, QColor(200, 0, 0));
  m_problem->setPalette(problemPalette);
  // The label stays hidden until confirm finds a problem, and showWith hides it again.
  m_problem->hide();

  m_download = new QPushButton(QString::fromUtf8("下载"), this);
  m_download->setDefault(true);
  m_download->setToolTip(QString::fromUtf8("Ctrl+Enter"));
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  connect(m_download, &QPushButton::clicked, this, [this] { confirm(); });
  connect(cancel, &QPushButton::clicked, this, [this] { close(); });
  // Enter in the box starts a new line; Ctrl+Enter is 下载 (the box would
  // take it as a line too).
  m_addresses->installEventFilter(this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_download);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(m_addresses);
  layout->addWidget(hint);
  layout->addWidget(m_problem);
  layout->addLayout(buttons);
}

void NewDownloadDialog::showWith(const QString& text) {
  m_addresses->setPlainText(text.trimmed());
  m_addresses->moveCursor(QTextCursor::End);
  m_problem->hide();
  // Placing only a hidden window leaves an open one where the user moved it.
  if (QWidget* main = parentWidget(); main && !isVisible()) placeOver(*this, *main);
  show();
  raise();
  activateWindow();
  m_addresses->setFocus();
}

void NewDownloadDialog::confirm() {
  std::vector<std::string> lines;
  // Each line is trimmed and blank lines are skipped, so "a\n\n b " gives two lines, "a" and "b".
  for (const QString& line : m_addresses->toPlainText().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const std::string given = fromQt(line.trimmed());
    // The first refused line stops the check, so nothing is emitted, not even the lines accepted
    // before it.
    if (!m_session.acceptsAddress(given)) {
      // Said beside the box, the box kept as it is for mending.
      m_problem->setText(QString::fromUtf8("不是可以下载的网址：") + line.trimmed());
      m_problem->show();
      return;
    }
    lines.push_back(given);
  }
  // This is reached when every line was blank.
  if (lines.empty()) {
    m_problem->setText(QString::fromUtf8("请输入要下载的网址。"));
    m_problem->show();
    return;
  }
  // The window closes before the signal goes out, so it is already hidden while receivers handle
  // the lines.
  close();
  emit addressesGiven(lines);
}

bool NewDownloadDialog::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_addresses && e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    // Both Return and keypad Enter count, but only with Ctrl. Returning true keeps the box from
    // also inserting a line, while plain Enter falls through and starts a new line.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      confirm();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void NewDownloadDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace zumelo
