#include "ui/download_window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "core/downloads/folder_file.h"
#include "core/words/texts.h"
#include "core/downloads/thunder.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "text/size_text.h"
#include "text/text_extract.h"
#include "ui/accessible_name.h"
#include "ui/main_window.h"
#include "ui/placement.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"

namespace zumelo {
namespace {

QLabel* label(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setGeometry(x, y, w, h);
  l->setFont(uiFont(14));
  return l;
}

QPushButton* button(QWidget* parent, const char* text, int x, int y, int w, int h, int fontSize = 12) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setGeometry(x, y, w, h);
  b->setFont(uiFont(fontSize));
  return b;
}

QLineEdit* edit(QWidget* parent, int x, int y, int w, int h) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  e->setFont(uiFont(12));
  return e;
}

}  // namespace

DownloadWindow::DownloadWindow(Session& session, ResolvedHit resolved, QWidget* mainWindow)
    : QWidget(mainWindow), m_session(session), m_resolved(std::move(resolved)), m_mainWindow(mainWindow) {
  // A window of its own, transient for the main window (kept above it,
  // centred on it), and not modal: the main window stays usable.
  setWindowTitle(QString::fromUtf8("新建下载窗口"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setAttribute(Qt::WA_DeleteOnClose);
  // A stream of several qualities gets a row more, for 清晰度; the window
  // is as it always was otherwise.
  const int below = m_resolved.qualities.empty() ? 0 : 40;
  setFixedSize(507, 211 + below);  // client area of the 513 x 239 outer size

  auto* band = new QLabel(this);  // the grey band behind the buttons
  band->setGeometry(0, 146 + below, 520, 80);
  band->setAutoFillBackground(true);
  QPalette bandPalette = band->palette();
  bandPalette.setColor(QPalette::Window, QColor(228, 228, 228));
  band->setPalette(bandPalette);

  QLabel* urlBoxLabel = label(this, "网 址：", 25, 26, 48, 24);
  m_urlBox = edit(this, 80, 24, 405, 30);
  nameByLabel(urlBoxLabel, m_urlBox);
  m_urlBox->setEnabled(false);
  QPalette urlPalette = m_urlBox->palette();
  urlPalette.setColor(QPalette::Disabled, QPalette::Base, QColor(219, 219, 219));
  m_urlBox->setPalette(urlPalette);

  QLabel* fileNameBoxLabel = label(this, "文件名：", 16, 66, 56, 24);
  m_fileNameBox = edit(this, 80, 64, 405, 30);
  nameByLabel(fileNameBoxLabel, m_fileNameBox);
  m_sizeLabel = label(this, "", 397, 67, 80, 24);
  m_sizeLabel->setAutoFillBackground(true);
  QPalette sizePalette = m_sizeLabel->palette();
  sizePalette.setColor(QPalette::WindowText, QColor(0, 136, 255));
  sizePalette.setColor(QPalette::Window, Qt::white);
  m_sizeLabel->setPalette(sizePalette);
  m_sizeLabel->raise();
  // The same for the size over the file name's right end.
  m_fileNameBox->setTextMargins(0, 0, m_fileNameBox->geometry().right() - m_sizeLabel->geometry().left() + 2, 0);

  QLabel* folderBoxLabel = label(this, "下载到：", 16, 106, 56, 24);
  m_folderBox = edit(this, 80, 104, 320, 30);
  nameByLabel(folderBoxLabel, m_folderBox);
  m_desktopButton = button(this, "桌面", 319, 105, 80, 28, 14);
  m_desktopButton->setToolTip(QString::fromUtf8("保存到桌面"));
  m_desktopButton->setFlat(true);
  m_desktopButton->raise();
  // The link lies over the field's right end: a long path stops short of it
  // (and scrolls) instead of running under it.
  m_folderBox->setTextMargins(0, 0, m_folderBox->geometry().right() - m_desktopButton->geometry().left() + 2, 0);
  m_browseButton = button(this, "浏览...", 415, 104, 70, 30);
  m_browseButton->setObjectName(QStringLiteral("browseButton"));

  if (below > 0) {
    // Best first, and chosen.
    QLabel* qualityBoxLabel = label(this, texts().qualityBoxLabel.c_str(), 16, 146, 56, 24);
    m_qualityBox = new QComboBox(this);
    m_qualityBox->setGeometry(80, 144, 320, 30);
    m_qualityBox->setFont(uiFont(12));
    for (const StreamQuality& q : m_resolved.qualities) m_qualityBox->addItem(toQt(qualityLabel(q)));
    m_qualityBox->setCurrentIndex(0);
    nameByLabel(qualityBoxLabel, m_qualityBox);
  }

  m_thunderButton = button(this, "迅雷下载", 16, 168 + below, 88, 30);
  m_downloadOpenButton = button(this, "下载并打开", 254, 168 + below, 70, 30);
  m_downloadButton = button(this, "下载", 334, 168 + below, 70, 30);
  m_cancelButton = button(this, "取消", 415, 168 + below, 70, 30);

  connect(m_folderBox, &QLineEdit::textChanged, this, [this] { folderTextChanged(); });
  connect(m_desktopButton, &QPushButton::clicked, this, [this] { chooseDesktop(); });
  connect(m_browseButton, &QPushButton::clicked, this, [this] { browse(); });
  connect(m_downloadOpenButton, &QPushButton::clicked, this, [this] { startDownload(1); });
  connect(m_downloadButton, &QPushButton::clicked, this, [this] { startDownload(0); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { close(); });
  // 下载 is the window's default: Enter in a field presses it.
  m_downloadButton->setDefault(true);
  for (QLineEdit* field : {m_fileNameBox, m_folderBox}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (m_downloadButton->isEnabled()) m_downloadButton->click();
    });
  }
  connect(m_thunderButton, &QPushButton::clicked, this, [this] { handOffToThunder(); });

  fill();
  placeBesideMainWindow();
}

void DownloadWindow::placeBesideMainWindow() {
  // Beside the main window (right of it, else left of it, else below it),
  // so that its list stays in reach of the mouse; centred on the screen
  // without a main window.
  QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  QRect placed(pos(), size() + frameExtra(*this, m_mainWindow));
  if (!m_mainWindow) {
    placed.moveCenter(area.center());
  } else {
    const QRect main = m_mainWindow->frameGeometry();
    const int gap = 8;
    if (main.right() + gap + placed.width() <= area.right()) {
      placed.moveTopLeft(QPoint(main.right() + gap, main.top()));
    } else if (main.left() - gap - placed.width() >= area.left()) {
      placed.moveTopLeft(QPoint(main.left() - gap - placed.width(), main.top()));
    } else {
      placed.moveTopLeft(QPoint(main.left(), main.bottom() + gap));
    }
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveTop(std::max(placed.top(), area.top()));
  }
  move(placed.topLeft());
}

void DownloadWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();  // as 取消
    return;
  }
  QWidget::keyPressEvent(e);
}

