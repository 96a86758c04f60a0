#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QUrl>
#include <QDropEvent>
#include <QMimeData>
#include <QClipboard>
#include <QComboBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/downloads/temp_file.h"
#include "core/words/texts.h"
#include "fake_sites_env.h"
#include "download_run.h"
#include "gate.h"
#include "gbk.h"
#include "process_counts.h"
#include "gui_support.h"
#include "test_paths.h"
#include "xdg_recorder.h"
#include "media_clip.h"
#include "text/size_text.h"
#include "ui/download_list_model.h"
#include "ui/qt_text.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "temp_home.h"
#include "ui/app_setup.h"
#include "ui/download_list_window.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "ui/settings_dialog.h"

namespace zumelo {
namespace {
using test::g;
using test::pumpUntil;
namespace fs = std::filesystem;

class MainWindowTest : public test::FakeSitesTest {
 protected:
  void SetUp() override {
    FakeSitesTest::SetUp();
    ASSERT_TRUE(home.valid());
    ASSERT_TRUE(startWindow());
  }
  // A main window on a new session (the sites as the home's folders hold
  // them now), shown and active, its opener recorded. False when it never
  // became active.
  bool startWindow() {
    window.reset();
    SessionOptions options = test::testSessionOptions();
    options.lookInterval = std::chrono::milliseconds(200);
    window = startWindowProgram(options);
    // The session opens from its jobs' threads: recorded on the window thread.
    setOpener([this](const std::string& target) {
      QMetaObject::invokeMethod(qApp, [this, target] { opened.push_back(target); }, Qt::QueuedConnection);
    });
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  void TearDown() override {
    // Let a search in flight end before the window goes.
    pumpUntil([&] { return window->searchButton()->isEnabled(); }, 10000);
    window.reset();
    setOpener(nullptr);
    FakeSitesTest::TearDown();
  }

  QString status() const { return window->statusPane()->text(); }

  void searchFor(const QString& keyword) {
    window->keywordBox()->setFocus();
    window->keywordBox()->setText(keyword);
    QTest::keyClick(window->keywordBox(), Qt::Key_Return);
    // The ending's status text comes after the button is enabled again.
    ASSERT_TRUE(pumpUntil([&] {
      return window->searchButton()->isEnabled() && !status().startsWith(QString::fromUtf8("状态：正在搜索"));
    }));
  }

  // 下载 on the first row: its download window once up, else null.
  DownloadWindow* downloadFirstRow() {
    window->resultList()->selectRow(0);
    window->resultMenu()->actions()[1]->trigger();
    return pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); })
               ? window->downloadWindow()
               : nullptr;
  }

  test::TempHome home;
  WindowProgram window;
  std::vector<std::string> opened;
};

TEST_F(MainWindowTest, StartsReadyWithItsLayout) {
  EXPECT_EQ(window->windowTitle(), "Zumelo");
  EXPECT_EQ(status(), QString::fromUtf8("状态：准备就绪"));
  ASSERT_NE(window->siteRadio("yinyuetai"), nullptr);
  ASSERT_NE(window->siteRadio("iqiyi"), nullptr);
  EXPECT_TRUE(window->siteRadio("yinyuetai")->isChecked());
  EXPECT_FALSE(window->siteRadio("iqiyi")->isChecked());
  EXPECT_EQ(window->keywordBox()->geometry(), QRect(88, 32, 296, 30));
  EXPECT_EQ(window->resultList()->geometry(), QRect(9, 72, 440, 220));
  EXPECT_EQ(window->progressBar()->width(), 270);
  EXPECT_TRUE(window->resultList()->isColumnHidden(3));
  EXPECT_TRUE(window->resultList()->isColumnHidden(4));
  EXPECT_EQ(window->resultList()->columnWidth(1), 260);
  EXPECT_TRUE(window->resultList()->horizontalHeader()->sectionsMovable());
}

TEST_F(MainWindowTest, TheFirstKeyTypedAtStartReachesTheKeywordBox) {
  // At start the placeholder is in view, and no control takes the keys
  // away: what the user types at once lands in the keyword box, the
  // placeholder gone first, in the typed colour.
  KeywordBox* box = window->keywordBox();
  EXPECT_EQ(box->text(), QString::fromUtf8("请输入：歌曲名 / 歌手名"));
  EXPECT_FALSE(box->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), window.get());
  // Each key goes where the focus is, as the window system sends it.
  for (const char c : std::string("jay")) QTest::keyClick(QApplication::focusWidget(), c);
  EXPECT_TRUE(box->hasFocus());
  EXPECT_EQ(box->text(), "jay");
  EXPECT_EQ(box->textColour(), QColor(0, 136, 255));
  // Enter there searches, as ever.
  sites->setYinyuetaiHits("jay", {{"A", "x", "1"}, {"B", "y", "2"}});
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return window->resultList()->rowCount() == 2 && window->searchButton()->isEnabled(); }));
}

