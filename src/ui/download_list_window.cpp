#include "ui/download_list_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "core/window/download_view.h"
#include "core/session/session.h"
#include "core/words/texts.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "text/codepage.h"
#include "ui/download_list_model.h"
#include "ui/file_manager.h"
#include "ui/placement.h"
#include "ui/dropped_links.h"
#include "ui/qt_text.h"
#include "ui/ui_font.h"

namespace zumelo {
namespace {

// The progress column as a bar with its figure.
class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(2, 3, -2, -3);
    bar.minimum = 0;
    bar.maximum = 100;
    const int share = index.data(DownloadListModel::kShareRole).toInt();
    bar.progress = share < 0 ? 0 : share;
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = option.state | QStyle::State_Horizontal;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, item.widget);
  }
};

// Sorts by the model's sort keys: [value, id], a text compared as the
// locale orders words; keeps the rows whose name or address holds the
// filter's text (any case).
class SortedDownloads : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setFilterText(const QString& text) {
    m_filter = text.trimmed();
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // (No filter: no row is read, so a long history stays unread.)
    if (m_filter.isEmpty()) return true;
    const QString text = sourceModel()->index(row, 0, parent).data(DownloadListModel::kFilterRole).toString();
    return text.contains(m_filter, Qt::CaseInsensitive);
  }
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const QVariantList a = left.data(DownloadListModel::kSortRole).toList();
    const QVariantList b = right.data(DownloadListModel::kSortRole).toList();
    if (a.size() != 2 || b.size() != 2) return left.row() < right.row();
    if (a[0].typeId() == QMetaType::QString) {
      const int order = QString::localeAwareCompare(a[0].toString(), b[0].toString());
      if (order != 0) return order < 0;
    } else if (a[0].toLongLong() != b[0].toLongLong()) {
      return a[0].toLongLong() < b[0].toLongLong();
    }
    return a[1].toLongLong() < b[1].toLongLong();
  }

 private:
  QString m_filter;
};

struct ActionInfo {
  DownloadListWindow::Action action;
  const char* text;
  const char* objectName;
  bool button;  // a button below the list too, else only in the menu
};
constexpr ActionInfo kActions[] = {
    {DownloadListWindow::Action::pauseOrResume, "暂停", "pauseItem", true},
    {DownloadListWindow::Action::cancel, "取消", "cancelItem", true},
    {DownloadListWindow::Action::openFile, "打开文件", "openFileItem", true},
    {DownloadListWindow::Action::openFolder, "打开所在文件夹", "openFolderItem", true},
    {DownloadListWindow::Action::restart, "重新下载", "restartItem", true},
    {DownloadListWindow::Action::remove, "从列表中删除", "removeItem", true},
    {DownloadListWindow::Action::removeWithFile, "从列表中删除并删除文件", "removeWithFileItem", false},
    {DownloadListWindow::Action::copyAddress, "复制网址", "copyAddressItem", false},
};

// Where the list window's size and place are kept.
const QString kGeometryKey = QStringLiteral("downloadList/geometry");

bool pausable(const DownloadRecord& r) { return actionSuits(ListAction::pause, r); }
bool resumable(const DownloadRecord& r) { return actionSuits(ListAction::resume, r); }
bool fileThere(const DownloadRecord& r) { return r.phase == JobPhase::finished && fileExists(r.savedPath); }

// The folder a download's file is in (or goes to).
std::string folderOf(const DownloadRecord& r) {
  if (r.phase == JobPhase::finished && !r.savedPath.empty()) {
    return r.savedPath.substr(0, r.savedPath.rfind(kPathSeparator) + 1);
  }
  return r.folder;
}

}  // namespace

