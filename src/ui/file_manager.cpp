#include "ui/file_manager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

#include "platform/opener.h"
#include "ui/qt_text.h"

namespace zumelo {
namespace {

void openFolders(const QStringList& files) {
  QStringList folders;
  for (const QString& file : files) {
    // With its separator, as the program writes a folder.
    const QString folder = QFileInfo(file).absolutePath() + QLatin1Char('/');
    if (folders.contains(folder)) continue;
    folders << folder;
    openWithDefaultHandler(fromQt(folder));
  }
}

}  // namespace

void showInFileManager(const QStringList& files, QDBusConnection bus) {
  if (files.isEmpty()) return;
  if (!bus.isConnected()) {
    openFolders(files);
    return;
  }
  QStringList uris;
  for (const QString& file : files) uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                     QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  // A file manager is started by the bus where it can be (activation);
  // without one the call fails at once, and the folder is opened instead.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, files] {
    if (watcher->isError()) openFolders(files);
    watcher->deleteLater();
  });
}

}  // namespace zumelo
