#pragma once
// Files shown in the desktop's file manager, selected, where it offers
// org.freedesktop.FileManager1.ShowItems on the session bus; otherwise
// their folders opened with the desktop's opener.
#include <QDBusConnection>
#include <QStringList>

namespace zumelo {

// `files`: UTF-8 paths. Asynchronous: the window never waits on the bus; a
// file manager that does not answer, or answers with an error, leaves the
// folders to the opener (each folder once).
void showInFileManager(const QStringList& files, QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace zumelo