DownloadListWindow::DownloadListWindow(DownloadListModel* model, Session& session,
                                       bool historyKept, QWidget* mainWindow)
    : QWidget(mainWindow), m_model(model), m_session(session), m_mainWindow(mainWindow) {
  setWindowTitle(QString::fromUtf8("下载列表"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setFont(uiFont(12));
  resize(680, 300);
  setAcceptDrops(true);

  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("downloadTable"));
  m_table->setAccessibleName(QString::fromUtf8("下载列表"));
  m_sorted = new SortedDownloads(this);
  m_sorted->setSourceModel(m_model);
  m_table->setModel(m_sorted);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setTabKeyNavigation(false);
  m_table->setWordWrap(false);
  m_table->setContextMenuPolicy(Qt::CustomContextMenu);
  m_table->verticalHeader()->hide();
  // Fixed row heights: a long history opens without measuring every row.
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(22);
  m_table->setItemDelegateForColumn(DownloadListModel::progress, new ProgressDelegate(m_table));
  QHeaderView* header = m_table->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(true);
  const int widths[] = {180, 65, 100, 75, 50, 65, 90};
  for (int c = 0; c < DownloadListModel::columnCount_; ++c) m_table->setColumnWidth(c, widths[c]);
  // In the order added until a column's title is clicked.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
  m_table->setSortingEnabled(true);

  m_menu = new QMenu(this);
  auto* buttons = new QHBoxLayout;
  for (const ActionInfo& info : kActions) {
    QAction* a = m_menu->addAction(QString::fromUtf8(info.text));
    a->setObjectName(QString::fromLatin1(info.objectName));
    connect(a, &QAction::triggered, this, [this, action = info.action] { act(action); });
    m_actions.push_back(a);
    if (!info.button) {
      m_buttons.push_back(nullptr);
      continue;
    }
    auto* b = new QPushButton(QString::fromUtf8(info.text), this);
    b->setObjectName(QString::fromLatin1(info.objectName).replace(QStringLiteral("Item"), QStringLiteral("Button")));
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &QPushButton::clicked, this, [this, action = info.action] { act(action); });
    buttons->addWidget(b);
    m_buttons.push_back(b);
  }
  buttons->addStretch();

  // The filter: Ctrl+F, as in other lists; Escape in it clears it.
  m_filter = new QLineEdit(this);
  m_filter->setObjectName(QStringLiteral("downloadFilter"));
  m_filter->setAccessibleName(QString::fromUtf8("筛选"));
  m_filter->setPlaceholderText(QString::fromUtf8("筛选：文件名或网址（Ctrl+F）"));
  connect(m_filter, &QLineEdit::textChanged, this,
          [this](const QString& text) { static_cast<SortedDownloads*>(m_sorted)->setFilterText(text); });
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    m_filter->setFocus(Qt::ShortcutFocusReason);
    m_filter->selectAll();
  });
  m_filter->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(m_filter);
  layout->addWidget(m_table);
  if (!historyKept) {
    auto* note = new QLabel(toQt(texts().historyNotKept), this);
    note->setObjectName(QStringLiteral("historyNotKept"));
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  m_historyNote = new QLabel(this);
  m_historyNote->setObjectName(QStringLiteral("historyProblem"));
  m_historyNote->setWordWrap(true);
  m_historyNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_historyNote->hide();
  layout->addWidget(m_historyNote);
  layout->addLayout(buttons);

  m_table->installEventFilter(this);
  connect(m_table, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { popUpMenu(m_table->viewport()->mapToGlobal(at)); });
  connect(m_table, &QTableView::doubleClicked, this, [this] { act(Action::openFile); });
  auto* paste = new QShortcut(QKeySequence::Paste, this);
  connect(paste, &QShortcut::activated, this, [this] { emit newDownloadWanted(); });
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
  // A report may change what suits the selected downloads.
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { updateActions(); });
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { updateActions(); });
  // A download added (from the main window, a pasted address, another
  // process) is selected and scrolled into sight.
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
    const QModelIndex shown = m_sorted->mapFromSource(m_model->index(first, 0));
    if (!shown.isValid()) return;  // the filter leaves it out
    m_table->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
    m_table->scrollTo(shown);
  });
  updateActions();
}

void DownloadListWindow::placeBesideMainWindow() {
  // Beside the main window without covering it: below, right, left or
  // above it, the first place where the list fits whole; else where it
  // fits made a little smaller; else below it, over what is there.
  QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  if (!m_mainWindow) {
    QRect centred(QPoint(0, 0), size() + frameExtra(*this, nullptr));
    centred.moveCenter(area.center());
    move(centred.topLeft());
    return;
  }
  const QRect main = m_mainWindow->frameGeometry();
  const QSize frame = frameExtra(*this, m_mainWindow);  // what the window manager adds
  const QSize wanted(680, 300);
  // Never smaller than its rows, buttons and filter let it be.
  const QSize least = QSize(440, 170).expandedTo(minimumSizeHint());
  constexpr int gap = 8;
  const int below = area.bottom() - main.bottom() - gap;
  const int above = main.top() - area.top() - gap;
  const int right = area.right() - main.right() - gap;
  const int left = main.left() - area.left() - gap;
  const auto x = [&](int w) { return std::clamp(main.left(), area.left(), std::max(area.left(), area.right() - w)); };
  const auto y = [&](int h) { return std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() - h)); };
  struct Place {
    int room;  // along the free side
    bool vertical;
    std::function<QPoint(QSize)> at;
  };
  const Place places[] = {
      {below, true, [&](QSize f) { return QPoint(x(f.width()), main.bottom() + gap); }},
      {right, false, [&](QSize f) { return QPoint(main.right() + gap, y(f.height())); }},
      {left, false, [&](QSize f) { return QPoint(main.left() - gap - f.width(), y(f.height())); }},
      {above, true, [&](QSize f) { return QPoint(x(f.width()), main.top() - gap - f.height()); }},
  };
  for (const bool whole : {true, false}) {
    for (const Place& p : places) {
      QSize f = wanted + frame;
      const int need = p.vertical ? f.height() : f.width();
      const int fewest = (p.vertical ? least.height() : least.width()) + (p.vertical ? frame.height() : frame.width());
      if (p.room < (whole ? need : fewest)) continue;
      if (p.vertical) {
        f.setHeight(std::min(f.height(), p.room));
      } else {
        f.setWidth(std::min(f.width(), p.room));
      }
      resize(f - frame);
      move(p.at(f));
      return;
    }
  }
  // No side has room: below the main window, over it where the screen
  // ends there, and never larger than the screen.
  const QSize f = (wanted + frame).boundedTo(area.size());
  resize((f - frame).expandedTo(minimumSizeHint()));
  move(keptInside(QRect(places[0].at(f), f), area).topLeft());
}

