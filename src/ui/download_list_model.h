#pragma once
// The downloads of the download list as a table model: one row per
// download, oldest first, with the columns 文件名, 大小, 进度, 速度, 剩余时间,
// 状态. Fed with the queue's reports on the window thread.
#include <QAbstractTableModel>
#include <QHash>
#include <vector>

#include "app/download_record.h"

namespace zumelo {

class DownloadListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { name, size, progress, speed, connections, timeLeft, state, columnCount_ };
  // The share done (0..100, -1 unknown) under this role of the progress column.
  static constexpr int kShareRole = Qt::UserRole + 1;
  // What a column sorts by: numbers for the figures (a size, not "3.01MB"),
  // the state's order for 状态, the id (the order added) to break ties.
  static constexpr int kSortRole = Qt::UserRole + 2;

  explicit DownloadListModel(QObject* parent = nullptr);

  // Every download at once (the list as the queue had it).
  void setAll(std::vector<DownloadRecord> records);
  void changed(const DownloadRecord& record);
  void removed(std::int64_t id);
  // The download of `row`; null for none.
  const DownloadRecord* at(int row) const;
  int rowOf(std::int64_t id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<DownloadRecord> m_rows;
  QHash<qint64, int> m_rowOf;
};

// The state column's words for a download.
QString downloadStateText(const DownloadRecord& record);

}  // namespace zumelo