void DownloadWindow::fill() {
  m_urlBox->setText(toQt(m_resolved.target.address));
  m_fileNameBox->setText(toQt(m_resolved.target.fileName));
  // The size belongs to this window's resolution: a later one does not change it.
  m_total = m_resolved.size;
  m_sizeLabel->setText(toQt(m_total < 0 ? texts().unknownSize : sizeDisplayText(m_total)));
  m_saveFolder = readFolderFile();
  if (!m_saveFolder.empty()) {
    setFolderText(m_saveFolder);
  } else {
    m_saveFolder = specialFolders().desktop;
    setFolderText(m_saveFolder);
  }
}

void DownloadWindow::setFolderText(const std::string& folder) {
  const QString text = toQt(folder);
  if (m_folderBox->text() == text) {
    folderTextChanged();  // setting a text raises the changed rule even when it is the same
  } else {
    m_folderBox->setText(text);
  }
}

void DownloadWindow::folderTextChanged() {
  if (m_folderBox->text().isEmpty()) return;
  // The file remembers saveFolder, not what the box shows.
  writeFolderFile(m_saveFolder);
}

void DownloadWindow::chooseDesktop() {
  m_saveFolder = specialFolders().desktop;
  setFolderText(m_saveFolder);
}

void DownloadWindow::browse() {
  // The chooser starts in the folder 下载到 names, where that exists.
  const QString named = m_folderBox->text();
  const QString start = !named.isEmpty() && QFileInfo(named).isDir() ? named : QDir::homePath();
  const QString chosen = QFileDialog::getExistingDirectory(this, QString::fromUtf8("请选择目录："), start);
  if (chosen.isEmpty()) return;
  const std::string folder = fromQt(chosen);
  setFolderText(folder);
  writeFolderFile(folder);
  m_saveFolder = folder;
}