void DownloadListWindow::setHistoryNote(const QString& text) {
  m_historyNote->setText(text);
  m_historyNote->setAccessibleName(text);
  m_historyNote->setVisible(!text.isEmpty());
}

void DownloadListWindow::showList(bool activate) {
  const bool shown = isVisible();
  if (!shown && !m_placed) {
    if (!restoreGeometryKept()) placeBesideMainWindow();
    m_placed = true;
  }
  // Its place was chosen with a frame guessed from the main window's, or
  // kept from a screen that may have been larger; the window manager may
  // give this window another frame (a grip at the bottom of a window that
  // can be resized). Once framed, it is kept inside the screen by its own.
  if (!shown) whenFramed(*this, [this] { fitInsideScreen(); });
  setAttribute(Qt::WA_ShowWithoutActivating, !activate);
  if (isMinimized()) showNormal();
  show();
  if (!shown) fitInsideScreen();  // with the frame guessed so far
  if (activate) {
    raise();
    activateWindow();
  }
}

bool DownloadListWindow::restoreGeometryKept() {
  if (m_geometryFile.isEmpty()) return false;
  const QByteArray kept = QSettings(m_geometryFile, QSettings::IniFormat).value(kGeometryKey).toByteArray();
  return !kept.isEmpty() && restoreGeometry(kept);
}

void DownloadListWindow::fitInsideScreen() {
  // The screen may have become smaller since the size and place were kept;
  // the frame the window manager adds is known once the window is shown.
  const QScreen* screen = m_mainWindow ? m_mainWindow->screen() : this->screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize frame = frameExtra(*this, m_mainWindow);
  resize(size().boundedTo(area.size() - frame).expandedTo(minimumSizeHint()));
  move(keptInside(frameGeometry(), area).topLeft());
}

void DownloadListWindow::hideEvent(QHideEvent* e) {
  // Kept when the window is closed (and when the program ends with it open).
  if (!m_geometryFile.isEmpty() && m_placed) {
    QSettings kept(m_geometryFile, QSettings::IniFormat);
    kept.setValue(kGeometryKey, saveGeometry());
  }
  QWidget::hideEvent(e);
}

void DownloadListWindow::askRemoveWithFiles(const std::vector<DownloadRecord>& rows) {
  // Only those whose file is there; the question names the file, or how many.
  std::vector<std::int64_t> ids;
  QString named;
  for (const DownloadRecord& r : rows) {
    if (!actionSuits(ListAction::remove, r) || !fileThere(r)) continue;
    ids.push_back(r.id);
    named = toQt(r.savedPath);
  }
  if (ids.empty()) return;
  const QString question = ids.size() == 1
                               ? QString::fromUtf8("从列表中删除这个下载，并删除它的文件？\n") + named
                               : QString::fromUtf8("从列表中删除这 %1 个下载，并删除它们的文件？").arg(ids.size());
  auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8("从列表中删除并删除文件"), question,
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("removeWithFileQuestion"));
  box->setDefaultButton(QMessageBox::No);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  connect(box, &QMessageBox::finished, this, [this, ids](int answer) {
    if (answer != QMessageBox::Yes) return;
    for (const std::int64_t id : ids) m_session.remove(id, true);
  });
  box->show();
}

std::vector<DownloadRecord> DownloadListWindow::selected() const {
  std::vector<DownloadRecord> out;
  for (const QModelIndex& i : m_table->selectionModel()->selectedRows()) {
    if (const DownloadRecord* r = m_model->at(m_sorted->mapToSource(i).row())) out.push_back(*r);
  }
  std::sort(out.begin(), out.end(), [](const DownloadRecord& a, const DownloadRecord& b) { return a.id < b.id; });
  return out;
}

bool DownloadListWindow::suits(Action action) const { return suitsOne(selected(), action); }

