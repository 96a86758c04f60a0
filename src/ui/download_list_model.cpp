/*
 * A table model of downloads in two parts. Rows 0 to m_historyCount-1 are settled history
 * downloads, read through the History callbacks. The rows after them are the list's own records in
 * m_rows, so a list row's model row is m_historyCount plus its m_rows index. Every id in the list
 * part also sits in m_without, so history counts and pages leave it out. History records are
 * cached a page at a time, and sort keys for every history row are read once sorting asks. Any
 * change to the history part's rows clears both caches, because pages and keys were read against
 * the old m_without.
 */
#include "ui/download_list_model.h"

#include <algorithm>
#include <limits>

#include "core/window/download_view.h"
#include "core/words/texts.h"
#include "core/words/wording.h"
#include "text/size_text.h"
#include "text/visible_text.h"
#include "ui/qt_text.h"

namespace zumelo {

QString downloadStateText(const DownloadRecord& r) {
  // A failure's cause on one line.
  return toQt(phaseText(r, Language::chinese)).simplified();
}

DownloadListModel::DownloadListModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

constexpr int kPageRows = 200;   // history rows read at a time
// At most 16 pages (3200 history records) are held; the page read earliest is dropped first,
// whatever was used since.
constexpr std::size_t kPagesKept = 16;

}  // namespace

// Resets everything. Each list id goes into m_without before the history is counted, so the count
// excludes them; without a count callback the history part is empty.
void DownloadListModel::setAll(std::vector<DownloadRecord> records, History history) {
  beginResetModel();
  m_rows = std::move(records);
  m_rowOf.clear();
  m_without.clear();
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
    m_rowOf.insert(m_rows[static_cast<std::size_t>(i)].id, i);
    m_without.push_back(m_rows[static_cast<std::size_t>(i)].id);
  }
  m_history = std::move(history);
  m_historyCount = m_history.count ? static_cast<int>(m_history.count(m_history.upTo, m_without)) : 0;
  m_pages.clear();
  m_pageOrder.clear();
  m_sortKeys.clear();
  endResetModel();
}

// Page number and offset come from the row: row 437 is page 2 (offset 400), index 37. The returned
// pointer lives in m_pages, so a later call that evicts its page invalidates it; a page shorter
// than expected gives null.
const DownloadRecord* DownloadListModel::historyAt(int row) const {
  if (row < 0 || row >= m_historyCount || !m_history.page) return nullptr;
  const int number = row / kPageRows;
  auto it = m_pages.find(number);
  if (it == m_pages.end()) {
    it = m_pages.emplace(number, m_history.page(m_history.upTo, m_without, std::int64_t{number} * kPageRows, kPageRows))
             .first;
    m_pageOrder.push_back(number);
    if (m_pageOrder.size() > kPagesKept) {
      m_pages.erase(m_pageOrder.front());
      m_pageOrder.pop_front();
    }
  }
  const std::size_t index = static_cast<std::size_t>(row % kPageRows);
  return index < it->second.size() ? &it->second[index] : nullptr;
}

// Keys are read in order at offsets 0, 5000, 10000… (12000 rows take three reads), so a key's
// index is its history row; rows the reads did not return give null.
const DownloadListModel::SortKey* DownloadListModel::historyKey(int row) const {
  if (m_sortKeys.empty() && m_historyCount > 0 && m_history.page) {
    // Read once, a large page at a time, only what sorting needs.
    m_sortKeys.reserve(static_cast<std::size_t>(m_historyCount));
    constexpr int kKeysAtATime = 5000;
    for (int from = 0; from < m_historyCount; from += kKeysAtATime) {
      for (const DownloadRecord& r : m_history.page(m_history.upTo, m_without, from, kKeysAtATime)) {
        m_sortKeys.push_back({r.id, r.total, viewOf(r).share, static_cast<int>(r.phase), toQt(r.fileName)});
      }
    }
  }
  return row >= 0 && row < static_cast<int>(m_sortKeys.size()) ? &m_sortKeys[static_cast<std::size_t>(row)] : nullptr;
}

// Relies on history rows being ordered by id. With history ids 3, 5, 9, id 9 gives count(8) = 2,
// so row 2; the record read there is then checked against the id.
int DownloadListModel::historyRowOf(std::int64_t id) const {
  if (!m_history.count || id > m_history.upTo || m_historyCount == 0) return -1;
  if (std::find(m_without.begin(), m_without.end(), id) != m_without.end()) return -1;
  // The rows before it are the settled ones with lower ids.
  const int row = static_cast<int>(m_history.count(id - 1, m_without));
  if (row >= m_historyCount) return -1;
  if (const DownloadRecord* r = historyAt(row); r && r->id == id) return row;
  // Removed from the history already (by the program holding the list):
  // its row is the one the history no longer has.
  return m_history.count(m_history.upTo, m_without) < m_historyCount ? row : -1;
}

// Every later history row moves up one, so cached pages and keys no longer line up and are
// dropped.
void DownloadListModel::dropHistoryRow(int row, std::int64_t id) {
  beginRemoveRows({}, row, row);
  m_without.push_back(id);
  --m_historyCount;
  m_pages.clear();
  m_pageOrder.clear();
  m_sortKeys.clear();
  endRemoveRows();
}