TEST_F(MainWindowTest, PlaceholderFollowsFocus) {
  KeywordBox* box = window->keywordBox();
  const QString placeholder = QString::fromUtf8("请输入：歌曲名 / 歌手名");
  EXPECT_EQ(box->text(), placeholder);
  EXPECT_EQ(box->textColour(), QColor(192, 192, 192));
  box->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return box->hasFocus(); }));
  EXPECT_EQ(box->text(), "");
  EXPECT_EQ(box->textColour(), QColor(0, 136, 255));
  window->searchButton()->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return !box->hasFocus(); }));
  EXPECT_EQ(box->text(), placeholder);
  EXPECT_EQ(box->textColour(), QColor(192, 192, 192));

  // Typing the placeholder itself keeps it blue, and the next focus keeps it.
  box->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return box->hasFocus(); }));
  box->insert(placeholder);  // typed: the text arrives as input does
  window->searchButton()->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return !box->hasFocus(); }));
  box->setFocus();
  ASSERT_TRUE(pumpUntil([&] { return box->hasFocus(); }));
  EXPECT_EQ(box->text(), placeholder);
  EXPECT_EQ(box->textColour(), QColor(0, 136, 255));
}

TEST_F(MainWindowTest, EnterSearchesAndListsTheHits) {
  sites->setYinyuetaiHits("周杰伦", {{"晴天", "周杰伦", "11"}, {"七里香", "周杰伦", "12"}, {"稻香", "周杰伦", "13"}},
                          2);
  searchFor(QString::fromUtf8("周杰伦"));
  ResultList* list = window->resultList();
  ASSERT_EQ(list->rowCount(), 3);
  EXPECT_EQ(list->item(0, 0)->text(), "1");
  EXPECT_EQ(list->item(1, 1)->text(), QString::fromUtf8("七里香"));
  EXPECT_EQ(list->item(2, 3)->text(), "http://v.yinyuetai.com/video/13");
  EXPECT_EQ(list->item(2, 4)->text(), QString::fromUtf8("音悅台"));
  EXPECT_TRUE(pumpUntil([&] { return status() == QString::fromUtf8("状态：搜索完成（共3条结果）"); }));
  EXPECT_EQ(window->progress(), 100);
}

TEST_F(MainWindowTest, EnterSearchesWhileTheButtonIsDisabled) {
  sites->setYinyuetaiHits("a", {{"A", "x", "1"}});
  window->setSearchButtonEnabled(false);
  searchFor("a");
  EXPECT_EQ(window->resultList()->rowCount(), 1);
}

TEST_F(MainWindowTest, IqiyiSearchRenamesColumnTwo) {
  sites->setIqiyiHits("love", {{"Love Story", "03:55", "http://www.iqiyi.com/v_1.html"}});
  auto header = [&] { return window->resultList()->horizontalHeaderItem(2)->text(); };
  EXPECT_EQ(header(), QString::fromUtf8("歌手"));
  ASSERT_NE(window->siteRadio("iqiyi"), nullptr);
  QTest::mouseClick(window->siteRadio("iqiyi"), Qt::LeftButton);
  EXPECT_TRUE(window->siteRadio("iqiyi")->isChecked());
  EXPECT_FALSE(window->siteRadio("yinyuetai")->isChecked());
  EXPECT_EQ(header(), QString::fromUtf8("时长"));
  searchFor("love");
  ASSERT_EQ(window->resultList()->rowCount(), 1);
  EXPECT_EQ(window->resultList()->item(0, 2)->text(), "03:55");
  EXPECT_EQ(window->resultList()->item(0, 4)->text(), QString::fromUtf8("爱奇艺"));
  QTest::mouseClick(window->siteRadio("yinyuetai"), Qt::LeftButton);
  EXPECT_EQ(header(), QString::fromUtf8("歌手"));
  EXPECT_EQ(window->resultList()->rowCount(), 1);  // rows stay
}