bool DownloadListWindow::suitsOne(const std::vector<DownloadRecord>& rows, Action action) {
  return std::any_of(rows.begin(), rows.end(), [action](const DownloadRecord& r) {
    switch (action) {
      case Action::pauseOrResume:
        return pausable(r) || resumable(r);
      case Action::cancel:
        return actionSuits(ListAction::cancel, r);
      case Action::openFile:
        return fileThere(r);
      case Action::openFolder:
        return !folderOf(r).empty();
      case Action::restart:
        return actionSuits(ListAction::restart, r);
      case Action::remove:
        return actionSuits(ListAction::remove, r);
      case Action::removeWithFile:
        return actionSuits(ListAction::remove, r) && fileThere(r);
      case Action::copyAddress:
        return !r.address.empty();
    }
    return false;
  });
}

void DownloadListWindow::act(Action action) {
  const std::vector<DownloadRecord> rows = selected();
  if (rows.empty()) return;
  if (action == Action::copyAddress) {
    QStringList addresses;
    for (const DownloadRecord& r : rows) addresses << toQt(r.address);
    QGuiApplication::clipboard()->setText(addresses.join('\n'));
    return;
  }
  if (action == Action::removeWithFile) {
    askRemoveWithFiles(rows);
    return;
  }
  // 暂停 / 继续 follows the first chosen download: all pause, or all go on.
  const bool resume = resumable(rows.front());
  std::vector<std::string> folders;
  QStringList shown;  // files shown in the file manager
  for (const DownloadRecord& r : rows) {
    switch (action) {
      case Action::pauseOrResume:
        if (resume && resumable(r)) m_session.resume(r.id);
        if (!resume && pausable(r)) m_session.pause(r.id);
        break;
      case Action::cancel:
        m_session.cancel(r.id);
        break;
      case Action::openFile:
        if (fileThere(r)) openWithDefaultHandler(r.savedPath);
        break;
      case Action::openFolder: {
        // A saved file is shown selected in its folder; the folder of one
        // that is not there is opened (each folder once).
        if (fileThere(r)) {
          shown << QString::fromStdString(r.savedPath);
          break;
        }
        const std::string folder = folderOf(r);
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
          folders.push_back(folder);
          openWithDefaultHandler(folder);
        }
        break;
      }
      case Action::restart:
        if (actionSuits(ListAction::restart, r)) m_session.restart(r.id);
        break;
      case Action::remove:
        m_session.remove(r.id);
        break;
      case Action::removeWithFile:
      case Action::copyAddress:
        break;  // above, for all rows at once
    }
  }
  showInFileManager(shown);
}

void DownloadListWindow::updateActions() {
  const std::vector<DownloadRecord> rows = selected();
  const QString pauseText =
      !rows.empty() && resumable(rows.front()) ? QString::fromUtf8("继续") : QString::fromUtf8("暂停");
  for (std::size_t i = 0; i < m_actions.size(); ++i) {
    const bool on = suitsOne(rows, kActions[i].action);
    m_actions[i]->setEnabled(on);
    if (m_buttons[i]) m_buttons[i]->setEnabled(on);
  }
  m_actions[0]->setText(pauseText);
  m_buttons[0]->setText(pauseText);
}

void DownloadListWindow::popUpMenu(const QPoint& globalPos) {
  if (selected().empty()) return;
  updateActions();
  m_menu->popup(globalPos);
}

void DownloadListWindow::keyPressEvent(QKeyEvent* e) {
  if (!handleKey(e)) QWidget::keyPressEvent(e);
}

void DownloadListWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (!droppedLinks(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void DownloadListWindow::dropEvent(QDropEvent* e) {
  const QString links = droppedLinks(e->mimeData());
  if (links.isEmpty()) return;
  e->acceptProposedAction();
  emit linksDropped(links);
}

bool DownloadListWindow::eventFilter(QObject* watched, QEvent* e) {
  // Escape in the filter clears it (and goes back to the rows), before it
  // would close the window.
  if (watched == m_filter && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && !m_filter->text().isEmpty()) {
    m_filter->clear();
    m_table->setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  // The table's own keys (Space selects) give way to the list's.
  if (watched == m_table && e->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(e))) return true;
  return QWidget::eventFilter(watched, e);
}

bool DownloadListWindow::handleKey(QKeyEvent* e) {
  const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
  if (plain && e->key() == Qt::Key_Space) {
    act(Action::pauseOrResume);
  } else if (plain && e->key() == Qt::Key_Delete) {
    act(Action::remove);
  } else if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::ShiftModifier) {
    act(Action::removeWithFile);
  } else if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    act(Action::openFile);
  } else if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
    const QModelIndex current = m_table->currentIndex();
    const QRect rect = m_table->visualRect(current);
    popUpMenu(m_table->viewport()->mapToGlobal(current.isValid() ? rect.center() : QPoint(20, 20)));
  } else if (e->key() == Qt::Key_Escape) {
    close();
  } else {
    return false;
  }
  e->accept();
  return true;
}

}  // namespace zumelo
