// The windows as a screen reader reads them: every control's name through
// AT-SPI (read by another process on the accessibility bus), and the
// status pane's changes announced as name changes.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <algorithm>

#include "a11y_desktop.h"
#include "fake_sites_env.h"
#include "gui_support.h"
#include "temp_home.h"
#include "ui/app_setup.h"
#include "ui/download_list_window.h"
#include "ui/download_window.h"
#include "ui/main_window.h"

namespace zumelo {
namespace {
using test::A11yObject;
using test::pumpUntil;

class AccessibilityTest : public test::FakeSitesTest {
 protected:
  void SetUp() override {
    if (!test::A11yDesktop::instance().ready()) {
      GTEST_SKIP() << "no desktop to read: " << qPrintable(test::A11yDesktop::instance().whyNot());
    }
    FakeSitesTest::SetUp();
    ASSERT_TRUE(home.valid());
    window = startWindowProgram(test::testSessionOptions());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    if (!window) return;
    pumpUntil([&] { return window->searchButton()->isEnabled(); }, 10000);
    window.reset();
    FakeSitesTest::TearDown();
  }

  void searchFor(const QString& keyword) {
    window->keywordBox()->setText(keyword);
    QTest::mouseClick(window->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return window->searchButton()->isEnabled() && window->resultList()->rowCount() > 0; }));
  }

  test::TempHome home;
  WindowProgram window;
};

// The objects of `role` in the tree, by name.
QStringList namesOf(const std::vector<A11yObject>& tree, const QString& role) {
  QStringList names;
  for (const A11yObject& o : tree) {
    if (o.role == role) names << o.name;
  }
  return names;
}

TEST_F(AccessibilityTest, EveryControlHasTheNameASightedUserReadsBesideIt) {
  sites->setYinyuetaiHits("k", {{"Song", "Singer", "61"}});
  sites->setFile("61.mp4", 50001);
  searchFor(QStringLiteral("k"));
  // The download window and the list, open beside the main window.
  window->resultList()->selectRow(0);
  window->resultMenu()->actions()[1]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  window->showDownloadList(false);
  ASSERT_TRUE(window->downloadList() && QTest::qWaitForWindowExposed(window->downloadList()));

  const std::vector<A11yObject> tree = test::readA11yTree();
  ASSERT_FALSE(tree.empty()) << "the reader read nothing";
  QString dump;
  for (const A11yObject& o : tree) {
    dump += QString(o.depth * 2, ' ') + o.role + " [" + o.name + "] " + o.description + "\n";
  }
  SCOPED_TRACE(dump.toStdString());

  // The fields by their labels (the keyword box by its placeholder's words).
  const QStringList texts = namesOf(tree, QStringLiteral("text"));
  for (const char* name : {"歌曲名 / 歌手名", "网址", "文件名", "下载到"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(name))) << name;
  }
  // The tables by what their column titles say they hold.
  const QStringList tables = namesOf(tree, QStringLiteral("table"));
  EXPECT_TRUE(tables.contains(QString::fromUtf8("搜索结果：歌曲、歌手"))) << tables.join('|').toStdString();
  EXPECT_TRUE(tables.contains(QString::fromUtf8("下载列表"))) << tables.join('|').toStdString();
  // The bar by what it shows, and the status pane by its text.
  EXPECT_EQ(namesOf(tree, QStringLiteral("progress bar")), QStringList{QString::fromUtf8("下载进度")});
  EXPECT_TRUE(namesOf(tree, QStringLiteral("label")).contains(window->statusPane()->text()));
  // Buttons by their text: the main window's, the download window's, the list's.
  const QStringList buttons = namesOf(tree, QStringLiteral("push button"));
  for (const char* name : {"搜索", "迅雷下载", "下载并打开", "下载", "取消", "浏览...", "桌面", "打开文件", "暂停", "从列表中删除"}) {
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(name))) << name;
  }
  const QStringList radios = namesOf(tree, QStringLiteral("radio button"));
  EXPECT_TRUE(radios.contains(QString::fromUtf8("音悅台")) && radios.contains(QString::fromUtf8("爱奇艺")));
  // And nothing a user can reach is left without a name.
  for (const A11yObject& o : tree) {
    for (const char* role : {"text", "table", "push button", "radio button", "progress bar", "check box", "combo box",
                             "spin button", "status bar"}) {
      if (o.role == QString::fromUtf8(role)) {
        EXPECT_FALSE(o.name.isEmpty()) << role << " without a name";
      }
    }
  }
}