TEST_F(MainWindowTest, AllSearchesEverySiteIntoOneListAndAThirdSiteIsPlayedAndDownloaded) {
  // The third site is a definition file in the user's folder; the window
  // that starts next offers it, and 全部 after it.
  fs::create_directories(fs::path(home.path().toStdString()) / "data" / "sites");
  fs::copy_file(fs::path(test::paths::demoSites) / "mvbox.yml", fs::path(home.path().toStdString()) / "data" / "sites" / "mvbox.yml");
  ASSERT_TRUE(startWindow());
  sites->setYinyuetaiHits("周杰伦", {{"晴天", "周杰伦", "4201"}});
  sites->setIqiyiHits("周杰伦", {{"稻香", "03:43", "http://www.iqiyi.com/v_4202.html"}});
  sites->setMvboxHits("周杰伦", {{"七里香", "周杰伦", "4203"}});
  ASSERT_NE(window->siteRadio("mvbox"), nullptr);
  QRadioButton* all = window->siteRadio(kAllSites);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->text(), QString::fromUtf8("全部"));
  EXPECT_GT(all->geometry().left(), window->siteRadio("mvbox")->geometry().right());
  QTest::mouseClick(all, Qt::LeftButton);
  EXPECT_EQ(window->resultList()->horizontalHeaderItem(2)->text(), QString::fromUtf8("歌手/时长"));
  searchFor(QString::fromUtf8("周杰伦"));
  ResultList* list = window->resultList();
  ASSERT_EQ(list->rowCount(), 3);
  const char* const sources[] = {"音悅台", "爱奇艺", "MV盒"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list->item(row, 0)->text(), QString::number(row + 1));
    EXPECT_EQ(list->item(row, 4)->text(), QString::fromUtf8(sources[row]));
  }
  EXPECT_TRUE(pumpUntil([&] { return status() == QString::fromUtf8("状态：搜索完成（共3条结果）"); }));
  // Played: the third site's hit links the file itself.
  list->selectRow(2);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/4203.mp4");
  // Downloaded through the download window, into the list.
  list->selectRow(2);
  window->resultMenu()->actions()[1]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  DownloadWindow* dw = window->downloadWindow();
  EXPECT_EQ(dw->fileNameBox()->text(), QString::fromUtf8("七里香.mp4"));
  ASSERT_TRUE(pumpUntil([&] { return dw->sizeLabel()->text() == "3.01MB"; }));
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  const QString saved = dw->folderBox()->text() + QString::fromUtf8("七里香.mp4");
  ASSERT_TRUE(pumpUntil([&] { return QFileInfo(saved).size() == 3 * 1024 * 1024 + 12345; }, 30000)) << saved.toStdString();
}

TEST_F(MainWindowTest, SitesThatWouldNotFitAsRadioButtonsAreOneDropDownInsideTheWindow) {
  // Three more sites than the two shipped: six choices with 全部, more
  // than the line holds as radio buttons.
  const fs::path folder = fs::path(home.path().toStdString()) / "data" / "sites";
  fs::create_directories(folder);
  std::ifstream in(fs::path(test::paths::demoSites) / "mvbox.yml");
  const std::string mvbox((std::istreambuf_iterator<char>(in)), {});
  fs::copy_file(fs::path(test::paths::demoSites) / "mvbox.yml", folder / "mvbox.yml");
  for (const char* id : {"mvbox-two", "mvbox-three"}) {
    std::string copy = mvbox;
    copy.replace(copy.find("id: mvbox"), 9, std::string("id: ") + id);
    copy.replace(copy.find("name: MV盒"), std::string("name: MV盒").size(), std::string("name: ") + id);
    std::ofstream(folder / (std::string(id) + ".yml")) << copy;
  }
  ASSERT_TRUE(startWindow());
  QComboBox* choice = window->siteChoice();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(window->siteRadio("yinyuetai"), nullptr);
  EXPECT_TRUE(window->rect().contains(choice->geometry()));
  QStringList names;
  for (int i = 0; i < choice->count(); ++i) names << choice->itemText(i);
  EXPECT_EQ(names, (QStringList{QString::fromUtf8("音悅台"), QString::fromUtf8("爱奇艺"), QString::fromUtf8("MV盒"),
                                "mvbox-three", "mvbox-two", QString::fromUtf8("全部")}));
  EXPECT_EQ(choice->currentIndex(), 0);
  // Chosen, it names the detail column and takes the search.
  choice->setCurrentIndex(1);
  EXPECT_EQ(window->resultList()->horizontalHeaderItem(2)->text(), QString::fromUtf8("时长"));
  choice->setCurrentIndex(2);
  EXPECT_EQ(window->resultList()->horizontalHeaderItem(2)->text(), QString::fromUtf8("歌手"));
  sites->setMvboxHits("周杰伦", {{"七里香", "周杰伦", "4301"}});
  searchFor(QString::fromUtf8("周杰伦"));
  ASSERT_EQ(window->resultList()->rowCount(), 1);
  EXPECT_EQ(window->resultList()->item(0, 1)->text(), QString::fromUtf8("七里香"));
  EXPECT_EQ(window->resultList()->item(0, 4)->text(), QString::fromUtf8("MV盒"));
}

TEST_F(MainWindowTest, MenuOnlyWithRows) {
  auto rightClick = [&] {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), window->resultList()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(window->resultList()->viewport(), &e);
  };
  rightClick();
  EXPECT_FALSE(window->resultMenu()->isVisible());
  sites->setYinyuetaiHits("a", {{"A", "x", "1"}});
  searchFor("a");
  rightClick();
  ASSERT_TRUE(pumpUntil([&] { return window->resultMenu()->isVisible(); }));
  EXPECT_EQ(window->resultMenu()->pos(), window->resultList()->mapToGlobal(QPoint(23, 23)));
  // The two items in their order, then the program's own.
  const auto actions = window->resultMenu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), QString::fromUtf8("播放"));
  EXPECT_EQ(actions[1]->text(), QString::fromUtf8("下载"));
  EXPECT_EQ(actions[2]->text(), QString::fromUtf8("下载音频"));
  window->resultMenu()->hide();
}

