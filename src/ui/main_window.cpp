#include "ui/main_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>

#include "core/downloads/folder_file.h"
#include "core/words/texts.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "ui/desktop_notifier.h"
#include "ui/download_list_model.h"
#include "ui/download_window.h"
#include "ui/loading_window.h"
#include "ui/dropped_links.h"
#include "ui/qt_text.h"
#include "ui/new_download_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/ui_font.h"
#include "ui/window_events.h"

namespace zumelo {
namespace {

const QColor kPlaceholderColour(192, 192, 192);
const QColor kTypedColour(0, 136, 255);
// Client area that gives the 469 x 348 outer size with a normal frame.
constexpr int kClientWidth = 463;
constexpr int kClientHeight = 320;

QString keywordPlaceholderText() { return toQt(texts().keywordPlaceholder); }

}  // namespace

// ---- KeywordBox ----

KeywordBox::KeywordBox(QWidget* parent) : QLineEdit(parent) {
  setFont(uiFont(12));
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  setText(keywordPlaceholderText());
  setColour(kPlaceholderColour);
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.isEmpty()) setColour(kTypedColour);
  });
}

bool KeywordBox::showsPlaceholder() const {
  return text() == keywordPlaceholderText() && m_colour == kPlaceholderColour;
}

void KeywordBox::setColour(const QColor& c) {
  m_colour = c;
  QPalette pal = palette();
  pal.setColor(QPalette::Text, c);
  setPalette(pal);
}

void KeywordBox::focusInEvent(QFocusEvent* e) {
  if (showsPlaceholder()) {
    setText(QString());
    setColour(kTypedColour);
  }
  QLineEdit::focusInEvent(e);
}

void KeywordBox::focusOutEvent(QFocusEvent* e) {
  if (text().isEmpty()) {
    setText(keywordPlaceholderText());
    setColour(kPlaceholderColour);
  }
  QLineEdit::focusOutEvent(e);
}

void KeywordBox::mouseDoubleClickEvent(QMouseEvent* e) {
  // Selects the whole text; the box's own word selection does not run.
  selectAll();
  e->accept();
}

void KeywordBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) emit enterPressed();
  QLineEdit::keyPressEvent(e);
}

// ---- ResultList ----

ResultList::ResultList(QWidget* parent) : QTableWidget(0, 5, parent) {
  setFont(uiFont(14));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows (Ctrl or Shift with the mouse, Shift with the arrows) are
  // downloaded together.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list for the next control instead of walking its cells.
  setTabKeyNavigation(false);
  setShowGrid(true);
  setSortingEnabled(false);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(22);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  // The selection stays visible when the list loses focus.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(pal);
  const char* titles[] = {"No.", "歌曲", "歌手", "下载地址", "下载引擎"};
  const int widths[] = {50, 260, 100, 0, 0};
  for (int c = 0; c < 5; ++c) {
    auto* item = new QTableWidgetItem(QString::fromUtf8(titles[c]));
    item->setTextAlignment(c == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    setHorizontalHeaderItem(c, item);
    if (widths[c] == 0) {
      setColumnHidden(c, true);
    } else {
      setColumnWidth(c, widths[c]);
    }
  }
}

void ResultList::contextMenuEvent(QContextMenuEvent* e) {
  // From the keyboard (the Menu key) the menu opens at the selected row.
  emit menuWanted(e->reason() == QContextMenuEvent::Keyboard ? selectedRowCorner() : e->globalPos());
  e->accept();
}

QPoint ResultList::selectedRowCorner() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  const QRect rect = rows.isEmpty() ? QRect() : visualRect(rows.first());
  return viewport()->mapToGlobal(rows.isEmpty() ? QPoint(0, 0) : rect.bottomLeft() + QPoint(20, -rect.height() / 2));
}

void ResultList::keyPressEvent(QKeyEvent* e) {
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && !selectionModel()->selectedRows().isEmpty()) {
    emit doubleClickedAnywhere();  // Enter plays the row, as a double-click does
    return;
  }
  if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
    emit menuWanted(selectedRowCorner());
    return;
  }
  QTableWidget::keyPressEvent(e);
}

void ResultList::mousePressEvent(QMouseEvent* e) {
  // A click on empty space keeps the selection (a view that selects several
  // rows would clear it), so that a double-click there plays the selected
  // row.
  if (!indexAt(e->position().toPoint()).isValid()) {
    e->accept();
    return;
  }
  QTableWidget::mousePressEvent(e);
}

void ResultList::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableWidget::mouseDoubleClickEvent(e);
  // Anywhere in the list, also on empty space: the play command reads the
  // selection itself.
  emit doubleClickedAnywhere();
}

// ---- MainWindow ----

