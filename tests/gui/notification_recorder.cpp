// A desktop's notification service that records instead of showing:
//   zumelo_notification_recorder FILE
// Owns org.freedesktop.Notifications on the session bus and appends one
// line per Notify call to FILE: summary, body and the action keys, joined
// by tabs. Prints "ready" once it owns the name; ends with its bus, or after
// ten minutes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>

class Recorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit Recorder(QString path) : m_path(std::move(path)) {}

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    QStringList keys;
    for (int i = 0; i + 1 < actions.size(); i += 2) keys << actions[i];
    QFile out(m_path);
    if (out.open(QIODevice::Append)) {
      out.write((summary + "\t" + QString(body).replace('\n', ' ') + "\t" + keys.join(',') + "\n").toUtf8());
    }
    return ++m_id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 private:
  QString m_path;
  uint m_id = 0;
};

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  Recorder recorder(QString::fromLocal8Bit(argv[1]));
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder, QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notification recorder: no session bus, or the name is taken\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(10 * 60 * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}

#include "notification_recorder.moc"