TEST_F(MainWindowTest, DownloadAudioSavesTheSongsOfTheChosenRowsAndNotTheirVideos) {
  // Two hits whose clips (made here) carry AAC sound.
  QTemporaryDir clips;
  ASSERT_TRUE(clips.isValid());
  for (const char* id : {"3201", "3202"}) {
    ASSERT_TRUE(test::makeClip(clips.filePath(QString::fromLatin1(id) + ".mp4").toStdString(),
                               {.format = "mp4", .audio = "aac", .seconds = 2}));
  }
  sites->useSampleVideos(clips.path().toStdString());
  sites->setYinyuetaiHits("a", {{"晴天", "周杰伦", "3201"}, {"稻香", "周杰伦", "3202"}});
  searchFor("a");
  window->resultList()->selectAll();
  test::MessageBoxAnswer question;
  test::answerNextMessageBox(&question, QMessageBox::Yes);
  for (QAction* a : window->resultMenu()->actions()) {
    if (a->objectName() == QStringLiteral("downloadAudioItem")) a->trigger();
  }
  ASSERT_TRUE(test::answered(question));
  EXPECT_EQ(question.text, QString::fromUtf8("确定要保存选中的 2 首歌的音频吗？\n保存到：") + home.path() + "/Desktop/");
  const QString desktop = home.path() + "/Desktop/";
  ASSERT_TRUE(pumpUntil([&] { return QFile::exists(desktop + QString::fromUtf8("晴天.m4a")) &&
                                     QFile::exists(desktop + QString::fromUtf8("稻香.m4a")); }));
  ASSERT_TRUE(pumpUntil([&] {
    const DownloadListModel* m = window->downloadModel();
    return m->rowCount() == 2 && m->index(0, DownloadListModel::state).data().toString() == QString::fromUtf8("已完成") &&
           m->index(1, DownloadListModel::state).data().toString() == QString::fromUtf8("已完成");
  }));
  EXPECT_EQ(window->downloadModel()->index(0, DownloadListModel::name).data().toString(), QString::fromUtf8("晴天.m4a"));
  // The row's size is the song's, not the video's that is gone.
  const qint64 songSize = QFileInfo(desktop + QString::fromUtf8("晴天.m4a")).size();
  ASSERT_NE(songSize, QFileInfo(clips.filePath("3201.mp4")).size());
  EXPECT_EQ(window->downloadModel()->index(0, DownloadListModel::size).data().toString(),
            toQt(sizeDisplayText(songSize)));
  test::AudioPackets song = test::audioPacketsOf((desktop + QString::fromUtf8("晴天.m4a")).toStdString());
  EXPECT_TRUE(song.packets == test::audioPacketsOf(clips.filePath("3201.mp4").toStdString()).packets);
  EXPECT_EQ(song.tags["artist"], "周杰伦");
  EXPECT_EQ(song.tags["title"], "晴天");
  EXPECT_FALSE(QFile::exists(desktop + QString::fromUtf8("晴天.mp4")));
  EXPECT_EQ(window->statusPane()->text(), QString::fromUtf8("状态：下载完成"));

  // Searched again: each row is marked, the saved file as its tool tip and
  // its accessible description; a file deleted since leaves its row bare.
  ASSERT_TRUE(QFile::remove(desktop + QString::fromUtf8("稻香.m4a")));
  searchFor("a");
  const auto markOf = [&](int row) {
    return window->resultList()->item(row, 1)->data(MainWindow::kDownloadedRole).toString();
  };
  ASSERT_TRUE(pumpUntil([&] { return !markOf(0).isEmpty(); }));
  EXPECT_EQ(markOf(0), desktop + QString::fromUtf8("晴天.m4a"));
  const QTableWidgetItem* marked = window->resultList()->item(0, 1);
  EXPECT_EQ(marked->toolTip(), QString::fromUtf8("已下载：") + desktop + QString::fromUtf8("晴天.m4a"));
  EXPECT_EQ(marked->data(Qt::AccessibleDescriptionRole).toString(), marked->toolTip());
  EXPECT_EQ(marked->text(), QString::fromUtf8("晴天"));  // the title as it was
  // The mark is in the number's cell (the title's start is the picture's).
  const QTableWidgetItem* number = window->resultList()->item(0, 0);
  EXPECT_FALSE(number->icon().isNull());
  EXPECT_EQ(number->toolTip(), marked->toolTip());
  EXPECT_EQ(number->text(), "1");
  EXPECT_TRUE(markOf(1).isEmpty());
  EXPECT_TRUE(window->resultList()->item(1, 0)->icon().isNull());
}