MainWindow::MainWindow(Session& session, WindowEvents& events) : QWidget(nullptr), m_session(&session) {
  setWindowTitle(QStringLiteral("Zumelo"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setAcceptDrops(true);
  // What the session told before this window was there waits in the
  // event loop, and is shown here once it runs.
  events.attach(this);
  // Another start of the window brings this one to the front (the session
  // ends, and stops asking, before the window goes).
  m_session->setRaiseHandler([this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isMinimized()) showNormal();
          show();
          raise();
          activateWindow();
        },
        Qt::QueuedConnection);
    return true;
  });
  buildControls();
  if (!m_session->sites().problems().empty()) {
    QTimer::singleShot(0, this, [this] { sitesTrouble(); });
  }
  m_notifier = new DesktopNotifier(QDBusConnection::sessionBus(), this);
  m_searchDisplay = std::make_unique<SearchDisplay>(*this);

  m_searchProgressTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_searchProgressTimer, &QTimer::timeout, this,
          [this] { m_searchDisplay->tick(m_searchId != 0, m_session->expectedHits(m_searchId)); });

  // The download list: the history as the session loaded it, then its events.
  m_display = std::make_unique<DownloadDisplay>(
      *this, [this] { return !m_searchButton->isEnabled(); }, [] { return std::chrono::steady_clock::now(); },
      [this] { m_searchDisplay->statusTaken(); });
  m_downloadModel = new DownloadListModel(this);
  std::vector<DownloadRecord> history = m_session->downloads();
  bool goingOn = false;
  for (const DownloadRecord& r : history) {
    m_display->known(r);
    goingOn = goingOn || r.phase == JobPhase::waiting || r.phase == JobPhase::running;
  }
  // After the history's settled downloads of earlier runs, read a page at
  // a time as the list shows them.
  DownloadListModel::History pages;
  pages.upTo = m_session->historyEnd();
  pages.count = [session = m_session](std::int64_t upTo, const std::vector<std::int64_t>& without) {
    return session->historyCount(upTo, without);
  };
  pages.page = [session = m_session](std::int64_t upTo, const std::vector<std::int64_t>& without,
                                           std::int64_t offset, std::int64_t limit) {
    return session->historyPage(upTo, without, offset, limit);
  };
  m_downloadModel->setAll(std::move(history), std::move(pages));
  // Downloads the last run left under way go on, in sight.
  if (goingOn) QTimer::singleShot(0, this, [this] { showDownloadList(false); });

  // Ctrl+Q closes the program as the close button does, and Ctrl+J (the
  // browsers' key for downloads) brings up the 下载列表: from every window
  // of the program.
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setContext(Qt::ApplicationShortcut);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  auto* list = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
  list->setContext(Qt::ApplicationShortcut);
  connect(list, &QShortcut::activated, this, [this] { showDownloadList(true); });
  // Ctrl+V where no field takes it (the keyword box pastes into itself):
  // 新建下载 with the clipboard's addresses.
  auto* paste = new QShortcut(QKeySequence::Paste, this);
  connect(paste, &QShortcut::activated, this, [this] { showNewDownload(QGuiApplication::clipboard()->text()); });

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(469 / 2, 348 / 2));
  }
}

MainWindow::~MainWindow() {
  endSession();
  if (m_loading) m_loading->close();
  for (auto& [page, window] : m_downloadWindows) delete window;
}

void MainWindow::endSession() {
  // Every search, resolution and transfer stops and is joined; no event
  // comes after this.
  m_session->end();
}

// ---- The session's events ----

void MainWindow::showSearchEvent(JobId search, std::function<void()> show) {
  // A search lists its hits far faster than a window can take them: its
  // events wait here and are shown a few milliseconds' worth per turn of
  // the event loop, so that input, repaints and timers come in between.
  // Its ending comes after its last rows.
  if (search != m_searchId) return;
  m_searchBacklog.emplace_back(search, std::move(show));
  if (m_searchBacklog.size() == 1) QMetaObject::invokeMethod(this, [this] { showNextSearchEvent(); }, Qt::QueuedConnection);
}

void MainWindow::showNextSearchEvent() {
  QElapsedTimer turn;
  turn.start();
  while (!m_searchBacklog.empty() && turn.elapsed() < 5) {
    auto [search, show] = std::move(m_searchBacklog.front());
    m_searchBacklog.pop_front();
    if (search == m_searchId) show();
  }
  if (!m_searchBacklog.empty()) QMetaObject::invokeMethod(this, [this] { showNextSearchEvent(); }, Qt::QueuedConnection);
}

void MainWindow::hitsAdded(JobId search, std::size_t at, std::shared_ptr<const std::vector<ResultRow>> rows) {
  showSearchEvent(search, [this, at, rows] { m_searchDisplay->hitsAdded(at, *rows); });
}

void MainWindow::searchRetrying(JobId search) {
  showSearchEvent(search, [this] { m_searchDisplay->retrying(); });
}

void MainWindow::searchEnded(JobId search, const SearchEnd& end) {
  showSearchEvent(search, [this, end] { m_searchDisplay->ended(end); });
}

void MainWindow::resolutionStarted(JobId id) {
  m_resolving.insert(id);
  showLoading();
}

void MainWindow::resolutionProgress(JobId id, int current, int count) {
  if (m_resolving.count(id) && m_loading) {
    m_loading->setNote(toQt(texts().resolvingMany + std::to_string(current) + "/" + std::to_string(count)));
  }
}