void DownloadWindow::showMessage(const std::string& text, const std::string& title) {
  if (auto* main = qobject_cast<MainWindow*>(m_mainWindow)) main->showMessage(text, title, BoxIcon::information);
}

void DownloadWindow::startDownload(bool openAfter) {
  if (m_fileNameBox->text().isEmpty()) {
    showMessage(texts().fillInFileName, texts().titleInfo);
    return;
  }
  if (m_folderBox->text().isEmpty()) {
    showMessage(texts().fillInFolder, texts().titleInfo);
    return;
  }
  // While the box still shows the folder the window knows, that folder's own
  // bytes are used: a path that is not UTF-8 shows with U+FFFD and would not
  // read back the same.
  const std::string folder =
      m_folderBox->text() == toQt(m_saveFolder) ? m_saveFolder : fromQt(m_folderBox->text());
  const std::string withSeparator = withTrailingSeparator(folder);
  const std::string remembered = m_saveFolder;
  if (withSeparator != folder) m_folderBox->setText(toQt(withSeparator));
  m_saveFolder = withSeparator;
  DownloadRequest request = requestFor(m_resolved, m_saveFolder);
  request.fileName = fromQt(m_fileNameBox->text());
  request.artist = m_session.singerOf(m_resolved.hit);  // the saved file's tag
  request.size = m_total;
  request.shownTotal = m_total;
  request.openAfter = openAfter;
  // An address the user typed over is no longer the hit's.
  request.address = fromQt(m_urlBox->text());
  if (m_qualityBox && m_qualityBox->currentIndex() >= 0) {
    request.quality = qualityRequestOf(m_resolved.qualities[static_cast<std::size_t>(m_qualityBox->currentIndex())]);
  }
  if (request.address != m_resolved.target.address) request.site = request.page = request.source = request.kind = "";
  const AddDecision d = m_session.decideDownload(request, TakenName::ask);
  switch (d.kind) {
    case AddDecision::refused:
      // A folder no download went into is not remembered: the folder file
      // (written by the box's change rule from saveFolder) keeps the last one.
      m_saveFolder = remembered;
      writeFolderFile(remembered);
      showMessage(d.text, texts().titleInfo);
      return;
    case AddDecision::askReplace:
      // 是 keeps the old file until the new one has arrived whole.
      if (auto* main = qobject_cast<MainWindow*>(m_mainWindow)) {
        main->ask(d.text, texts().titleInfo, [self = QPointer<DownloadWindow>(this), request = d.request](bool yes) {
          if (!self || !yes) return;
          DownloadRequest replacing = request;
          replacing.replace = true;
          self->add(replacing);
        });
      }
      return;
    case AddDecision::add:
      add(d.request);
      return;
  }
}

void DownloadWindow::add(DownloadRequest request) {
  // The name as typed: the download list shows it, the queue makes it safe.
  m_session.addDownload(request);
  close();
  if (m_mainWindow) m_mainWindow->activateWindow();
}

void DownloadWindow::handOffToThunder() {
  m_thunderButton->setEnabled(false);
  emit handOffWanted(m_urlBox->text());
}

void DownloadWindow::handOffEnded(bool handedOver) {
  m_thunderButton->setEnabled(true);
  if (!handedOver) {
    // Nothing would take the link: the user is told, and the window stays
    // with the address.
    showMessage(texts().noThunderHandler + fromQt(m_urlBox->text()), texts().titleHint);
    return;
  }
  close();
}

}  // namespace zumelo
