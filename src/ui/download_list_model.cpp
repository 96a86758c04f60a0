#include "ui/download_list_model.h"

#include <algorithm>
#include <limits>

#include "app/download_view.h"
#include "app/texts.h"
#include "text/size_text.h"
#include "ui/qt_text.h"

namespace zumelo {

QString downloadStateText(const DownloadRecord& r) {
  switch (r.phase) {
    case JobPhase::waiting:
      return QString::fromUtf8("等待中");
    case JobPhase::running:
      return QString::fromUtf8("下载中");
    case JobPhase::paused:
      return QString::fromUtf8("已暂停");
    case JobPhase::placing:
      return r.opening ? QString::fromUtf8("正在打开") : QString::fromUtf8("正在移动文件");
    case JobPhase::finished:
      return QString::fromUtf8("已完成");
    case JobPhase::failed:
      // The cause in words, on one line.
      return QString::fromUtf8("失败：") + toQt(failureCauseText(r)).simplified();
    case JobPhase::cancelled:
      return QString::fromUtf8("已取消");
  }
  return {};
}

DownloadListModel::DownloadListModel(QObject* parent) : QAbstractTableModel(parent) {}

void DownloadListModel::setAll(std::vector<DownloadRecord> records) {
  beginResetModel();
  m_rows = std::move(records);
  m_rowOf.clear();
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) m_rowOf.insert(m_rows[static_cast<std::size_t>(i)].id, i);
  endResetModel();
}

void DownloadListModel::changed(const DownloadRecord& record) {
  const auto it = m_rowOf.constFind(record.id);
  if (it == m_rowOf.constEnd()) {
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.push_back(record);
    m_rowOf.insert(record.id, row);
    endInsertRows();
    return;
  }
  m_rows[static_cast<std::size_t>(*it)] = record;
  emit dataChanged(index(*it, 0), index(*it, columnCount_ - 1));
}

void DownloadListModel::removed(std::int64_t id) {
  const auto it = m_rowOf.constFind(id);
  if (it == m_rowOf.constEnd()) return;
  const int row = *it;
  beginRemoveRows({}, row, row);
  m_rows.erase(m_rows.begin() + row);
  m_rowOf.remove(id);
  for (int i = row; i < static_cast<int>(m_rows.size()); ++i) m_rowOf[m_rows[static_cast<std::size_t>(i)].id] = i;
  endRemoveRows();
}

const DownloadRecord* DownloadListModel::at(int row) const {
  return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(row)] : nullptr;
}

int DownloadListModel::rowOf(std::int64_t id) const { return m_rowOf.value(id, -1); }

int DownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DownloadListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant DownloadListModel::data(const QModelIndex& index, int role) const {
  const DownloadRecord* r = at(index.row());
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
        return key(view.running && r->bytesPerSecond > 0 && r->total > 0
                       ? qlonglong(double(r->total - r->liveBytes) / r->bytesPerSecond)
                       : std::numeric_limits<qlonglong>::max());
      case state:
        return key(static_cast<int>(r->phase));
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole && index.column() == name) return toQt(r->savedPath.empty() ? r->folder + r->fileName : r->savedPath);
  if (role == Qt::ToolTipRole && index.column() == state) return downloadStateText(*r);
  if (role == Qt::TextAlignmentRole && index.column() != name && index.column() != state) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case name:
      return toQt(r->fileName);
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
  static const char* const titles[] = {"文件名", "大小", "进度", "速度", "连接数", "剩余时间", "状态"};
  return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

}  // namespace zumelo