void MainWindow::resolutionEnded(const Resolution& r) {
  m_resolving.erase(r.id);
  const bool several = m_severalResolutions.erase(r.id) > 0;
  const bool audio = m_audioResolutions.erase(r.id) > 0;
  const bool pasted = m_pastedResolutions.erase(r.id) > 0;
  // The notice stays while another resolution is under way.
  if (m_resolving.empty() && m_loading) m_loading->close();
  if (r.stopped) return;
  if (r.kind == ResolutionKind::play) {
    if (r.played.empty()) showMessage(texts().parseFailed, texts().titleReminder, BoxIcon::information);
    return;
  }
  if (several || audio) {
    severalResolved(r, audio, pasted);
  } else if (r.resolved.empty()) {
    showMessage(texts().parseFailed, texts().titleReminder, BoxIcon::information);
  } else {
    openDownloadWindow(r.resolved.front());
  }
}

void MainWindow::playFailed(const std::string& address, ResolveFailure cause) {
  // The address was found but nothing could open it: said where the user
  // looks, with the address to copy.
  setStatusText(texts().statusPlayFailed);
  m_statusPane->setToolTip(toQt(address));
  showMessage((cause == ResolveFailure::noHandler ? texts().noPlayHandler : texts().playHandlerFailed) + address,
              texts().titleHint, BoxIcon::information);
}

void MainWindow::handOffEnded(JobId id, bool handedOver) {
  const auto it = m_handOffs.find(id);
  if (it == m_handOffs.end()) return;
  const QPointer<DownloadWindow> window = it->second;
  m_handOffs.erase(it);
  if (window) window->handOffEnded(handedOver);
}

void MainWindow::downloadReported(const DownloadRecord& record, bool gone) {
  if (gone) {
    m_display->removed(record.id);
    m_downloadModel->removed(record.id);
    return;
  }
  // A download added in this run shows the list (without taking the focus).
  const bool added = m_downloadModel->rowOf(record.id) < 0;
  m_downloadModel->changed(record);
  m_display->changed(record);
  if (added) showDownloadList(false);
}

void MainWindow::historyTrouble(const HistoryProblem& problem) {
  // Said once, in a box that waits for nobody, and kept as a note in the
  // download list for as long as the program runs.
  m_historyNote = toQt(historyProblemText(problem) + texts().historyNotKeptHere);
  if (m_downloadList) m_downloadList->setHistoryNote(listNote());
  showNotice(QStringLiteral("historyProblemBox"), m_historyNote);
}

void MainWindow::sitesTrouble() {
  // Said once, as a history problem is: each refused definition in the
  // form editors jump to, and kept in the download list's note.
  std::string text = texts().sitesRefused;
  for (const DefinitionProblem& p : m_session->sites().problems()) text += "\n" + p.text(false);
  m_sitesNote = toQt(text);
  if (m_downloadList) m_downloadList->setHistoryNote(listNote());
  showNotice(QStringLiteral("sitesProblemBox"), m_sitesNote, toQt(texts().sitesProblemTitle));
}

QString MainWindow::listNote() const {
  if (m_historyNote.isEmpty() || m_sitesNote.isEmpty()) return m_historyNote + m_sitesNote;
  return m_historyNote + QStringLiteral("\n") + m_sitesNote;
}

void MainWindow::channelRefused(const SocketRefusal& refusal) {
  showNotice(QStringLiteral("channelRefusedBox"), toQt(channelRefusedText(refusal)));
}

void MainWindow::showNotice(const QString& name, const QString& text, const QString& title) {
  auto* box = new QMessageBox(QMessageBox::Information, title.isEmpty() ? toQt(texts().historyProblemTitle) : title,
                              text, QMessageBox::Ok, this);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void MainWindow::showSettings() {
  if (!m_settings) m_settings = new SettingsDialog(*m_session, this);
  m_settings->showCurrent();
}

void MainWindow::showNewDownload(const QString& text) {
  if (!m_newDownload) {
    m_newDownload = new NewDownloadDialog(*m_session, this);
    connect(m_newDownload, &NewDownloadDialog::addressesGiven, this,
            [this](const std::vector<std::string>& lines) { downloadAddresses(lines); });
  }
  m_newDownload->showWith(text);
}

void MainWindow::downloadAddresses(const std::vector<std::string>& lines) {
  // One address opens the download window, as one hit does; several are
  // downloaded after the one question, as several rows are.
  const JobId id = m_session->resolveAddresses(lines);
  if (lines.size() > 1) {
    m_severalResolutions.insert(id);
    m_pastedResolutions.insert(id);
  }
}

void MainWindow::showDownloadList(bool activate) {
  if (!m_downloadList) {
    m_downloadList = new DownloadListWindow(m_downloadModel, *m_session, m_session->keepsHistory(), this);
    // Its size and place beside the settings, where those are kept.
    if (const QString settings = QString::fromStdString(m_session->settingsPath()); !settings.isEmpty()) {
      m_downloadList->setGeometryFile(QFileInfo(settings).absolutePath() + QStringLiteral("/windows.ini"));
    }
    connect(m_downloadList, &DownloadListWindow::newDownloadWanted, this,
            [this] { showNewDownload(QGuiApplication::clipboard()->text()); });
    connect(m_downloadList, &DownloadListWindow::linksDropped, this, [this](const QString& links) { showNewDownload(links); });
    if (!listNote().isEmpty()) m_downloadList->setHistoryNote(listNote());
  }
  m_downloadList->showList(activate);
}

// ---- Commands ----

std::vector<ResultRow> MainWindow::hitsOf(const std::vector<int>& rows) const {
  // Rows without an address or of a site nobody knows are left out.
  std::vector<ResultRow> hits;
  for (const int row : rows) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rowHits.size()) continue;
    const ResultRow& hit = m_rowHits[static_cast<std::size_t>(row)];
    if (!hit.pageAddress.empty() && m_session->sites().find(hit.site)) hits.push_back(hit);
  }
  return hits;
}

