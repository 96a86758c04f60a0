#pragma once
// The downloads of the download list as a table model: one row per
// download, oldest first, with the columns 文件名, 大小, 进度, 速度, 剩余时间,
// 状态. Fed with the queue's reports on the window thread.
//
// Two parts: first the history's settled downloads of earlier runs, read a
// page at a time as rows are shown (a long history is never held whole),
// then what the list holds (unsettled downloads and those of this run).
// One of the first that is acted on moves to the second.
#include <QAbstractTableModel>
#include <QHash>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "core/history/download_record.h"

namespace zumelo {

// Where the settled downloads of earlier runs are read: how many there
// are and a page of them, with ids up to `upTo` and leaving out the ids
// the list holds (Session::historyCount and historyPage).
struct ListHistory {
  std::function<std::int64_t(std::int64_t upTo, const std::vector<std::int64_t>& without)> count;
  std::function<std::vector<DownloadRecord>(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                            std::int64_t offset, std::int64_t limit)>
      page;
  std::int64_t upTo = 0;
};

class DownloadListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { name, size, progress, speed, connections, timeLeft, state, columnCount_ };
  // The share done (0..100, -1 unknown) under this role of the progress column.
  static constexpr int kShareRole = Qt::UserRole + 1;
  // What a column sorts by: numbers for the figures (a size, not "3.01MB"),
  // the state's order for 状态, the id (the order added) to break ties.
  static constexpr int kSortRole = Qt::UserRole + 2;
  // What the list's filter looks in: the file's name and the address, one
  // per line.
  static constexpr int kFilterRole = Qt::UserRole + 3;

  using History = ListHistory;

  explicit DownloadListModel(QObject* parent = nullptr);

  // Every download at once: what the list holds, after the history's.
  void setAll(std::vector<DownloadRecord> records, History history = {});
  void changed(const DownloadRecord& record);
  void removed(std::int64_t id);
  // The download of `row`; null for none. Valid until the next call (a
  // row of the history may be read in its place).
  const DownloadRecord* at(int row) const;
  // The row of a download the list holds; -1 for others.
  int rowOf(std::int64_t id) const;
  // Rows of the history's settled downloads, before the list's own.
  int historyRows() const { return m_historyCount; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // How a history row sorts, kept for every history row once a column is
  // sorted (a few dozen bytes a row, not the records).
  struct SortKey {
    qint64 id = 0;
    qint64 total = -1;
    int share = -1;
    int phase = 0;
    QString name;
  };
  const DownloadRecord* historyAt(int row) const;
  const SortKey* historyKey(int row) const;
  // The history row of `id`, -1 when the history part does not show it.
  int historyRowOf(std::int64_t id) const;
  void dropHistoryRow(int row, std::int64_t id);

  std::vector<DownloadRecord> m_rows;  // what the list holds, after the history's rows
  QHash<qint64, int> m_rowOf;          // index in m_rows
  History m_history;
  std::vector<std::int64_t> m_without;  // ids the history part leaves out
  int m_historyCount = 0;
  mutable std::map<int, std::vector<DownloadRecord>> m_pages;  // history pages read, by number
  mutable std::deque<int> m_pageOrder;                         // oldest read first
  mutable std::vector<SortKey> m_sortKeys;                     // empty until sorted
};

// The state column's words for a download.
QString downloadStateText(const DownloadRecord& record);

}  // namespace zumelo
