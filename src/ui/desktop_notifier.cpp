/*
 * Sends each notification as an asynchronous Notify call on the bus and counts it in m_pending
 * until its reply arrives. Finished downloads gather in two parallel lists until the single-shot
 * timer calls flush, which sends one notification for them. Failed downloads skip the batch. Each
 * reply's id is mapped to its files, so that ActionInvoked opens a file or shows the files in the
 * file manager, and NotificationClosed drops the mapping.
 */
#include "ui/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

#include "platform/opener.h"
#include "ui/file_manager.h"
#include "ui/qt_text.h"

namespace zumelo {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Action keys go out in Notify and come back in ActionInvoked; by the notification spec, "default"
// is the key for a click on the notification itself.
const QString kDefault = QStringLiteral("default");
const QString kOpen = QStringLiteral("open");
const QString kOpenFolder = QStringLiteral("open-folder");

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
  // The service's signals are received for every notification it shows; actionInvoked ignores ids
  // that are not in m_paths.
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
  // The window is not extended by later downloads. With two seconds, downloads ending at 0 s and
  // 1.5 s share one notification, and one ending at 2.5 s starts a new batch.
  m_batch.setSingleShot(true);
  m_batch.setInterval(std::chrono::seconds(2));
  connect(&m_batch, &QTimer::timeout, this, [this] { flush(); });
}

void DesktopNotifier::setBatchWindow(std::chrono::milliseconds window) { m_batch.setInterval(window); }

void DesktopNotifier::downloadEnded(const QString& fileName, const QString& path, bool finished, const QString& why) {
  if (!m_bus.isConnected()) return;
  // A failure sends no actions and no paths, so nothing is recorded for its id.
  if (!finished) {
    notify(QString::fromUtf8("下载失败"), why.isEmpty() ? fileName : fileName + QStringLiteral("\n") + why, {}, {});
    return;
  }
  // The first of a batch starts its time; those that finish within it join.
  m_batchNames << fileName;
  m_batchPaths << path;
  if (!m_batch.isActive()) m_batch.start();
}

void DesktopNotifier::flush() {
  // Stopping lets a direct call end the batch early, so the timer does not fire again later on
  // lists that are already empty.
  m_batch.stop();
  if (m_batchPaths.isEmpty()) return;
  const QStringList names = std::exchange(m_batchNames, {});
  const QStringList paths = std::exchange(m_batchPaths, {});
  const QString summary = QString::fromUtf8("下载完成");
  if (paths.size() == 1) {
    notify(summary, names.front(),
           {kDefault, QString(), kOpen, QString::fromUtf8("打开"), kOpenFolder, QString::fromUtf8("打开所在文件夹")},
           paths);
    return;
  }
  // Several: their count, and their folder where they share one.
  QString folder = QFileInfo(paths.front()).absolutePath();
  for (const QString& p : paths) {
    if (QFileInfo(p).absolutePath() != folder) folder.clear();
  }
  const QString count = QString::number(paths.size());
  const QString body = folder.isEmpty() ? count + QString::fromUtf8(" 个文件已下载完成")
                                        : count + QString::fromUtf8(" 个文件已下载到 ") + folder;
  notify(summary, body, {kDefault, QString(), kOpenFolder, QString::fromUtf8("打开所在文件夹")}, paths);
}

void DesktopNotifier::notify(const QString& summary, const QString& body, const QStringList& actions,
                             const QStringList& paths) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zumelo"));
  // The icon by its name: the program's, installed in the hicolor theme.
  call << QStringLiteral("Zumelo") << uint(0) << QStringLiteral("zumelo") << summary << body << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  ++m_pending;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, paths] {
    --m_pending;
    QDBusPendingReply<uint> reply = *watcher;
    // No service (or a failed call): nothing else changes.
    if (reply.isValid() && !paths.isEmpty()) m_paths.insert(reply.value(), paths);
    watcher->deleteLater();
  });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
  const QStringList paths = m_paths.value(id);
  if (paths.isEmpty()) return;  // another program's notification
  if (action == kOpen) {
    // "open" is offered only when a single file is named, so opening the first path opens that
    // file.
    openWithDefaultHandler(fromQt(paths.front()));
  } else if (action == kDefault || action == kOpenFolder) {
    showInFileManager(paths, m_bus);
  }
}

// The reason is ignored; removing the entry keeps m_paths from growing with each closed
// notification.
void DesktopNotifier::closed(uint id, uint) { m_paths.remove(id); }

}  // namespace zumelo