void MainWindow::searchCommand() {
  // The older search's events are not shown from now on; the session
  // replaces it.
  m_searchId = 0;
  m_searchBacklog.clear();
  const std::string keyword = keywordText();
  m_searchDisplay->started();
  std::string siteId = m_siteChoice ? m_siteChoice->currentData().toString().toStdString() : std::string();
  for (const auto& [radio, id] : m_siteRadios) {
    if (radio->isChecked()) siteId = id;
  }
  if (siteId.empty()) {
    showMessage(texts().chooseEngine, texts().titleHint, BoxIcon::information);
    return;
  }
  m_searchId = m_session->search(siteId, keyword);
}

void MainWindow::playCommand() {
  const int row = selectedRow();
  if (row < 0) return;
  const std::vector<ResultRow> hits = hitsOf({row});
  if (!hits.empty()) m_session->play(hits.front());
}

void MainWindow::downloadCommand() {
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  const std::vector<ResultRow> hits = hitsOf(rows.size() > 1 ? rows : std::vector<int>{selectedRow()});
  if (hits.empty()) return;
  const JobId id = m_session->resolveForDownload(hits);
  if (rows.size() > 1) m_severalResolutions.insert(id);
}

void MainWindow::openDownloadWindow(const ResolvedHit& resolved) {
  QPointer<DownloadWindow>& window = m_downloadWindows[resolved.hit.pageAddress];
  if (window) {
    // The same hit's window is open: to the front, unchanged.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return;
  }
  window = new DownloadWindow(*m_session, resolved, this);
  connect(window, &DownloadWindow::handOffWanted, this,
          [this, w = QPointer<DownloadWindow>(window)](const QString& address) {
            m_handOffs[m_session->handOffToThunder(fromQt(address))] = w;
          });
  m_lastDownloadWindow = window;
  window->show();
}

void MainWindow::downloadAudioCommand() {
  // The selected rows (or the one under the cursor), each resolved as 下载
  // resolves it; one question then names how many and where.
  const std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  const std::vector<ResultRow> hits = hitsOf(rows.size() > 1 ? rows : std::vector<int>{selectedRow()});
  if (hits.empty()) return;
  m_audioResolutions.insert(m_session->resolveForDownload(hits));
}

void MainWindow::severalResolved(const Resolution& r, bool audio, bool pasted) {
  const auto failures = [this, failed = r.failed] {
    if (failed.empty()) return;
    std::string text = texts().resolveFailedMany;
    for (const FailedHit& f : failed) text += "\n" + f.hit.title;
    showMessage(text, texts().titleReminder, BoxIcon::information);
  };
  if (r.resolved.empty()) {
    failures();
    return;
  }
  // Where the download window would propose.
  const std::string folder = withTrailingSeparator(Session::proposedFolder());
  std::vector<DownloadRequest> requests;
  for (const ResolvedHit& h : r.resolved) {
    requests.push_back(requestFor(h, folder));
    requests.back().audio = audio;
    requests.back().artist = m_session->singerOf(h.hit);
  }
  const Texts& t = texts();
  std::string question = (audio ? t.audioManyPrefix : t.downloadManyPrefix) + std::to_string(requests.size()) +
                         (audio ? t.audioManySuffix : t.downloadManySuffix) + folder;
  if (pasted) {
    // Nothing was selected: the question names the addresses (the first
    // ten; the rest as a count).
    question = t.pastedManyPrefix + std::to_string(requests.size()) + t.pastedManySuffix;
    for (std::size_t i = 0; i < requests.size() && i < 10; ++i) question += "\n" + r.resolved[i].hit.pageAddress;
    if (requests.size() > 10) question += "\n……";
    question += t.pastedManyFolder + folder;
  }
  ask(question,
      texts().titleInfo, [this, requests, failures](bool yes) {
        if (yes) {
          const std::string refusal = m_session->addNumbered(requests);
          if (!refusal.empty()) {
            showMessage(refusal, texts().titleInfo, BoxIcon::information);
            return;
          }
        }
        failures();
      });
}