TEST_F(MainWindowTest, HitsPicturesShowAtTheStartOfTheirTitlesForTheRowsInSightOnly) {
  // 乐库 gives each hit a picture, at api.yueku.example/covers/ID.jpg (to
  // its own Referer); 40 hits, of which the list shows about ten.
  const fs::path folder = fs::path(home.path().toStdString()) / "data" / "sites";
  fs::create_directories(folder);
  fs::copy_file(fs::path(test::paths::demoSites) / "yueku.yml", folder / "yueku.yml");
  ASSERT_TRUE(startWindow());
  std::vector<fake::FakeSites::RichHit> hits;
  const std::string picture = test::makePicture("png", 160, 90);
  for (int i = 0; i < 40; ++i) {
    const std::string id = std::to_string(5100 + i);
    hits.push_back({"歌" + std::to_string(i), "五月天", id, "04:00", "专辑", "2008"});
    sites->route("api.yueku.example", "/covers/" + id + ".jpg", [picture](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Referer") != fake::FakeSites::kYuekuReferer) {
        res.status = 403;
        return;
      }
      res.set_content(picture, "image/png");
    });
  }
  sites->setYuekuHits("五月天", hits);
  ASSERT_NE(window->siteRadio("yueku"), nullptr);
  window->siteRadio("yueku")->click();
  searchFor(QString::fromUtf8("五月天"));
  ASSERT_EQ(window->resultList()->rowCount(), 40);
  QTableWidget* list = window->resultList();
  const int lastInSight = list->rowAt(list->viewport()->height() - 1);
  ASSERT_GT(lastInSight, 3);
  ASSERT_LT(lastInSight, 20);
  const auto pictureOf = [&](int row) { return list->item(row, 1)->data(Qt::DecorationRole).value<QPixmap>(); };
  ASSERT_TRUE(pumpUntil([&] {
    for (int row = 0; row <= lastInSight; ++row)
      if (pictureOf(row).isNull()) return false;
    return true;
  }));
  // Small, at the start of the title, which stays as it was.
  const QSize size = pictureOf(0).deviceIndependentSize().toSize();
  EXPECT_EQ(size.height(), 20);  // 16:9 made 71×40 in the cache, then the size shown
  EXPECT_NEAR(size.width(), 36, 1);
  EXPECT_EQ(list->item(0, 1)->text(), QString::fromUtf8("歌0"));
  EXPECT_EQ(list->iconSize(), QSize(36, 20));
  // Out of sight: no picture, and none asked for.
  const auto asked = [&](int row) { return sites->requestsTo("/covers/" + std::to_string(5100 + row) + ".jpg").size(); };
  EXPECT_TRUE(pictureOf(39).isNull());
  EXPECT_EQ(asked(39), 0u);
  EXPECT_EQ(asked(25), 0u);
  // Scrolled to the end: its rows get theirs, each asked once.
  list->scrollToBottom();
  ASSERT_TRUE(pumpUntil([&] { return !pictureOf(39).isNull(); }));
  EXPECT_EQ(asked(39), 1u);
  EXPECT_EQ(asked(25), 0u);
  for (int row = 0; row <= lastInSight; ++row) EXPECT_EQ(asked(row), 1u) << row;

  // The same search again takes the pictures from the cache: nothing is asked.
  searchFor(QString::fromUtf8("五月天"));
  list->scrollToTop();
  ASSERT_TRUE(pumpUntil([&] { return !pictureOf(0).isNull(); }));
  EXPECT_EQ(asked(0), 1u);

  // A site without pictures keeps its list as it was: no cell has one.
  sites->setYinyuetaiHits("a", {{"晴天", "周杰伦", "1"}, {"稻香", "周杰伦", "2"}});
  window->siteRadio("yinyuetai")->click();
  searchFor("a");
  ASSERT_EQ(list->rowCount(), 2);
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < list->columnCount(); ++column)
      EXPECT_TRUE(list->item(row, column)->data(Qt::DecorationRole).isNull()) << row << "," << column;
}

TEST_F(MainWindowTest, DoubleClickPlaysTheResolvedAddress) {
  sites->setYinyuetaiHits("a", {{"A", "x", "77"}});
  searchFor("a");
  // No selection: nothing happens.
  QTest::mouseDClick(window->resultList()->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_TRUE(opened.empty());
  window->resultList()->selectRow(0);
  QTest::mouseDClick(window->resultList()->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/77.mp4");
  const auto parse = sites->requestsTo("/parse.php");
  ASSERT_EQ(parse.size(), 1u);
  EXPECT_EQ(parse[0].target, "/parse.php?format=&kw=http://v.yinyuetai.com/video/77&sbt=%BF%AA%CA%BCGO%21");
}

TEST_F(MainWindowTest, APlayTheDesktopCannotOpenIsSaidWithTheAddress) {
  if (::access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-utils is not installed";
  // Debian's own xdg-open on a desktop with no program for web addresses.
  setOpener(nullptr);
  test::XdgRecorder desktop(std::filesystem::path(home.path().toStdString()) / "no-browser", true, false);
  sites->setYinyuetaiHits("a", {{"A", "x", "77"}});
  searchFor("a");
  // The search has said its ending, which would take the status pane.
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text().contains(QString::fromUtf8("搜索完成")); }));
  window->resultList()->selectRow(0);
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer);
  QTest::mouseDClick(window->resultList()->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  ASSERT_TRUE(test::answered(answer));
  const std::string address = "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/77.mp4";
  EXPECT_EQ(fromQt(answer.text), texts().noPlayHandler + address);
  EXPECT_EQ(window->statusPane()->text(), QString::fromUtf8("状态：无法播放"));
  EXPECT_EQ(fromQt(window->statusPane()->toolTip()), address);
  EXPECT_TRUE(desktop.opened().empty());
}

