// Desktop notifications against a recording notification service on a
// private session bus of the test's own (dbus-daemon).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QVariantMap>

#include "gui_support.h"
#include "platform/opener.h"
#include "text/codepage.h"
#include "ui/desktop_notifier.h"
#include "ui/file_manager.h"

namespace zumelo {
namespace {
using test::pumpUntil;

// What a desktop's notification service gets: each Notify call.
class RecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString icon, summary, body;
    QStringList actions;
  };
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString&, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    calls.push_back({icon, summary, body, actions});
    return static_cast<uint>(calls.size());
  }
};

// A file manager that offers to show files: each ShowItems call.
class RecordingFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  std::vector<QStringList> shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon here";
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    setOpener([this](const std::string& target) { opened.push_back(target); });
  }
  void TearDown() override {
    setOpener(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    daemon.kill();
    daemon.waitForFinished(5000);
  }
  // The notification service, on the bus as "service".
  QDBusConnection serve(RecordingNotifications& recorder) {
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
    EXPECT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                       QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    return service;
  }
  // The user clicks `action` of notification `id`.
  static void click(QDBusConnection& service, uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << action;
    service.send(signal);
  }
  QProcess daemon;
  QString address;
  std::vector<std::string> opened;
};

TEST_F(NotifierTest, EndedDownloadsAreToldAndItsActionsOpenTheFileOrFolder) {
  QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
  ASSERT_TRUE(client.isConnected());
  DesktopNotifier notifier(client);
  notifier.setBatchWindow(std::chrono::milliseconds(0));
  // No service on the bus yet: nothing happens, nothing breaks.
  notifier.downloadEnded(QStringLiteral("a.mp4"), QStringLiteral("/tmp/a.mp4"), true);
  notifier.flush();
  ASSERT_TRUE(pumpUntil([&] { return notifier.pendingCalls() == 0; }, 5000));

  RecordingNotifications recorder;
  QDBusConnection service = serve(recorder);
  // One finished (told once its batch time is over), one failed with its cause.
  notifier.downloadEnded(QString::fromUtf8("晴天.mp4"), QString::fromUtf8("/home/u/视频/晴天.mp4"), true);
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls.size() == 1; }, 5000));
  notifier.downloadEnded(QStringLiteral("b.mp4"), QString(), false, QString::fromUtf8("服务器拒绝给出文件，HTTP 404"));
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls.size() == 2; }, 5000));
  EXPECT_EQ(recorder.calls[0].icon, "zumelo");  // the program's icon, by its name
  EXPECT_EQ(recorder.calls[0].summary, QString::fromUtf8("下载完成"));
  EXPECT_EQ(recorder.calls[0].body, QString::fromUtf8("晴天.mp4"));
  EXPECT_EQ(recorder.calls[0].actions,
            (QStringList{QStringLiteral("default"), QString(), QStringLiteral("open"), QString::fromUtf8("打开"),
                         QStringLiteral("open-folder"), QString::fromUtf8("打开所在文件夹")}));
  EXPECT_EQ(recorder.calls[1].icon, "zumelo");
  EXPECT_EQ(recorder.calls[1].summary, QString::fromUtf8("下载失败"));
  EXPECT_EQ(recorder.calls[1].body, QString::fromUtf8("b.mp4\n服务器拒绝给出文件，HTTP 404"));
  EXPECT_TRUE(recorder.calls[1].actions.isEmpty());

  // Its actions, once its id has come back: 打开 opens the file; a click on
  // the notification and 打开所在文件夹 open its folder (no file manager on
  // this bus shows files selected).
  ASSERT_TRUE(pumpUntil([&] { return notifier.pendingCalls() == 0; }, 5000));
  for (const char* action : {"open", "default", "open-folder"}) click(service, 1, QString::fromUtf8(action));
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 3; }, 5000));
  EXPECT_EQ(opened, (std::vector<std::string>{"/home/u/视频/晴天.mp4", "/home/u/视频/", "/home/u/视频/"}));
}

TEST_F(NotifierTest, ABatchIsOneNotificationAndAClickShowsItsFilesInTheFileManager) {
  QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
  RecordingNotifications recorder;
  QDBusConnection service = serve(recorder);
  RecordingFileManager fileManager;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  DesktopNotifier notifier(client);
  // Four that finish within the batch's time (held open here until flushed):
  // one notification with their count and folder.
  notifier.setBatchWindow(std::chrono::hours(1));
  for (int i = 1; i <= 4; ++i) {
    notifier.downloadEnded(QString::number(i) + ".mp4", QString::fromUtf8("/home/u/视频/%1.mp4").arg(i), true);
  }
  notifier.flush();
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls.size() == 1 && notifier.pendingCalls() == 0; }, 5000));
  EXPECT_EQ(recorder.calls[0].summary, QString::fromUtf8("下载完成"));
  EXPECT_EQ(recorder.calls[0].body, QString::fromUtf8("4 个文件已下载到 /home/u/视频"));
  EXPECT_EQ(recorder.calls[0].actions, (QStringList{QStringLiteral("default"), QString(), QStringLiteral("open-folder"),
                                                    QString::fromUtf8("打开所在文件夹")}));
  // Two in different folders: the count alone.
  notifier.downloadEnded(QStringLiteral("x.mp4"), QStringLiteral("/a/x.mp4"), true);
  notifier.downloadEnded(QStringLiteral("y.mp4"), QStringLiteral("/b/y.mp4"), true);
  notifier.flush();
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls.size() == 2; }, 5000));
  EXPECT_EQ(recorder.calls[1].body, QString::fromUtf8("2 个文件已下载完成"));

  // A click on the first: the file manager shows the four, selected; the
  // opener is not needed.
  ASSERT_TRUE(pumpUntil([&] { return notifier.pendingCalls() == 0; }, 5000));
  click(service, 1, QStringLiteral("default"));
  ASSERT_TRUE(pumpUntil([&] { return fileManager.shown.size() == 1; }, 5000));
  EXPECT_EQ(fileManager.shown[0].size(), 4);
  EXPECT_EQ(fileManager.shown[0][0], QStringLiteral("file:///home/u/%E8%A7%86%E9%A2%91/1.mp4"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(NotifierTest, OpenTheFolderSelectsTheFileWhereTheFileManagerOffersIt) {
  // Without a file manager on the bus: the folder, by the opener.
  QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
  showInFileManager({QStringLiteral("/srv/v/a.mp4"), QStringLiteral("/srv/v/b.mp4"), QStringLiteral("/srv/w/c.mp4")},
                    client);
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 2; }, 5000));
  EXPECT_EQ(opened, (std::vector<std::string>{"/srv/v/", "/srv/w/"}));
  // With one: the files, selected, and no folder opened.
  QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
  RecordingFileManager fileManager;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  showInFileManager({QStringLiteral("/srv/v/a b.mp4")}, client);
  ASSERT_TRUE(pumpUntil([&] { return fileManager.shown.size() == 1; }, 5000));
  EXPECT_EQ(fileManager.shown[0], QStringList{QStringLiteral("file:///srv/v/a%20b.mp4")});
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace zumelo

#include "notifier_test.moc"