// A hit served as a stream: the download window's 清晰度 is read as a
// choice labelled by its label (on this desktop a choice's name is what it
// shows), each quality an item of it, best first.
TEST_F(AccessibilityTest, AStreamsQualitiesAreAChoiceReadByItsLabel) {
  QTemporaryDir streams;
  ASSERT_TRUE(QDir(streams.path()).mkpath(QStringLiteral("62")));
  QFile master(streams.filePath(QStringLiteral("62/master.m3u8")));
  ASSERT_TRUE(master.open(QIODevice::WriteOnly));
  master.write("#EXTM3U\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=320x180\nlow.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360\nhigh.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\nsound.m3u8\n");
  master.close();
  sites->useSampleStreams(streams.path().toStdString(), {{"62", "62/master.m3u8"}});
  sites->setYinyuetaiHits("s", {{"Stream", "Singer", "62"}});
  searchFor(QStringLiteral("s"));
  window->resultList()->selectRow(0);
  window->resultMenu()->actions()[1]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  ASSERT_NE(window->downloadWindow()->qualityBox(), nullptr);

  const std::vector<A11yObject> tree = test::readA11yTree();
  QString dump;
  for (const A11yObject& o : tree)
    dump += QString(o.depth * 2, ' ') + o.role + " [" + o.name + "] by [" + o.labelledBy + "]\n";
  SCOPED_TRACE(dump.toStdString());
  const auto box = std::find_if(tree.begin(), tree.end(), [](const A11yObject& o) {
    return o.role == QStringLiteral("combo box") && o.labelledBy == QString::fromUtf8("清晰度：");
  });
  ASSERT_NE(box, tree.end()) << "no choice labelled 清晰度";
  EXPECT_EQ(box->name, QString::fromUtf8("640×360  900 kb/s"));  // the best, chosen
  QStringList items;
  for (auto o = box + 1; o != tree.end() && o->depth > box->depth; ++o) {
    if (o->role == QStringLiteral("list item")) items << o->name;
  }
  EXPECT_EQ(items, (QStringList{QString::fromUtf8("640×360  900 kb/s"), QString::fromUtf8("320×180  300 kb/s"),
                                QString::fromUtf8("仅音频  64 kb/s")}));
}

TEST_F(AccessibilityTest, TitlesOfAnyCharacterAreReadWhole) {
  // A keyword and titles with characters the Chinese code page lacks.
  const QString title = QString::fromUtf8("Ace 😀 아이유 ñ");
  const QString singer = QString::fromUtf8("Lemmy 🎸");
  sites->setYinyuetaiHits("Motörhead", {{title.toStdString(), singer.toStdString(), "63"}});
  searchFor(QString::fromUtf8("Motörhead"));
  // The desktop's reader leaves a table's cells out, so they are read from
  // the table's own accessible interface, which the bridge serves it from.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window->resultList());
  ASSERT_NE(table, nullptr);
  QStringList cells;
  for (int i = 0; i < table->childCount(); ++i) cells << table->child(i)->text(QAccessible::Name);
  EXPECT_TRUE(cells.contains(title)) << cells.join('|').toStdString();
  EXPECT_TRUE(cells.contains(singer)) << cells.join('|').toStdString();
}

TEST_F(AccessibilityTest, TheStatusPaneIsAnnouncedWhenItChanges) {
  // A reader that listens for name changes, as one that announces them.
  QProcess reader;
  reader.start(QString::fromUtf8(test::paths::atspiReader), {QStringLiteral("watch")});
  ASSERT_TRUE(reader.waitForStarted(5000));
  ASSERT_TRUE(pumpUntil([&] { return reader.canReadLine(); }, 30000));
  ASSERT_EQ(reader.readLine().trimmed(), "ready");
  // Qt's bridge learns of the listener from the registry, at its own pace
  // (on a busy machine after a search has begun): searches go on until a
  // search's first status text and its last have been heard.
  sites->setYinyuetaiHits("k", {{"Song", "Singer", "62"}});
  const QString searching = QString::fromUtf8("name\t状态：正在搜索");
  QString heard;
  bool announced = false;
  for (int search = 0; search < 20 && !(announced && heard.contains(searching)); ++search) {
    window->keywordBox()->setText(QStringLiteral("k"));
    QTest::mouseClick(window->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return window->searchButton()->isEnabled() && window->resultList()->rowCount() > 0; }));
    const QString said = QStringLiteral("name\t") + window->statusPane()->text();
    pumpUntil([&] {
      heard += QString::fromUtf8(reader.readAll());
      return heard.contains(said);
    }, 1000);
    announced = heard.contains(said);
  }
  EXPECT_TRUE(announced) << heard.toStdString();
  // A search's first status text was announced too.
  EXPECT_TRUE(heard.contains(searching)) << heard.toStdString();
  reader.kill();
  reader.waitForFinished(5000);
}

}  // namespace
}  // namespace zumelo