TEST_F(MainWindowTest, LinksDroppedOnTheWindowOrTheListOpenNewDownloadWithThem) {
  // What a browser drags: a URL list (a file of this machine among it is
  // left out), or plain text.
  const auto drop = [](QWidget* target, QMimeData* data) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
  };
  QMimeData links;
  links.setUrls({QUrl(QStringLiteral("http://v.yinyuetai.com/video/55")), QUrl::fromLocalFile(QStringLiteral("/tmp/x.mp4")),
                 QUrl(QStringLiteral("http://files.example/a%20b.mp4"))});
  ASSERT_TRUE(drop(window.get(), &links));
  ASSERT_TRUE(pumpUntil([&] { return window->newDownloadDialog() && window->newDownloadDialog()->isVisible(); }));
  EXPECT_EQ(window->newDownloadDialog()->addressBox()->toPlainText(),
            QStringLiteral("http://v.yinyuetai.com/video/55\nhttp://files.example/a%20b.mp4"));
  window->newDownloadDialog()->close();
  // On the list, as plain text; what carries nothing is not taken.
  QTest::keyClick(window.get(), Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return window->downloadList() && window->downloadList()->isVisible(); }));
  QMimeData text;
  text.setText(QStringLiteral("http://www.iqiyi.com/v_1.html"));
  ASSERT_TRUE(drop(window->downloadList(), &text));
  ASSERT_TRUE(pumpUntil([&] { return window->newDownloadDialog()->isVisible(); }));
  EXPECT_EQ(window->newDownloadDialog()->addressBox()->toPlainText(), QStringLiteral("http://www.iqiyi.com/v_1.html"));
  QMimeData nothing;
  nothing.setData(QStringLiteral("application/octet-stream"), "x");
  EXPECT_FALSE(drop(window.get(), &nothing));
}

TEST_F(MainWindowTest, AClickOnEmptySpaceKeepsTheSelectionAndADoubleClickThereIsPlay) {
  sites->setYinyuetaiHits("b", {{"B", "x", "78"}, {"C", "y", "79"}});
  searchFor("b");
  ResultList* list = window->resultList();
  // A row chosen with the mouse, then a click and a double-click below the rows.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
  ASSERT_EQ(window->selectedRow(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(window->selectedRow(), 1);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(200, 200));
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/79.mp4");
}

TEST_F(MainWindowTest, KeyboardLeadsThroughTheWindowAndTheList) {
  sites->setYinyuetaiHits("a", {{"A", "x", "79"}, {"B", "y", "80"}});
  searchFor("a");
  ResultList* list = window->resultList();
  list->setFocus();
  list->selectRow(1);
  // Enter plays the selected row, as a double-click does.
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened[0], "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/80.mp4");
  // The Menu key and Shift+F10 open the row's menu, at the row.
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
                                       std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
    SCOPED_TRACE(key);
    if (key == Qt::Key_Menu) {
      QContextMenuEvent fromKeyboard(QContextMenuEvent::Keyboard, QPoint(), QPoint());
      QApplication::sendEvent(list, &fromKeyboard);  // what the Menu key sends
    } else {
      QTest::keyClick(list, key, modifiers);
    }
    ASSERT_TRUE(pumpUntil([&] { return window->resultMenu()->isVisible(); }));
    const QRect row = list->visualRect(list->model()->index(1, 1));
    EXPECT_TRUE(QRect(list->viewport()->mapToGlobal(row.topLeft()), row.size())
                    .adjusted(-40, -40, 40, 40)
                    .contains(window->resultMenu()->pos()));
    window->resultMenu()->close();
  }
  // Tab leaves the list for the next control instead of walking its cells.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_FALSE(list->hasFocus());
}

TEST_F(MainWindowTest, DownloadItemOpensTheDownloadWindow) {
  sites->setYinyuetaiHits("a", {{"A/B", "x", "78"}});
  searchFor("a");
  DownloadWindow* dw = downloadFirstRow();
  ASSERT_NE(dw, nullptr);
  EXPECT_EQ(dw->windowTitle(), QString::fromUtf8("新建下载窗口"));
  EXPECT_EQ(dw->urlBox()->text(), "http://127.0.0.1:" + QString::number(sites->port()) + "/files/78.mp4");
  EXPECT_EQ(dw->fileNameBox()->text(), "A.B.mp4");
  EXPECT_EQ(dw->sizeLabel()->text(), "3.01MB");  // 3 MiB + 12345 bytes
  dw->close();
}

