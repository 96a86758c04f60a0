#pragma once
// The accessibility tests' desktop: Xvfb, a session bus and the AT-SPI
// accessibility bus, started once for the run in a scratch home; and a
// reader process that reads the windows' accessibility tree from outside.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "gui_support.h"
#include "test_paths.h"

namespace zumelo::test {

class A11yDesktop {
 public:
  static A11yDesktop& instance();
  // Starts it and points this process's environment at it; false (with
  // whyNot) where a piece is missing, the windows then run off-screen.
  bool start();
  void stop();
  bool ready() const { return ready_; }
  QString whyNot() const { return why_; }
  QString home() const { return home_.path(); }

 private:
  bool fail(const char* why);
  QTemporaryDir home_;
  QProcess xvfb_, sessionBus_, launcher_;
  bool ready_ = false;
  QString why_;
};

// One object of the tree as the reader prints it.
struct A11yObject {
  int depth = 0;
  QString role, name, description;
  QString labelledBy;  // the names of the labels a reader reads it by, "|" between
};

// The whole tree, read by the reader process while this process goes on
// answering its questions (its windows are what is read).
inline std::vector<A11yObject> readA11yTree() {
  QProcess reader;
  reader.start(QString::fromUtf8(test::paths::atspiReader), {QStringLiteral("tree")});
  if (!reader.waitForStarted(5000)) return {};
  pumpUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000);
  std::vector<A11yObject> objects;
  for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    if (f.size() < 4) continue;
    objects.push_back({f[0].toInt(), f[1], f[2], f[3], f.size() > 4 ? f[4] : QString()});
  }
  return objects;
}

}  // namespace zumelo::test