// An id not in the list part is dropped from the history part first. Only then is the insert row
// computed, so it uses the reduced m_historyCount and the record is appended at the end.
void DownloadListModel::changed(const DownloadRecord& record) {
  const auto it = m_rowOf.constFind(record.id);
  if (it == m_rowOf.constEnd()) {
    // One of the history's, acted on: from the history's part to the list's.
    if (const int old = historyRowOf(record.id); old >= 0) dropHistoryRow(old, record.id);
    const int index = static_cast<int>(m_rows.size());
    beginInsertRows({}, m_historyCount + index, m_historyCount + index);
    m_rows.push_back(record);
    m_rowOf.insert(record.id, index);
    m_without.push_back(record.id);
    endInsertRows();
    return;
  }
  m_rows[static_cast<std::size_t>(*it)] = record;
  // The whole row is reported changed, across every column.
  emit dataChanged(index(m_historyCount + *it, 0), index(m_historyCount + *it, columnCount_ - 1));
}

// The id stays in m_without, so the history part keeps leaving it out. m_rowOf holds vector
// indices, so every entry after the erased one is renumbered.
void DownloadListModel::removed(std::int64_t id) {
  const auto it = m_rowOf.constFind(id);
  if (it == m_rowOf.constEnd()) {
    if (const int old = historyRowOf(id); old >= 0) dropHistoryRow(old, id);
    return;
  }
  const int index = *it;
  beginRemoveRows({}, m_historyCount + index, m_historyCount + index);
  m_rows.erase(m_rows.begin() + index);
  m_rowOf.remove(id);
  for (int i = index; i < static_cast<int>(m_rows.size()); ++i) m_rowOf[m_rows[static_cast<std::size_t>(i)].id] = i;
  endRemoveRows();
}

// Negative rows go to historyAt, which gives null for them.
const DownloadRecord* DownloadListModel::at(int row) const {
  if (row < m_historyCount) return historyAt(row);
  const int index = row - m_historyCount;
  return index < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(index)] : nullptr;
}

int DownloadListModel::rowOf(std::int64_t id) const {
  const int index = m_rowOf.value(id, -1);
  return index < 0 ? -1 : m_historyCount + index;
}

int DownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_historyCount + static_cast<int>(m_rows.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// History rows sort from their keys, so sorting never reads whole records. Speed -1, connections 0
// and the largest time left are the values a list row that is not running gives. The id breaks
// ties.
QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
  if (role == kSortRole && index.row() < m_historyCount) {
    // Sorting asks every row: the history's answer from their keys.
    const SortKey* k = historyKey(index.row());
    if (!k) return {};
    const auto key = [k](qlonglong value) { return QVariantList{value, k->id}; };
    switch (index.column()) {
      case name:
        return QVariantList{k->name, k->id};
      case size:
        return key(k->total);
      case progress:
        return key(k->share);
      case speed:
        return key(-1);
      case connections:
        return key(0);
      case timeLeft:
        return key(std::numeric_limits<qlonglong>::max());
      case state:
        return key(k->phase);
      default:
        return {};
    }
  }
  const DownloadRecord* r = at(index.row());
  // Answered before the null check, so a missing row gives an empty QVariant rather than falling
  // through.
  if (role == kFilterRole) {
    return r ? toQt(r->fileName + "\n" + r->address) : QVariant();
  }
  if (!r) return {};
  const DownloadView view = viewOf(*r);
  if (role == kShareRole) return view.share;
  if (role == kSortRole) {
    const auto key = [r](qlonglong value) { return QVariantList{value, qlonglong(r->id)}; };
    switch (index.column()) {
      case name:
        return QVariantList{toQt(r->fileName), qlonglong(r->id)};
      case size:
        return key(r->total);
      case progress:
        return key(view.share);
      case speed:
        return key(view.running ? qlonglong(r->bytesPerSecond) : -1);
      case connections:
        return key(view.running ? r->connections : 0);
      case timeLeft:
        // Seconds left: total 1000, liveBytes 400 at 200 bytes/s gives 3. Unknown speed or size
        // sorts last.
        return key(view.running && r->bytesPerSecond > 0 && r->total > 0
                       ? qlonglong(double(r->total - r->liveBytes) / r->bytesPerSecond)
                       : std::numeric_limits<qlonglong>::max());
      case state:
        return key(static_cast<int>(r->phase));
      default:
        return {};
    }
  }
  // A name or path from outside is shown with its controls and bidirectional
  // overrides visible: "abc\u202Egpj.4pm" must not read as "abcmp4.jpg".
  if (role == Qt::ToolTipRole && index.column() == name) {
    return toQt(visibleText(r->savedPath.empty() ? r->folder + r->fileName : r->savedPath));
  }
  if (role == Qt::ToolTipRole && index.column() == state) return downloadStateText(*r);
  // Figures are right-aligned; the name and state text stay left.
  if (role == Qt::TextAlignmentRole && index.column() != name && index.column() != state) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  // Screen readers get the same text as the display.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case name:
      return toQt(visibleText(r->fileName));
    case size:
      return toQt(view.sizeText);
    case progress:
      return toQt(view.progressText);
    case speed:
      return toQt(view.speed);
    case connections:
      return view.running && r->connections > 0 ? QString::number(r->connections) : QString();
    case timeLeft:
      return toQt(view.timeLeft);
    case state:
      return downloadStateText(*r);
    default:
      return {};
  }
}

QVariant DownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The order must follow the Column enum: seven titles for columnCount_ 7.
  static const char* const titles[] = {"文件名", "大小", "进度", "速度", "连接数", "剩余时间", "状态"};
  return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

}  // namespace zumelo