TEST_F(MainWindowTest, TwoPlaysAtOnceEachOpenTheirOwnAndClosingDuringThemEndsAtOnce) {
  // The parsing service holds every answer until the test lets it go.
  test::Gate service;
  sites->route("www.flvcd.com", "/parse.php", [&](const httplib::Request& req, httplib::Response& res) {
    service.pass();
    const std::string kw = req.get_param_value("kw");
    res.set_content("<input name=\"inf\" value=\"http://127.0.0.1:" + std::to_string(sites->port()) + "/files/" +
                        kw.substr(kw.rfind('/') + 1) + ".mp4|\">",
                    "text/html");
  });
  sites->setYinyuetaiHits("a", {{"A", "x", "81"}, {"B", "y", "82"}});
  searchFor("a");
  const int before = test::threadCount();
  for (const int row : {0, 1}) {
    window->resultList()->selectRow(row);
    window->resultMenu()->actions()[0]->trigger();  // 播放
  }
  service.waitForArrivals(2);
  ASSERT_TRUE(pumpUntil([&] {
    return window->resolutionsRunning() == 2 && window->loadingWindow() && window->loadingWindow()->isVisible();
  }));
  service.open();
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 2u; }));
  std::sort(opened.begin(), opened.end());
  const std::string files = "http://127.0.0.1:" + std::to_string(sites->port()) + "/files/";
  EXPECT_EQ(opened, (std::vector<std::string>{files + "81.mp4", files + "82.mp4"}));
  ASSERT_TRUE(pumpUntil([&] { return window->resolutionsRunning() == 0 && (!window->loadingWindow() || !window->loadingWindow()->isVisible()); }));

  // A third play waits at the service; the window closes meanwhile: the
  // program ends at once, and no thread of its session is left.
  test::Gate held;
  sites->route("www.flvcd.com", "/parse.php", [&](const httplib::Request&, httplib::Response& res) {
    held.pass();
    res.set_content("late", "text/html");
  });
  window->resultMenu()->actions()[0]->trigger();
  held.waitForArrivals(1);
  bool ended = false;
  window->setProgramEnd([&] { ended = true; });
  const auto start = std::chrono::steady_clock::now();
  window->close();
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  held.open();
  // The play's thread and the queue's were joined: fewer threads than
  // before the plays, once the server has let go of the abandoned request.
  EXPECT_TRUE(pumpUntil([&] { return test::threadCount() < before; }, 5000))
      << test::threadCount() << " threads, " << before << " before";
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(MainWindowTest, SettingsFromTheStatusMenuReachTheSessionAndAreKept) {
  SessionOptions options = test::testSessionOptions();
  options.settings.reset();
  options.settingsPath = fromQt(home.path()) + "/config/zumelo/settings.ini";
  window = startWindowProgram(options);
  window->show();
  QAction* item = window->statusMenu()->findChild<QAction*>(QStringLiteral("settingsItem"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(window->statusMenu()->actions().indexOf(item), 3);  // after the menu's own two items and 新建下载
  item->trigger();
  SettingsDialog* dialog = window->settingsDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(dialog->jobsBox()->value(), 3);
  EXPECT_EQ(dialog->limitBox()->text(), QString::fromUtf8("不限"));
  EXPECT_EQ(dialog->proxyBox()->accessibleName(), QString::fromUtf8("代理"));
  dialog->proxyBox()->setText("http://127.0.0.1:3128");
  dialog->limitBox()->setValue(512);
  dialog->jobsBox()->setValue(2);
  // A cookie file that cannot be read is said, and nothing is applied.
  EXPECT_EQ(dialog->cookiesBox()->accessibleName(), QString::fromUtf8("Cookie 文件"));
  const std::string cookies = fromQt(home.path()) + "/cookies.txt";
  dialog->cookiesBox()->setText(QString::fromStdString(cookies));
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->problemLabel()->text().contains(QString::fromUtf8("无法读取 cookie 文件")));
  EXPECT_EQ(window->session().settings(), Settings{});
  std::ofstream(cookies) << "shape.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n";
  // 下载音频 as MP3.
  EXPECT_EQ(dialog->audioFormatBox()->accessibleName(), QString::fromUtf8("下载音频格式"));
  EXPECT_EQ(dialog->audioFormatBox()->currentData().toString(), "copy");
  dialog->audioFormatBox()->setCurrentIndex(dialog->audioFormatBox()->findData(QStringLiteral("mp3")));
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  const Settings expected{.proxy = "http://127.0.0.1:3128",
                          .limitRate = 512 * 1024,
                          .jobs = 2,
                          .cookieFile = cookies,
                          .audioFormat = "mp3"};
  EXPECT_EQ(window->session().settings(), expected);
  EXPECT_EQ(readSettings(options.settingsPath), expected);
  // The next start has them.
  window = startWindowProgram(options);
  EXPECT_EQ(window->session().settings(), expected);
  window->session().applySettings(Settings{});
}

TEST_F(MainWindowTest, DoubleClickSelectsAllAndClosingWithoutDownloadsAsksNothing) {
  KeywordBox* box = window->keywordBox();
  box->setText("two words");
  QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_EQ(box->selectedText(), "two words");
  bool ended = false;
  window->setProgramEnd([&] { ended = true; });
  window->close();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(window->session().downloads().empty());  // the session has ended: its list is gone
}

TEST_F(MainWindowTest, PastedAddressesGoTheirWayAndWhatIsNoAddressIsRefusedWithTheReason) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // In the keyword box Ctrl+V pastes into the box.
  clipboard->setText("abc");
  window->keywordBox()->setFocus();
  window->keywordBox()->clear();
  QTest::keyClick(window->keywordBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(window->keywordBox()->text(), "abc");
  EXPECT_EQ(window->newDownloadDialog(), nullptr);

  // Elsewhere it opens 新建下载 with the clipboard's text. Garbage is refused
  // beside the box, which stays for mending; nothing is fetched.
  clipboard->setText("  no address here \n");
  window->resultList()->setFocus();
  QTest::keyClick(window->resultList(), Qt::Key_V, Qt::ControlModifier);
  NewDownloadDialog* dialog = window->newDownloadDialog();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("新建下载"));
  EXPECT_EQ(dialog->addressBox()->toPlainText(), "no address here");
  QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->problemLabel()->text(), QString::fromUtf8("不是可以下载的网址：no address here"));
  EXPECT_TRUE(sites->requestsTo("/parse.php").empty());

  // A known site's page: resolved through its site, as its hit would be.
  dialog->addressBox()->setPlainText("http://v.yinyuetai.com/video/78");
  QTest::keyClick(dialog->addressBox(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  EXPECT_EQ(window->downloadWindow()->urlBox()->text(), QString::fromStdString(fileUrl("78.mp4")));
  EXPECT_EQ(window->downloadWindow()->sizeLabel()->text(), "3.01MB");
  ASSERT_EQ(sites->requestsTo("/parse.php").size(), 1u);
  window->downloadWindow()->close();

  // A file's address, from the status bar's menu (which takes an address
  // from the clipboard): as it is, named after its last part.
  sites->setFile("clip.mp4", 70000);
  clipboard->setText(QString::fromStdString(fileUrl("clip.mp4")));
  QAction* item = window->statusMenu()->findChild<QAction*>(QStringLiteral("newDownloadItem"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(window->statusMenu()->actions().indexOf(item), 2);  // after the menu's own two items
  item->trigger();
  EXPECT_EQ(dialog->addressBox()->toPlainText(), QString::fromStdString(fileUrl("clip.mp4")));
  QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] {
    return window->downloadWindow() && window->downloadWindow()->isVisible() &&
           window->downloadWindow()->fileNameBox()->text() == "clip.mp4";
  }));
  EXPECT_EQ(window->downloadWindow()->urlBox()->text(), QString::fromStdString(fileUrl("clip.mp4")));
  window->downloadWindow()->close();
  EXPECT_EQ(sites->requestsTo("/parse.php").size(), 1u);

  // Several lines are several downloads, after the one question, into the
  // folder the download window proposes.
  sites->setFile("one.mp4", 50000);
  sites->setFile("two.mp4", 60000);
  window->showNewDownload(QString::fromStdString(fileUrl("one.mp4") + "\n\n" + fileUrl("two.mp4")));
  test::MessageBoxAnswer question;
  test::answerNextMessageBox(&question, QMessageBox::Yes);
  QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(test::answered(question));
  // Nothing was selected: the question names the addresses.
  const fs::path desktop = fs::path(home.path().toStdString()) / "Desktop";
  EXPECT_EQ(fromQt(question.text), "确定要下载这 2 个网址的视频吗？\n" + fileUrl("one.mp4") + "\n" + fileUrl("two.mp4") +
                                       "\n保存到：" + desktop.string() + "/");
  ASSERT_TRUE(pumpUntil([&] {
    return test::holdsFilePattern(desktop / "one.mp4", 50000) && test::holdsFilePattern(desktop / "two.mp4", 60000);
  }));
}

