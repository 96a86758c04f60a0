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

namespace zumelo {
namespace {
using test::pumpUntil;

// What a desktop's notification service gets: each Notify call.
class RecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString summary, body;
    QStringList actions;
  };
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    calls.push_back({summary, body, actions});
    return static_cast<uint>(calls.size());
  }
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) GTEST_SKIP() << "no dbus-daemon here";
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    setOpener([this](const std::string& target) { opened.push_back(gbkToUtf8(target)); });
  }
  void TearDown() override {
    setOpener(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    daemon.kill();
    daemon.waitForFinished(5000);
  }
  QProcess daemon;
  QString address;
  std::vector<std::string> opened;
};

TEST_F(NotifierTest, EndedDownloadsAreToldAndItsActionsOpenTheFileOrFolder) {
  QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
  ASSERT_TRUE(client.isConnected());
  DesktopNotifier notifier(client);
  // No service on the bus yet: nothing happens, nothing breaks.
  notifier.downloadEnded(QStringLiteral("a.mp4"), QStringLiteral("/tmp/a.mp4"), true);
  ASSERT_TRUE(pumpUntil([&] { return notifier.pendingCalls() == 0; }, 5000));

  QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
  RecordingNotifications recorder;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
  notifier.downloadEnded(QString::fromUtf8("晴天.mp4"), QString::fromUtf8("/home/u/视频/晴天.mp4"), true);
  notifier.downloadEnded(QStringLiteral("b.mp4"), QString(), false, QString::fromUtf8("下载失败"));
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls.size() == 2; }, 5000));
  EXPECT_EQ(recorder.calls[0].summary, QString::fromUtf8("下载完成"));
  EXPECT_EQ(recorder.calls[0].body, QString::fromUtf8("晴天.mp4"));
  EXPECT_EQ(recorder.calls[0].actions, (QStringList{QStringLiteral("open"), QString::fromUtf8("打开"),
                                                    QStringLiteral("open-folder"), QString::fromUtf8("打开所在文件夹")}));
  EXPECT_EQ(recorder.calls[1].summary, QString::fromUtf8("下载失败"));
  EXPECT_TRUE(recorder.calls[1].actions.isEmpty());

  // The user clicks the actions of the first notification (id 1), once its
  // id has come back to the notifier.
  ASSERT_TRUE(pumpUntil([&] { return notifier.pendingCalls() == 0; }, 5000));
  for (const char* action : {"open", "open-folder"}) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << uint(1) << QString::fromUtf8(action);
    service.send(signal);
  }
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 2; }, 5000));
  EXPECT_EQ(opened[0], "/home/u/视频/晴天.mp4");
  EXPECT_EQ(opened[1], "/home/u/视频");
}

}  // namespace
}  // namespace zumelo

#include "notifier_test.moc"
