// GoogleTest main for the accessibility tests: the windows run on a real X
// server (Xvfb) with Qt's AT-SPI bridge on, beside a session bus and an
// accessibility bus of the run's own, all in a scratch home; a reader
// process reads the tree as a screen reader would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "a11y_desktop.h"
#include "ui/app_setup.h"

namespace zumelo::test {
namespace {

// Starts `program` and reads its first line of output (what it prints once
// ready); empty when it does not start or says nothing.
QString startAndReadLine(QProcess& process, const QString& program, const QStringList& arguments) {
  process.start(program, arguments);
  if (!process.waitForStarted(5000)) return {};
  // Each waits for its line; none needs long, and a minute marks it broken.
  if (!process.canReadLine() && !process.waitForReadyRead(60000)) return {};
  return QString::fromUtf8(process.readLine()).trimmed();
}

}  // namespace

A11yDesktop& A11yDesktop::instance() {
  static A11yDesktop desktop;
  return desktop;
}

bool A11yDesktop::start() {
  if (!home_.isValid()) return fail("no scratch folder");
  // Everything the desktop's services write goes into the scratch home.
  const QString runtime = home_.path() + "/runtime";
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
  qputenv("XDG_CACHE_HOME", (home_.path() + "/cache").toUtf8());
  qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());

  const QString display = startAndReadLine(
      xvfb_, QStringLiteral("Xvfb"),
      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
       QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (display.isEmpty()) return fail("no Xvfb");
  qputenv("DISPLAY", (":" + display).toUtf8());

  const QString bus = startAndReadLine(
      sessionBus_, QStringLiteral("dbus-daemon"),
      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  if (bus.isEmpty()) return fail("no dbus-daemon");
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.toUtf8());

  // The accessibility bus and its registry, as a desktop session starts them.
  launcher_.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
  if (!launcher_.waitForStarted(5000)) return fail("no at-spi-bus-launcher (at-spi2-core)");
  // Ready once it answers for its bus on the session bus.
  for (int tries = 0; tries < 100; ++tries) {
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                            QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                            QStringLiteral("org.a11y.Bus.GetAddress")});
    if (ask.waitForFinished(5000) && ask.exitCode() == 0) {
      ready_ = true;
      break;
    }
    QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("0.1")});
  }
  if (!ready_) return fail("the accessibility bus did not come up");
  // Qt's bridge speaks AT-SPI whether or not a reader runs.
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}

void A11yDesktop::stop() {
  for (QProcess* p : {&launcher_, &sessionBus_, &xvfb_}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(5000)) p->kill();
    p->waitForFinished(5000);
  }
}

bool A11yDesktop::fail(const char* why) {
  why_ = QString::fromUtf8(why);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return false;
}

}  // namespace zumelo::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zumelo::test::A11yDesktop& desktop = zumelo::test::A11yDesktop::instance();
  if (!desktop.start()) std::fprintf(stderr, "accessibility tests skipped: %s\n", qPrintable(desktop.whyNot()));
  int status = 0;
  {
    QApplication app(argc, argv);
    zumelo::installChineseTranslations(app);
    status = RUN_ALL_TESTS();
  }
  desktop.stop();
  return status;
}