TEST_F(MainWindowTest, WindowsOpenInsideTheScreenAndTheListIsInReachOfTheKeyboard) {
  const QRect area = window->screen()->availableGeometry();
  // The main window in the bottom left corner: no room below it, nor on
  // its left, nor for the download window on its right.
  window->move(area.left(), area.bottom() - window->frameGeometry().height() + 1);
  QApplication::processEvents();
  sites->setYinyuetaiHits("a", {{"A", "x", "78"}});
  searchFor("a");
  DownloadWindow* dw = downloadFirstRow();
  ASSERT_NE(dw, nullptr);
  EXPECT_TRUE(area.contains(dw->frameGeometry())) << dw->frameGeometry().bottom() << " > " << area.bottom();
  // Ctrl+J, from the download window too, brings up the list: inside the screen.
  QTest::keyClick(dw->fileNameBox(), Qt::Key_J, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return window->downloadList() && window->downloadList()->isVisible(); }));
  EXPECT_TRUE(area.contains(window->downloadList()->frameGeometry()));
  dw->close();
  window->downloadList()->close();
  // Tab reaches the status bar after the result list; Enter there opens the list again.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->resultList()->setFocus();
  QTest::keyClick(window->resultList(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), window->statusBar());
  QTest::keyClick(window->statusBar(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(pumpUntil([&] { return window->statusMenu()->isVisible(); }));
  window->statusMenu()->close();
  QTest::keyClick(window->statusBar(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return window->downloadList()->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->downloadList()));
  // Ctrl+Q from the list ends the program as the main window's does.
  QTest::keyClick(window->downloadList()->table(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
}

}  // namespace
}  // namespace zumelo
