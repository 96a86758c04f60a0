#include "ui/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

#include "platform/opener.h"
#include "ui/qt_text.h"

namespace zumelo {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kOpen = QStringLiteral("open");
const QString kOpenFolder = QStringLiteral("open-folder");

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

void DesktopNotifier::downloadEnded(const QString& fileName, const QString& path, bool finished, const QString& why) {
  if (!m_bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QStringList actions;
  if (finished) actions = {kOpen, QString::fromUtf8("打开"), kOpenFolder, QString::fromUtf8("打开所在文件夹")};
  const QString summary = QString::fromUtf8(finished ? "下载完成" : "下载失败");
  const QString body = finished ? fileName : (why.isEmpty() ? fileName : fileName + QStringLiteral("\n") + why);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zumelo"));
  call << QStringLiteral("Zumelo") << uint(0) << QStringLiteral("zumelo") << summary << body << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  ++m_pending;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path, finished] {
    --m_pending;
    QDBusPendingReply<uint> reply = *watcher;
    // No service (or a failed call): nothing else changes.
    if (reply.isValid() && finished) m_paths.insert(reply.value(), path);
    watcher->deleteLater();
  });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
  const QString path = m_paths.value(id);
  if (path.isEmpty()) return;  // another program's notification
  if (action == kOpen) {
    openWithDefaultHandler(fromQt(path));
  } else if (action == kOpenFolder) {
    openWithDefaultHandler(fromQt(QFileInfo(path).absolutePath()));
  }
}

void DesktopNotifier::closed(uint id, uint) { m_paths.remove(id); }

}  // namespace zumelo
