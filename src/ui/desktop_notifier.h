#pragma once
// Desktop notifications for ended downloads, through the freedesktop
// notification service (org.freedesktop.Notifications) on the session bus.
// A notification names the file and offers 打开 and 打开所在文件夹, which go to
// the desktop's opener. Where no service runs, nothing happens.
//
// Window thread. Calls are asynchronous: the window never waits on the bus.
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace zumelo {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  // A download ended: finished at `path` (UTF-8 path of the saved file), or
  // failed (path empty, `why` in words).
  void downloadEnded(const QString& fileName, const QString& path, bool finished, const QString& why = {});
  // Notifications sent whose answer (the service's id, or no service) has
  // not come back yet.
  int pendingCalls() const { return m_pending; }

 private slots:
  void actionInvoked(uint id, const QString& action);
  void closed(uint id, uint reason);

 private:
  QDBusConnection m_bus;
  QHash<uint, QString> m_paths;  // notification id -> the file it names
  int m_pending = 0;
};

}  // namespace zumelo
