#pragma once
// A throw-away home for window tests: Documents, Desktop and the program's
// directory in a temporary folder, installed as the special folders.
#include <QDir>
#include <QTemporaryDir>

#include "platform/folders.h"
#include "ui/qt_text.h"

namespace zumelo::test {

class TempHome {
 public:
  TempHome() {
    for (const char* sub : {"Documents", "Desktop", "program", "save"}) QDir(dir_.path()).mkpath(sub);
    setSpecialFolders({fromQt(path() + "/Documents/"), fromQt(path() + "/Desktop/"), fromQt(path() + "/program/"),
                       fromQt(path() + "/data/"), fromQt(path() + "/Downloads/"), fromQt(path() + "/cache/")});
  }
  bool valid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace zumelo::test