void MainWindow::buildControls() {
  auto* engineLabel = new QLabel(QString::fromUtf8("搜索引擎："), this);
  engineLabel->setGeometry(88, 6, 56, 24);
  engineLabel->setFont(uiFont(12));

  // The engine choice: each site of the registry in its order, then 全部
  // (every site into one list, the detail column naming what each site
  // puts there), each with the detail column's title it brings.
  struct Choice {
    QString name;
    std::string id;
    std::string columnTitle;
  };
  std::vector<Choice> choices;
  std::string titles;
  for (const auto& site : m_session->sites().all()) {
    choices.push_back({toQt(site->name()), site->id(), site->detailTitle()});
    const std::string title = site->detailTitle();
    if (("/" + titles + "/").find("/" + title + "/") == std::string::npos) titles += (titles.empty() ? "" : "/") + title;
  }
  if (choices.size() > 1) choices.push_back({toQt(texts().allSites), kAllSites, titles});
  // Radio buttons (sharing a parent: one exclusive group) where they fit
  // on the line, each with its whole name; else one drop-down, so that no
  // site added by a definition runs off the window.
  constexpr int kRadioLeft = 152, kRadioStep = 64, kRadioWidth = 57, kIndicator = 20;
  const QFontMetrics metrics(uiFont(12));
  bool radiosFit = kRadioLeft + kRadioStep * (static_cast<int>(choices.size()) - 1) + kRadioWidth <= kClientWidth;
  for (const Choice& c : choices) radiosFit = radiosFit && metrics.horizontalAdvance(c.name) + kIndicator <= kRadioWidth;
  if (radiosFit) {
    int x = kRadioLeft;
    for (const Choice& c : choices) {
      auto* radio = new QRadioButton(c.name, this);
      radio->setGeometry(x, 10, kRadioWidth, 15);
      radio->setFont(uiFont(12));
      radio->setChecked(m_siteRadios.empty());
      connect(radio, &QRadioButton::clicked, this, [this, title = c.columnTitle] { setColumnTitle(2, title); });
      m_siteRadios.emplace_back(radio, c.id);
      x += kRadioStep;
    }
  } else {
    m_siteChoice = new QComboBox(this);
    m_siteChoice->setGeometry(kRadioLeft, 6, 232, 24);
    m_siteChoice->setFont(uiFont(12));
    m_siteChoice->setAccessibleName(QString::fromUtf8("搜索引擎"));
    for (const Choice& c : choices) m_siteChoice->addItem(c.name, QString::fromStdString(c.id));
    connect(m_siteChoice, &QComboBox::currentIndexChanged, this, [this, choices](int index) {
      if (index >= 0 && index < static_cast<int>(choices.size())) setColumnTitle(2, choices[index].columnTitle);
    });
  }

  m_keywordBox = new KeywordBox(this);
  m_keywordBox->setGeometry(88, 32, 296, 30);
  connect(m_keywordBox, &KeywordBox::enterPressed, this, [this] { searchCommand(); });

  m_searchButton = new QPushButton(QString::fromUtf8("搜索"), this);
  m_searchButton->setGeometry(303, 33, 79, 27);
  m_searchButton->setFont(uiFont(14));
  m_searchButton->raise();  // drawn over the right end of the keyword box
  // A long keyword stops short of the button instead of running under it.
  m_keywordBox->setTextMargins(0, 0, m_keywordBox->geometry().right() - m_searchButton->geometry().left() + 2, 0);
  // Named for a screen reader by the placeholder's words (what it asks for).
  m_keywordBox->setAccessibleName(keywordPlaceholderText().section(QChar(u'：'), -1).trimmed());
  connect(m_searchButton, &QPushButton::clicked, this, [this] { searchCommand(); });

  m_resultList = new ResultList(this);
  m_resultList->setGeometry(9, 72, 440, 220);
  connect(m_resultList, &ResultList::menuWanted, this, &MainWindow::popUpMenu);
  connect(m_resultList, &ResultList::doubleClickedAnywhere, this, [this] { playCommand(); });
  nameResultList();
  // The pictures of the rows that come into sight.
  m_resultList->setIconSize(kPictureSize);
  m_sightTimer.setSingleShot(true);
  connect(&m_sightTimer, &QTimer::timeout, this, [this] { wantPicturesInSight(); });
  m_pictureTimer.setSingleShot(true);
  connect(&m_pictureTimer, &QTimer::timeout, this, [this] { showPicturesInSight(); });
  connect(m_resultList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { wantPicturesSoon(true); });

  m_resultMenu = new QMenu(this);
  m_resultMenu->setFont(uiFont(12));
  QAction* playItem = m_resultMenu->addAction(QString::fromUtf8("播放"));
  QAction* downloadItem = m_resultMenu->addAction(QString::fromUtf8("下载"));
  playItem->setObjectName(QStringLiteral("playItem"));
  downloadItem->setObjectName(QStringLiteral("downloadItem"));
  connect(playItem, &QAction::triggered, this, [this] { playCommand(); });
  connect(downloadItem, &QAction::triggered, this, [this] { downloadCommand(); });
  // The program's own item, after the menu's two: the song without the video.
  QAction* audioItem = m_resultMenu->addAction(toQt(texts().downloadAudioItem));
  audioItem->setObjectName(QStringLiteral("downloadAudioItem"));
  connect(audioItem, &QAction::triggered, this, [this] { downloadAudioCommand(); });
  // The status bar: pane 0 (270 px) is covered by the progress bar, pane 1
  // (200 px) holds the status text and runs out under the right edge of
  // the window, as two fixed panes do in a window this narrow.
  m_statusBar = new QFrame(this);
  m_statusBar->setGeometry(0, kClientHeight - 20, kClientWidth, 20);
  m_progressBar = new QProgressBar(m_statusBar);
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_progressBar->setTextVisible(false);
  m_progressBar->setAccessibleName(QString::fromUtf8("下载进度"));
  m_progressBar->setGeometry(0, 2, 270, 18);
  m_statusPane = new QLabel(toQt(texts().statusReady), m_statusBar);
  m_statusPane->setGeometry(274, 2, 200, 18);
  m_statusPane->setFont(uiFont(12));

  // The status bar's popup menu: 取消下载 stops the download it follows,
  // 下载列表 shows every download. A double-click shows the list too.
  m_statusMenu = new QMenu(this);
  m_statusMenu->setFont(uiFont(12));
  m_cancelDownloadItem = m_statusMenu->addAction(toQt(texts().cancelDownload));
  m_cancelDownloadItem->setObjectName(QStringLiteral("cancelDownloadItem"));
  connect(m_cancelDownloadItem, &QAction::triggered, this, [this] {
    if (m_display->followedRunning()) m_session->cancel(m_display->followed());
  });
  // Each item shows its key, as 新建下载 does.
  QAction* listItem = m_statusMenu->addAction(QString::fromUtf8("下载列表\tCtrl+J"));
  listItem->setObjectName(QStringLiteral("downloadListItem"));
  connect(listItem, &QAction::triggered, this, [this] { showDownloadList(true); });
  // The program's own items, after the menu's two: 新建下载 (with the
  // clipboard's text where it holds an address) and 设置.
  QAction* newItem = m_statusMenu->addAction(QString::fromUtf8("新建下载\tCtrl+V"));
  newItem->setObjectName(QStringLiteral("newDownloadItem"));
  connect(newItem, &QAction::triggered, this, [this] {
    const QString clipboard = QGuiApplication::clipboard()->text().trimmed();
    showNewDownload(m_session->acceptsAddress(fromQt(clipboard.section('\n', 0, 0))) ? clipboard : QString());
  });
  QAction* settingsItem = m_statusMenu->addAction(QString::fromUtf8("设置"));
  settingsItem->setObjectName(QStringLiteral("settingsItem"));
  connect(settingsItem, &QAction::triggered, this, [this] { showSettings(); });
  m_statusBar->setToolTip(QString::fromUtf8("右键单击或双击：下载列表"));
  // Reached with Tab (after the result list); the Menu key or Shift+F10
  // opens its menu, Enter the 下载列表. Its ground shows the focus.
  m_statusBar->setObjectName(QStringLiteral("statusBar"));
  m_statusBar->setAccessibleName(QString::fromUtf8("状态栏"));
  m_statusBar->setFocusPolicy(Qt::TabFocus);
  m_statusBar->setStyleSheet(QStringLiteral("#statusBar:focus { background: palette(highlight); }"));
  for (QWidget* w : {static_cast<QWidget*>(m_statusBar), static_cast<QWidget*>(m_progressBar),
                     static_cast<QWidget*>(m_statusPane)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    w->installEventFilter(this);
    connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& at) { popUpStatusMenu(w->mapToGlobal(at)); });
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_statusBar && e->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
      popUpStatusMenu(m_statusBar->mapToGlobal(QPoint(10, 0)));
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      showDownloadList(true);
      return true;
    }
  }
  if (e->type() == QEvent::MouseButtonDblClick &&
      (watched == m_statusBar || watched == m_progressBar || watched == m_statusPane)) {
    showDownloadList(true);
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

void MainWindow::popUpStatusMenu(const QPoint& globalPos) {
  m_cancelDownloadItem->setEnabled(m_display->followedRunning());
  m_statusMenu->popup(globalPos);
}

void MainWindow::popUpMenu(const QPoint& globalPos) {
  if (m_resultList->rowCount() == 0) return;
  m_resultMenu->popup(globalPos + QPoint(3, 3));
}

void MainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // At start the window itself holds the focus: the keyword box keeps its
  // grey placeholder in view, and no other control takes the keys typed.
  if (!m_shownOnce) {
    m_shownOnce = true;
    setFocus(Qt::OtherFocusReason);
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!droppedLinks(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
  const QString links = droppedLinks(e->mimeData());
  if (links.isEmpty()) return;
  e->acceptProposedAction();
  showNewDownload(links);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  // A key that types, while nothing but the window has the focus, goes to
  // the keyword box as if the user had clicked into it first: its
  // got-focus rule clears the placeholder, then the key is typed.
  const bool types = !e->text().isEmpty() && e->text().at(0).isPrint() &&
                     !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (types && QApplication::focusWidget() == this) {
    m_keywordBox->setFocus(Qt::OtherFocusReason);
    QCoreApplication::sendEvent(m_keywordBox, e);
    return;
  }
  QWidget::keyPressEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Downloads are not stopped without asking; with 是 they keep their bytes
  // and records, and go on at the next start. The question waits for
  // nobody: its 是 closes the window again.
  if (!m_quitConfirmed && m_session->downloadsUnfinished()) {
    e->ignore();
    ask(texts().quitWhileDownloading, texts().titleHint, [this](bool yes) {
      if (!yes) return;
      m_quitConfirmed = true;
      close();
    });
    return;
  }
  e->accept();
  endSession();
  if (m_downloadList) m_downloadList->close();
  if (m_programEnd) m_programEnd();
  QCoreApplication::quit();
}

std::string MainWindow::keywordText() const { return fromQt(m_keywordBox->text()); }
void MainWindow::setSearchButtonEnabled(bool enabled) { m_searchButton->setEnabled(enabled); }
void MainWindow::setStatusText(const std::string& text) { m_statusPane->setText(toQt(text)); }
void MainWindow::setProgressToolTip(const std::string& text) {
  m_progressBar->setToolTip(toQt(text));
  m_statusPane->setToolTip(toQt(text));
}

void MainWindow::setProgress(int position) {
  // The bar keeps what was set (up to 32767) and shows it within 0..100.
  m_progressValue = std::clamp(position, 0, kMaxBarPosition);
  m_progressBar->setValue(std::min(m_progressValue, 100));
}

void MainWindow::setTimerPeriod(Timer timer, int milliseconds) {
  (void)timer;  // the search's progress timer is the window's only one
  if (milliseconds <= 0) {
    m_searchProgressTimer.stop();
  } else if (!m_searchProgressTimer.isActive() || m_searchProgressTimer.interval() != milliseconds) {
    m_searchProgressTimer.start(milliseconds);
  }
}

int MainWindow::timerPeriod(Timer timer) const {
  (void)timer;
  return m_searchProgressTimer.isActive() ? m_searchProgressTimer.interval() : 0;
}

int MainWindow::selectedRow() const {
  const QList<QTableWidgetItem*> items = m_resultList->selectedItems();
  if (items.isEmpty()) return -1;
  int row = items.first()->row();
  for (QTableWidgetItem* i : items) row = std::min(row, i->row());
  return row;
}

std::vector<int> MainWindow::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : m_resultList->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void MainWindow::clearRows() {
  m_resultList->setRowCount(0);
  m_rowHits.clear();
  ++m_rowsGeneration;  // marks asked for the rows before arrive for none
  // The pictures of the hits before are not kept in memory (the cache
  // has them); none is fetched for them any more, and those that could
  // not be had are tried again when wanted.
  m_pictures.clear();
  if (m_thumbnails) {
    m_thumbnails->want({});
    m_thumbnails->forgetFailures();
  }
}

void MainWindow::insertRows(std::size_t at, std::span<const ResultRow> rows) {
  const int first = static_cast<int>(std::min<std::size_t>(at, m_rowHits.size()));
  const int n = static_cast<int>(rows.size());
  const bool atEnd = first == m_resultList->rowCount();
  m_resultList->setUpdatesEnabled(false);
  if (atEnd) {
    m_resultList->setRowCount(first + n);
  } else {
    for (int i = 0; i < n; ++i) m_resultList->insertRow(first);
  }
  m_rowHits.insert(m_rowHits.begin() + first, rows.begin(), rows.end());
  for (int i = 0; i < n; ++i) {
    const ResultRow& r = rows[static_cast<std::size_t>(i)];
    const std::string* cells[] = {nullptr, &r.title, &r.detail, &r.pageAddress, &r.source};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(column == 0 ? QString() : toQt(*cells[column]));
      item->setTextAlignment(column == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
      m_resultList->setItem(first + i, column, item);
    }
  }
  // The rows from the first new one on are numbered anew.
  for (int row = first; row < m_resultList->rowCount(); ++row) {
    if (QTableWidgetItem* item = m_resultList->item(row, 0)) item->setText(QString::number(row + 1));
  }
  m_resultList->setUpdatesEnabled(true);
  askDownloaded(std::vector<ResultRow>(rows.begin(), rows.end()));
  if (std::any_of(rows.begin(), rows.end(), [](const ResultRow& r) { return !r.thumbnail.empty(); })) {
    wantPicturesSoon();
  }
}

void MainWindow::wantPicturesSoon(bool scrolled) {
  // While the list scrolls, the rows flying by want nothing: their pictures
  // are asked once it rests.
  if (scrolled) {
    m_sightTimer.start(kScrollRest);
  } else if (!m_sightTimer.isActive()) {
    m_sightTimer.start(0);
  }
}

std::pair<int, int> MainWindow::rowsInSight() const {
  const int rows = static_cast<int>(std::min<std::size_t>(m_resultList->rowCount(), m_rowHits.size()));
  const int first = rows ? m_resultList->rowAt(0) : -1;
  if (first < 0) return {0, -1};
  const int last = m_resultList->rowAt(m_resultList->viewport()->height() - 1);
  return {first, last < 0 || last >= rows ? rows - 1 : last};
}

void MainWindow::wantPicturesInSight() {
  std::vector<ThumbnailWant> wants;
  showPicturesInSight(&wants);
  if (!m_thumbnails) {
    if (wants.empty()) return;
    // Read and made the size shown on a loader thread; only the pixmap is
    // made here.
    QPointer<MainWindow> self(this);
    const qreal ratio = devicePixelRatioF();
    m_thumbnails = std::make_unique<ThumbnailLoader>(
        m_session->thumbnailOptions(), [self, ratio](const std::string& address, const std::string& png) {
          QImage image;
          if (!png.empty() && image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG")) {
            image = image.scaled(kPictureSize * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            image.setDevicePixelRatio(ratio);
          }
          QMetaObject::invokeMethod(
              qApp, [self, address, image] {
                if (self) self->pictureArrived(address, image);
              },
              Qt::QueuedConnection);
        });
  }
  // Those out of sight now are no longer fetched.
  m_thumbnails->want(std::move(wants));
}

void MainWindow::pictureArrived(const std::string& address, const QImage& image) {
  const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
  m_pictures[address] = picture;
  // Shown a few at a time: each picture shown on its own would be a
  // repaint of the list's rows while they still arrive.
  if (!picture.isNull() && !m_pictureTimer.isActive()) m_pictureTimer.start(kPictureBatch);
}

void MainWindow::showPicturesInSight(std::vector<ThumbnailWant>* wants) {
  const auto [first, last] = rowsInSight();
  for (int row = first; row <= last; ++row) {
    const ResultRow& hit = m_rowHits[static_cast<std::size_t>(row)];
    if (hit.thumbnail.empty()) continue;
    const auto it = m_pictures.find(hit.thumbnail);
    if (it == m_pictures.end()) {
      if (wants) wants->push_back({hit.thumbnail, hit.site});
      continue;
    }
    QTableWidgetItem* title = m_resultList->item(row, 1);
    // A pixmap of the size shown, not an icon: the list takes its size as
    // it is, where an icon's is looked up at every paint (which slowed the
    // list's repaints while rows arrived).
    if (!it->second.isNull() && title && title->data(Qt::DecorationRole).isNull()) {
      title->setData(Qt::DecorationRole, it->second);
    }
  }
}

void MainWindow::askDownloaded(std::vector<ResultRow> hits) {
  // The history is asked off the window thread (another process may own
  // the list and answer it); the marks go on the rows of the same search
  // when the answer comes.
  const std::uint64_t generation = m_rowsGeneration;
  QPointer<MainWindow> self(this);
  Session* session = m_session;
  m_marks.spawn([self, session, generation, hits = std::move(hits)](std::stop_token) mutable {
    const std::vector<std::string> files = session->downloadedFiles(hits);
    std::vector<std::pair<std::string, std::string>> marks;
    for (std::size_t i = 0; i < hits.size(); ++i)
      if (!files[i].empty()) marks.emplace_back(hits[i].pageAddress, files[i]);
    if (marks.empty()) return;
    // Handed to the window thread through the application, which outlives
    // the window; the window is looked for there.
    QMetaObject::invokeMethod(
        qApp, [self = std::move(self), generation, marks = std::move(marks)] {
          if (self) self->markDownloaded(generation, marks);
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::markDownloaded(std::uint64_t generation, const std::vector<std::pair<std::string, std::string>>& marks) {
  if (generation != m_rowsGeneration) return;
  static const QIcon mark = style()->standardIcon(QStyle::SP_DialogApplyButton);
  for (std::size_t row = 0; row < m_rowHits.size(); ++row) {
    const auto it = std::find_if(marks.begin(), marks.end(),
                                 [&](const auto& m) { return m.first == m_rowHits[row].pageAddress; });
    QTableWidgetItem* title = m_resultList->item(static_cast<int>(row), 1);
    QTableWidgetItem* number = m_resultList->item(static_cast<int>(row), 0);
    if (it == marks.end() || !title || !number) continue;
    const QString saved = QString::fromUtf8("已下载：") + toQt(it->second);
    // The mark in the number's cell: the title's start holds the hit's picture.
    number->setIcon(mark);
    number->setToolTip(saved);
    title->setToolTip(saved);
    title->setData(Qt::AccessibleDescriptionRole, saved);
    title->setData(kDownloadedRole, toQt(it->second));
  }
}

void MainWindow::setColumnTitle(int column, const std::string& title) {
  if (QTableWidgetItem* item = m_resultList->horizontalHeaderItem(column)) item->setText(toQt(title));
  nameResultList();
}

void MainWindow::nameResultList() {
  // What the list holds, by the titles of its columns after the number.
  QStringList titles;
  for (int c = 1; c < m_resultList->columnCount(); ++c) {
    const QTableWidgetItem* item = m_resultList->horizontalHeaderItem(c);
    if (item && !m_resultList->isColumnHidden(c)) titles << item->text();
  }
  m_resultList->setAccessibleName(QString::fromUtf8("搜索结果：") + titles.join(QChar(u'、')));
}

void MainWindow::showLoading() {
  if (!m_loading) m_loading = new LoadingWindow();
  m_loading->setNote({});
  m_loading->showCentred();
}

void MainWindow::downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                               const std::string& why) {
  m_notifier->downloadEnded(toQt(fileName), QString::fromStdString(path), finished, toQt(why));
}

namespace {

// A message box of the program's: application-modal as the system's boxes
// are, shown at once, deleted when closed.
QMessageBox* programBox(const std::string& text, const std::string& title, BoxIcon icon,
                        QMessageBox::StandardButtons buttons) {
  auto* box = new QMessageBox(icon == BoxIcon::question ? QMessageBox::Question : QMessageBox::Information,
                              toQt(title), toQt(text), buttons);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->setFont(uiFont(12));
  // Paths and addresses in a message can be selected and copied.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return box;
}

}  // namespace

void MainWindow::showMessage(const std::string& text, const std::string& title, BoxIcon icon) {
  programBox(text, title, icon, QMessageBox::Ok)->show();
}

void MainWindow::ask(const std::string& text, const std::string& title, std::function<void(bool)> answered) {
  QMessageBox* box = programBox(text, title, BoxIcon::question, QMessageBox::Yes | QMessageBox::No);
  connect(box, &QMessageBox::finished, this,
          [answered = std::move(answered)](int result) { answered(result == QMessageBox::Yes); });
  box->show();
}

}  // namespace zumelo
