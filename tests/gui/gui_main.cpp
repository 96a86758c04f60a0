// GoogleTest main for the window tests: one QApplication on the offscreen
// platform for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/app_setup.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zumelo::installChineseTranslations(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
