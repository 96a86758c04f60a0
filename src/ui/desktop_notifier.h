#pragma once
// Desktop notifications for ended downloads, through the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus,
// with the program's icon (by its name in the icon theme). A finished
// download's notification names the file; clicking it (the default action)
// or 打开所在文件夹 shows the file in its folder, 打开 opens it. Downloads that
// finish within a moment of each other are told together, in one
// notification that names their count and folder. A failed download is
// told at once, with its cause. Where no service runs, nothing happens.
//
// Window thread. Calls are asynchronous: the window never waits on the bus.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace zumelo {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  // A download ended: finished at `path` (UTF-8 path of the saved file), or
  // failed (path empty, `why` in words).
  void downloadEnded(const QString& fileName, const QString& path, bool finished, const QString& why = {});
  // How long after a finished download others are gathered into its
  // notification (two seconds unless set).
  void setBatchWindow(std::chrono::milliseconds window);
  // Tells the finished downloads gathered so far, now.
  void flush();
  // Notifications sent whose answer (the service's id, or no service) has
  // not come back yet.
  int pendingCalls() const { return m_pending; }

 private slots:
  void actionInvoked(uint id, const QString& action);
  void closed(uint id, uint reason);

 private:
  void notify(const QString& summary, const QString& body, const QStringList& actions, const QStringList& paths);

  QDBusConnection m_bus;
  QTimer m_batch;
  QStringList m_batchNames, m_batchPaths;  // finished, not told yet
  QHash<uint, QStringList> m_paths;        // notification id -> the files it names
  int m_pending = 0;
};

}  // namespace zumelo
