/*
 * GUI tests drive the main window against fake sites: each test searches, picks the first result,
 * opens the download window, then checks its fields, refusals, message boxes, the status bar and
 * the files left on disk. The fixture gives each test a temporary home, a started window program
 * and an opener hook that records targets instead of launching them. Message boxes are answered
 * ahead of time with answerNextMessageBox, and asynchronous outcomes are polled with pumpUntil,
 * whose false result the tests treat as a timeout. The last three tests build their own window
 * without the fixture, to check that problems found at startup are reported once the window shows.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "core/downloads/folder_file.h"
#include "core/downloads/temp_file.h"
#include "fake_sites_env.h"
#include "gbk.h"
#include "gui_support.h"
#include "media_clip.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "temp_home.h"
#include "tmpfs_mount.h"
#include "ui/app_setup.h"
#include "ui/download_list_model.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"

namespace zumelo {
namespace {
using test::g;
using test::pumpUntil;

// Fixture shared by the download-window tests; every test gets a fresh home, window and empty list
// of opened targets.
class DownloadWindowTest : public test::FakeSitesTest {
 protected:
  // An ASSERT here ends SetUp early, so no window is started over a home that failed to set up.
  void SetUp() override {
    FakeSitesTest::SetUp();
    ASSERT_TRUE(home.valid());
    window = startWindowProgram(test::testSessionOptions());
    // The session opens from its jobs' threads: recorded on the window thread.
    setOpener([this](const std::string& target) {
      // Tests read opened only after pumping events, so a target becomes visible to them once the
      // event loop has run the queued push.
      QMetaObject::invokeMethod(qApp, [this, target] { opened.push_back(target); }, Qt::QueuedConnection);
    });
    window->show();
  }
  void TearDown() override {
    // Waits up to 10000 ms for any search to finish before the window goes; the result is ignored
    // so teardown always continues.
    pumpUntil([&] { return window->searchButton()->isEnabled(); }, 10000);
    // The window is destroyed before the opener is cleared, so a job still opening something
    // during destruction still finds a hook.
    window.reset();
    setOpener(nullptr);
    FakeSitesTest::TearDown();
  }

  // Searches, selects the first row and chooses "下载" in the menu.
  DownloadWindow* openFor(const std::string& id, std::int64_t size, const std::string& title = "Song") {
    sites->setYinyuetaiHits("k", {{title, "Singer", id}});
    sites->setFile(id + ".mp4", size);
    window->keywordBox()->setText("k");
    QTest::keyClick(window->keywordBox(), Qt::Key_Return);
    if (!pumpUntil([&] { return window->resultList()->rowCount() == 1 && window->searchButton()->isEnabled(); })) {
      return nullptr;
    }
    window->resultList()->selectRow(0);
    window->resultMenu()->actions()[1]->trigger();
    pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); });
    return window->downloadWindow();
  }

  // Ends in a separator, so tests append a bare file name to it.
  QString savePath() const { return home.path() + "/save/"; }

  test::TempHome home;
  WindowProgram window;
  // Every target handed to the opener, in the order they arrived on the window thread.
  std::vector<std::string> opened;
};

// Opening shows the size and the desktop as the default folder, and already writes that folder to
// the folder file.
TEST_F(DownloadWindowTest, OpensWithTheDesktopAndRemembersIt) {
  DownloadWindow* dw = openFor("41", 102401);
  ASSERT_NE(dw, nullptr);
  // 102401 bytes is about 0.098 MiB, shown rounded to one decimal as "0.1MB".
  EXPECT_EQ(dw->sizeLabel()->text(), "0.1MB");
  EXPECT_EQ(dw->folderBox()->text(), home.path() + "/Desktop/");
  EXPECT_EQ(readFolderFile(), fromQt(home.path() + "/Desktop/"));
  EXPECT_FALSE(dw->urlBox()->isEnabled());
  EXPECT_EQ(dw->desktopButton()->toolTip(), QString::fromUtf8("保存到桌面"));

  // A typed folder is used but not remembered; the desktop button is both.
  dw->folderBox()->setText(home.path() + "/save/");
  EXPECT_EQ(readFolderFile(), fromQt(home.path() + "/Desktop/"));
  // Clicking the desktop button puts the desktop back in the box and makes it the save folder.
  QTest::mouseClick(dw->desktopButton(), Qt::LeftButton);
  EXPECT_EQ(dw->folderBox()->text(), home.path() + "/Desktop/");
  EXPECT_EQ(dw->saveFolder(), fromQt(home.path() + "/Desktop/"));
  QTest::mouseClick(dw->cancelButton(), Qt::LeftButton);
  // Cancel closes the window, after which downloadWindow() returns null.
  EXPECT_TRUE(pumpUntil([&] { return !window->downloadWindow(); }));
}

// A second download request must reuse the open window, keep its edited file name and not block
// play.
TEST_F(DownloadWindowTest, OpenWindowComesToTheFrontUnchangedAndPlayGoesAhead) {
  DownloadWindow* dw = openFor("42", 1000);
  ASSERT_NE(dw, nullptr);
  dw->fileNameBox()->setText("edited.mp4");
  dw->showMinimized();
  // A second 下载 while the window waits: resolved again, and the same
  // window comes to the front as it was.
  window->resultMenu()->actions()[1]->trigger();
  // Two requests to /parse.php show the second trigger resolved the link again; the window must
  // also be restored from minimized.
  ASSERT_TRUE(pumpUntil([&] { return sites->requestsTo("/parse.php").size() == 2u && !dw->isMinimized(); }));
  EXPECT_EQ(window->downloadWindow(), dw);
  EXPECT_TRUE(dw->isVisible());
  EXPECT_EQ(dw->fileNameBox()->text(), "edited.mp4");
  // Play is not held up by the waiting window.
  window->resultMenu()->actions()[0]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1u; }));
  // Play opens the same address the disabled url box shows.
  EXPECT_EQ(opened[0], fromQt(dw->urlBox()->text()));
  dw->close();
  ASSERT_TRUE(pumpUntil([&] { return !window->downloadWindow(); }));
}

// A relative folder is refused with a message box and the window stays open for another choice.
TEST_F(DownloadWindowTest, RelativeFolderIsRefused) {
  DownloadWindow* dw = openFor("44", 1000);
  ASSERT_NE(dw, nullptr);
  const std::string remembered = readFolderFile();
  ASSERT_FALSE(remembered.empty());
  dw->folderBox()->setText("Music");
  // The answer is armed before the click because the box would otherwise wait for a user.
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(test::answered(answer));
  EXPECT_EQ(answer.text, QString::fromUtf8("无法保存到该目录（目录不存在或不可写入），请重新选择"));
  EXPECT_TRUE(dw->isVisible());
  // A folder no download went into is not remembered, not even once the
  // box changes again.
  EXPECT_EQ(readFolderFile(), remembered);
  dw->folderBox()->setText("Music/x");
  EXPECT_EQ(readFolderFile(), remembered);
  // Gives any transfer wrongly started by the click time to reach the fake site before the
  // requests are checked.
  QTest::qWait(100);
  // Only HEAD requests may appear under /files/; if there are none the loop checks nothing and
  // passes.
  for (const auto& r : sites->requestsTo("/files/")) EXPECT_EQ(r.method, "HEAD");  // nothing was fetched
  dw->close();
}

// Closing the program while the finished file is being moved asks first, and under either answer
// the file still reaches its folder.
TEST_F(DownloadWindowTest, ClosingDuringTheFinishAsksAndLosesNothing) {
  const std::int64_t size = 2 * 1024 * 1024;
  // Runs the No round first, then Yes, with the same window.
  for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(button == QMessageBox::Yes ? "yes" : "no");
    // Removes the file left by the previous round so the exists question does not appear.
    QFile::remove(savePath() + "Song.mp4");
    DownloadWindow* dw = openFor("52", size);
    ASSERT_NE(dw, nullptr);
    dw->folderBox()->setText(savePath());
    bool ended = false;
    // The program-end hook is replaced by a flag so that answering Yes does not end the test
    // process.
    window->setProgramEnd([&] { ended = true; });
    // A timer looks at the status bar while the queue puts the file in place.
    test::MessageBoxAnswer answer;
    bool closed = false;
    QTimer watcher;
    watcher.setInterval(5);
    // Polls every 5 ms because the moving-file status only lasts while the move runs; closed makes
    // sure the window is closed only once.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (closed || window->statusPane()->text() != QString::fromUtf8("状态：正在移动文件")) return;
      closed = true;
      test::answerNextMessageBox(&answer, button);
      window->close();
    });
    watcher.start();
    QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return closed && answer.seen; }));
    EXPECT_EQ(answer.text, QString::fromUtf8("正在下载，确定要退出吗？"));
    if (button == QMessageBox::Yes) {
      ASSERT_TRUE(pumpUntil([&] { return ended; }));
    }
    // With No the program keeps running; with Yes its end hook has been called.
    EXPECT_EQ(ended, button == QMessageBox::Yes);
    // Whatever the answer, the finished file is not thrown away: it is moved
    // on (with 是, before the program ends).
    if (button == QMessageBox::Yes) {
      EXPECT_TRUE(window->session().downloads().empty());  // the session has ended
    }
    ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载完成"); }));
    EXPECT_EQ(QFileInfo(savePath() + "Song.mp4").size(), size);
    // An empty cache shows the temporary file was moved out rather than left behind.
    EXPECT_TRUE(QDir(home.path() + "/cache").isEmpty());
    window->setProgramEnd(nullptr);
    // Clears the hook and shows the window again so the next round starts from a visible window.
    window->show();
  }
}

// An empty file name is refused with an information box before anything is downloaded.
TEST_F(DownloadWindowTest, EmptyFileNameIsRefused) {
  DownloadWindow* dw = openFor("43", 1000);
  ASSERT_NE(dw, nullptr);
  dw->fileNameBox()->clear();
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer);
  QTest::mouseClick(dw->downloadOpenButton(), Qt::LeftButton);
  EXPECT_TRUE(test::answered(answer));
  EXPECT_EQ(answer.text, QString::fromUtf8("请填写文件名"));
  EXPECT_EQ(answer.title, QString::fromUtf8("信息："));
  EXPECT_TRUE(dw->isVisible());
  dw->close();
}

// The folder file's raw bytes are decoded for display and the file is not rewritten in another
// encoding, not even after a download.
TEST_F(DownloadWindowTest, AFolderFileInCodePage936WithTheEuroSignIsReadUsedAndKeptByteForByte) {
  // The folder file holds the folder's bytes in code page 936, where the
  // euro sign is the one byte 0x80.
  const std::string folder = fromQt(home.path()) + "/\xE2\x82\xAC" "5/";
  // The folder itself is created under its UTF-8 name, so the download only lands if the decoded
  // name is used.
  std::filesystem::create_directories(folder);
  const std::string bytes = fromQt(home.path()) + "/\x80" "5/";
  // Written before the window opens, so the first open reads these bytes.
  std::ofstream(folderFilePath(), std::ios::binary) << bytes;
  DownloadWindow* dw = openFor("47", 3000);
  ASSERT_NE(dw, nullptr);
  EXPECT_EQ(fromQt(dw->folderBox()->text()), folder);
  const auto fileBytes = [] {
    std::ifstream in(folderFilePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(fileBytes(), bytes);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(folder + "Song.mp4"); }));
  // Still the same bytes after the download, so saving did not re-encode the remembered folder.
  EXPECT_EQ(fileBytes(), bytes);
}

// Answering No to the exists question leaves the old file untouched and keeps the window open.
TEST_F(DownloadWindowTest, NoToTheExistsQuestionKeepsTheOldFile) {
  DownloadWindow* dw = openFor("44", 1000);
  ASSERT_NE(dw, nullptr);
  // Given without a trailing separator so the test can see one being added.
  dw->folderBox()->setText(home.path() + "/save");
  {
    QFile old(savePath() + "Song.mp4");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer, QMessageBox::No);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(test::answered(answer));
  // The expected text starts with a space and is compared exactly.
  EXPECT_EQ(answer.text, QString::fromUtf8(" 文件已存在，是否继续下载？"));
  EXPECT_EQ(dw->folderBox()->text(), home.path() + "/save/");  // the separator rule ran
  QFile kept(savePath() + "Song.mp4");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
  EXPECT_TRUE(dw->isVisible());
  // A folder typed by hand is not what the folder file remembers.
  EXPECT_EQ(readFolderFile(), fromQt(home.path() + "/Desktop/"));
  dw->close();
}

// Long paths stay readable beside the widgets over and after the fields, and Return in a field
// starts the download.
TEST_F(DownloadWindowTest, EnterInAFieldDownloadsAndALongPathStopsShortOfTheDesktopLink) {
  DownloadWindow* dw = openFor("46", 70001);
  ASSERT_NE(dw, nullptr);
  // Being the default button is what lets Return in a line edit press it.
  EXPECT_TRUE(dw->downloadButton()->isDefault());
  // A long path's end (the cursor after its last letter) stays left of the
  // 桌面 link lying over the field, and the file name's left of the size.
  dw->folderBox()->setText(home.path() + "/" + QString(120, 'd') + "/");
  dw->folderBox()->end(false);
  dw->folderBox()->repaint();  // the field scrolls to its cursor as it paints
  // The cursor rectangle is in the field's own coordinates; translating by the field's position
  // puts it in the same coordinates as the button's geometry.
  const QRect cursor = dw->folderBox()->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(dw->folderBox()->pos());
  EXPECT_LT(cursor.right(), dw->desktopButton()->geometry().left());
  // 200 letters plus ".mp4" is far wider than the field, so its end must scroll clear of the size
  // label.
  dw->fileNameBox()->setText(QString(200, 'n') + ".mp4");
  dw->fileNameBox()->end(false);
  dw->fileNameBox()->repaint();
  EXPECT_LT(dw->fileNameBox()->inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(dw->fileNameBox()->pos()).right(),
            dw->sizeLabel()->geometry().left());
  // Enter in the file name field presses 下载.
  dw->folderBox()->setText(savePath());
  dw->fileNameBox()->setText("entered.mp4");
  dw->fileNameBox()->setFocus();
  QTest::keyClick(dw->fileNameBox(), Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载完成"); }));
  // The window closes once the download is added.
  EXPECT_FALSE(window->downloadWindow());
  EXPECT_EQ(QFileInfo(savePath() + "entered.mp4").size(), 70001);
}

// Download and open fetches every byte intact, opens the saved file once and shows the finished
// row in the download list.
TEST_F(DownloadWindowTest, DownloadAndOpenEndToEnd) {
  // 2 MiB plus 5 bytes, 2097157 in all, which ASSERT_EQ checks exactly before the content check.
  const std::int64_t size = 2 * 1024 * 1024 + 5;
  DownloadWindow* dw = openFor("45", size);
  ASSERT_NE(dw, nullptr);
  dw->folderBox()->setText(savePath());
  QTest::mouseClick(dw->downloadOpenButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载完成"); }));
  EXPECT_FALSE(window->downloadWindow());  // closed once the download was added
  QFile file(savePath() + "Song.mp4");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), size);
  bool same = true;
  // Compares each byte with the one the fake site serves at that offset, stopping at the first
  // mismatch.
  for (qsizetype i = 0; i < bytes.size() && same; ++i) same = bytes[i] == fake::FakeSites::fileByte(i);
  EXPECT_TRUE(same);
  // Exactly one target was opened, and it is the saved file's path.
  EXPECT_EQ(opened, std::vector<std::string>{fromQt(savePath() + "Song.mp4")});
  EXPECT_TRUE(window->resultList()->isEnabled());
  // The download list came up with it, and keeps it.
  ASSERT_TRUE(window->downloadList());
  EXPECT_TRUE(window->downloadList()->isVisible());
  ASSERT_EQ(window->downloadModel()->rowCount(), 1);
  EXPECT_EQ(window->downloadModel()->index(0, DownloadListModel::state).data().toString(), QString::fromUtf8("已完成"));
}

// A master playlist with two variants is offered best first, and the chosen variant is what gets
// saved.
TEST_F(DownloadWindowTest, AStreamOfSeveralQualitiesOffersThemBestFirstAndDownloadsTheOneChosen) {
  namespace fs = std::filesystem;
  // Two variants of one video, served as an HLS master playlist.
  const fs::path scratch = fs::path(home.path().toStdString()) / "streams";
  std::map<std::string, fs::path> playlists;
  // Each entry is a variant name with its width and height; each gets its own clip and its own HLS
  // folder.
  for (const auto& [name, width, height] : {std::tuple{"big", 320, 240}, std::tuple{"small", 160, 120}}) {
    test::ClipSpec spec;
    spec.width = width;
    spec.height = height;
    const fs::path clip = scratch / (std::string(name) + ".mp4");
    fs::create_directories(scratch);
    ASSERT_TRUE(test::makeClip(clip.string(), spec));
    const fs::path folder = scratch / name;
    ASSERT_TRUE(test::makeHls(clip.string(), folder.string(), {}));
    playlists[name] = folder / "index.m3u8";
    for (const auto& e : fs::directory_iterator(folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      // The bytes are held by a shared_ptr, so every copy of the route handler shares one buffer.
      auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      sites->route("streams.example", "/hls/" + std::string(name) + "/" + e.path().filename().string(),
                   [bytes](const httplib::Request&, httplib::Response& res) {
                     res.set_content(*bytes, "application/octet-stream");
                   });
    }
  }
  sites->route("streams.example", "/hls/master.m3u8", [](const httplib::Request&, httplib::Response& res) {
    // The master lists the smaller variant first, so the expected order in the box comes from
    // sorting, not from the playlist.
    res.set_content("#EXTM3U\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120\nsmall/index.m3u8\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\nbig/index.m3u8\n",
                    "application/vnd.apple.mpegurl");
  });
  // Starts from the new-download dialog rather than a search, since this stream comes from a plain
  // address.
  window->showNewDownload(QStringLiteral("http://streams.example/hls/master.m3u8"));
  ASSERT_TRUE(window->newDownloadDialog());
  QTest::mouseClick(window->newDownloadDialog()->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  DownloadWindow* dw = window->downloadWindow();
  QComboBox* quality = dw->qualityBox();
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality->accessibleName(), QString::fromUtf8("清晰度"));
  ASSERT_EQ(quality->count(), 2);
  // 900000 bits per second is shown as "900 kb/s".
  EXPECT_EQ(quality->itemText(0), QString::fromUtf8("320×240  900 kb/s"));
  EXPECT_EQ(quality->itemText(1), QString::fromUtf8("160×120  300 kb/s"));
  EXPECT_EQ(quality->currentIndex(), 0);
  // The video's name, not the playlist's; its size is not known before.
  EXPECT_EQ(dw->fileNameBox()->text(), "master.mp4");
  EXPECT_EQ(dw->sizeLabel()->text(), QString::fromUtf8("未知大小"));
  // The buttons sit below the row the choice takes.
  EXPECT_GT(dw->downloadButton()->geometry().top(), quality->geometry().bottom());

  quality->setCurrentIndex(1);
  dw->folderBox()->setText(savePath());
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  // Allows 60000 ms because the segments must be fetched and joined into one file.
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载完成"); }, 60000));
  const std::string saved = fromQt(savePath() + "master.mp4");
  // Frame digests equal to the small variant's show that index 1 was the one downloaded.
  EXPECT_EQ(test::videoFrameDigests(saved), test::videoFrameDigests(playlists["small"].string()));
  // Guards against both digest lists being empty and so equal without proving anything.
  EXPECT_FALSE(test::videoFrameDigests(saved).empty());
}

// Folder and file names with characters outside the Chinese code page are kept exactly, and a
// desktop with a non-UTF-8 name still takes the file.
TEST_F(DownloadWindowTest, AFolderOfAnyCharactersTakesTheFileUnderItsTitle) {
  // Folders named in characters the Chinese code page lacks, and a title
  // with them: the file lands in exactly that folder, under that title.
  const std::string title = "Ace 😀 아이유 ñ";
  int round = 0;
  for (const char* name : {"Música 🎵", "음악", "Straße"}) {
    SCOPED_TRACE(name);
    // Each round uses a fresh id, 70 to 72, so every search has its own hit and file.
    DownloadWindow* dw = openFor(std::to_string(70 + round++), 1000, title);
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->fileNameBox()->text(), QString::fromStdString(title + ".mp4"));
    const QString folder = home.path() + "/" + QString::fromUtf8(name) + "/";
    std::filesystem::create_directories(fromQt(folder));
    dw->folderBox()->setText(folder);
    QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
    const std::string file = fromQt(folder) + title + ".mp4";
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); })) << file;
    // Waits for the full 1000 bytes, since the file may appear before it is complete.
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::file_size(file) == 1000; }));
    // Exactly one entry in the folder, so no temporary file or second copy was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fromQt(folder)), {}), 1);
  }
  // A desktop whose name is not UTF-8 (Latin-1 "café"): shown with a
  // replacement mark, and the file goes into that very folder.
  const std::string latin1 = fromQt(home.path()) + "/caf\xE9/";
  std::filesystem::create_directories(latin1);
  SpecialFolders folders = specialFolders();
  folders.desktop = latin1;
  // Replaces the desktop with the Latin-1 folder before the window opens, so the desktop button
  // picks it up.
  setSpecialFolders(folders);
  DownloadWindow* dw = openFor("79", 1000, title);
  ASSERT_NE(dw, nullptr);
  QTest::mouseClick(dw->desktopButton(), Qt::LeftButton);
  // The byte 0xE9 is not valid UTF-8, so the box shows U+FFFD in its place.
  EXPECT_EQ(dw->folderBox()->text(), home.path() + QString::fromUtf8("/caf\uFFFD/"));
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  const std::string file = latin1 + title + ".mp4";
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); })) << file;
  // No folder under the displayed name was made, so the raw bytes were used for the path and not
  // the box's text.
  EXPECT_FALSE(std::filesystem::exists(fromQt(home.path()) + "/caf\uFFFD"));
}

// A 404 on the file ends in a failure message and leaves the main window usable and the save
// folder empty.
TEST_F(DownloadWindowTest, FailedDownloadSaysSoAndEnablesTheWindow) {
  DownloadWindow* dw = openFor("46", 1000);
  ASSERT_NE(dw, nullptr);
  // The fault is set only after the window has opened.
  sites->setFault("/files/46.mp4", {.status = 404});
  dw->folderBox()->setText(savePath());
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  // On timeout the message prints the status text and the first row's state to show where the
  // download stopped.
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载失败"); }))
      << window->statusPane()->text().toStdString() << " / "
      << (window->downloadModel()->rowCount() > 0
              ? window->downloadModel()->index(0, DownloadListModel::state).data().toString().toStdString()
              : std::string("no row"));
  ASSERT_TRUE(test::answered(answer));
  EXPECT_EQ(answer.text, QString::fromUtf8("下载失败"));
  EXPECT_EQ(answer.title, QString::fromUtf8("提示："));
  EXPECT_TRUE(window->resultList()->isEnabled());
  EXPECT_TRUE(window->searchButton()->isEnabled());
  // No partial file is left in the save folder after the failure.
  EXPECT_TRUE(QDir(savePath()).isEmpty());
}

// Folders that are missing, read-only or too small are refused before any transfer starts.
TEST_F(DownloadWindowTest, FolderThatCannotTakeTheFileIsFoundBeforeTheTransfer) {
  const std::filesystem::path base = fromQt(home.path()).c_str();
  // A 4 MiB read-only tmpfs and a 1 MiB writable one; the 3 MiB file would fit the first if it
  // were writable but never the second.
  test::TmpfsMount readOnly(base / "ro", "4m", true);
  test::TmpfsMount full(base / "full", "1m");
  const struct {
    std::filesystem::path folder;
    bool needsMount;
    const char* message;
  } cases[] = {
      {base / "missing", false, "无法保存到该目录（目录不存在或不可写入），请重新选择"},
      {readOnly.path(), true, "无法保存到该目录（目录不存在或不可写入），请重新选择"},
      {full.path(), true, "该目录所在磁盘空间不足，请重新选择"},
  };
  DownloadWindow* dw = openFor("49", 3 * 1024 * 1024);
  ASSERT_NE(dw, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    // The mounted cases are skipped, with a note on stdout, where neither tmpfs could be mounted.
    if (c.needsMount && !(readOnly.mounted() && full.mounted())) {
      std::cout << "[  SKIPPED ] cannot mount a tmpfs here (needs root)\n";
      continue;
    }
    dw->folderBox()->setText(QString::fromStdString(c.folder.string()) + "/");
    test::MessageBoxAnswer answer;
    test::answerNextMessageBox(&answer);
    QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
    EXPECT_TRUE(test::answered(answer));
    EXPECT_EQ(answer.text, QString::fromUtf8(c.message));
    EXPECT_EQ(answer.title, QString::fromUtf8("信息："));
    // After each refusal the window stays open for the next folder in the list.
    EXPECT_TRUE(dw->isVisible());  // the user can choose another folder
  }
  QTest::qWait(100);
  // Only HEAD requests may have reached /files/, so no case fetched the file.
  for (const auto& r : sites->requestsTo("/files/")) EXPECT_EQ(r.method, "HEAD");  // nothing was fetched
  dw->close();
}

// A running download can be stopped from the status menu, and closing while it runs asks first.
TEST_F(DownloadWindowTest, RunningDownloadCanBeStoppedAndIsNotQuitWithoutAsking) {
  const std::int64_t size = 4 * 1024 * 1024;
  DownloadWindow* dw = openFor("50", size);
  ASSERT_NE(dw, nullptr);
  // 4 MiB in 16 KiB drips every 50 ms is 256 drips, about 12.8 s, long enough to act mid-transfer.
  sites->setFault("/files/50.mp4", {.dripMs = 50, .dripBytes = 16 * 1024});  // about 13 s
  dw->folderBox()->setText(savePath());
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text().startsWith(QString::fromUtf8("状态：正在下载")); }))
      << window->statusPane()->text().toStdString();
  // The tooltip says how far, how fast and how long.
  ASSERT_TRUE(pumpUntil([&] { return window->progressBar()->toolTip().contains("MB/s"); }));
  EXPECT_TRUE(window->progressBar()->toolTip().startsWith(QString::fromUtf8("已下载 ")));
  EXPECT_TRUE(window->progressBar()->toolTip().contains(QString::fromUtf8(" / 4.00MB，")));
  EXPECT_EQ(window->statusPane()->toolTip(), window->progressBar()->toolTip());

  // Closing asks first; 否 keeps everything running.
  bool ended = false;
  // The hook turns the program's end into a flag that the test can read.
  window->setProgramEnd([&] { ended = true; });
  test::MessageBoxAnswer answer;
  test::answerNextMessageBox(&answer, QMessageBox::No);
  window->close();
  ASSERT_TRUE(test::answered(answer));
  EXPECT_EQ(answer.text, QString::fromUtf8("正在下载，确定要退出吗？"));
  EXPECT_FALSE(ended);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->resultList()->isEnabled());  // usable while downloading
  EXPECT_TRUE(window->searchButton()->isEnabled());

  // 取消下载 in the status bar's popup menu stops it.
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(20, 10),
                               window->progressBar()->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(window->progressBar(), &rightClick);
  ASSERT_TRUE(pumpUntil([&] { return window->statusMenu()->isVisible(); }));
  // Four entries: cancel, the download list, then the program's own two.
  ASSERT_EQ(window->statusMenu()->actions().size(), 4);  // and the program's own 新建下载 and 设置
  EXPECT_EQ(window->statusMenu()->actions()[0]->text(), QString::fromUtf8("取消下载"));
  EXPECT_EQ(window->statusMenu()->actions()[1]->text(), QString::fromUtf8("下载列表\tCtrl+J"));
  EXPECT_TRUE(window->statusMenu()->actions()[0]->isEnabled());
  window->statusMenu()->actions()[0]->trigger();
  // Closes the menu so it does not stay open over later steps.
  window->statusMenu()->close();
  ASSERT_TRUE(pumpUntil([&] { return window->statusPane()->text() == QString::fromUtf8("状态：下载已取消"); }, 5000));
  EXPECT_TRUE(window->resultList()->isEnabled());
  // The tooltip is emptied once no download is running.
  EXPECT_TRUE(window->progressBar()->toolTip().isEmpty());
  // Cancelling leaves nothing in the cache or in the save folder.
  EXPECT_TRUE(QDir(home.path() + "/cache").isEmpty());
  EXPECT_TRUE(QDir(savePath()).isEmpty());
  // No download any more: nothing to cancel, closing asks nothing.
  QApplication::sendEvent(window->progressBar(), &rightClick);
  ASSERT_TRUE(pumpUntil([&] { return window->statusMenu()->isVisible(); }));
  // With nothing running, the cancel entry is disabled.
  EXPECT_FALSE(window->statusMenu()->actions()[0]->isEnabled());
  window->statusMenu()->close();
  // Nothing is asked now, so the window closes at once and the end hook has already run when
  // checked.
  window->close();
  EXPECT_TRUE(ended);
}

// The download window is a separate non-modal window placed clear of the main window, and Qt's
// stock texts are Chinese.
TEST_F(DownloadWindowTest, StockTextsAreChineseAndTheChooserStartsAtTheFolder) {
  DownloadWindow* dw = openFor("51", 1000);
  ASSERT_NE(dw, nullptr);
  // Its own window, not modal, with the program's icon, beside the main
  // window where the screen has room (on this small screen, below it).
  EXPECT_EQ(dw->parentWidget(), window.get());
  EXPECT_TRUE(dw->isWindow());
  EXPECT_FALSE(dw->isModal());
  dw->close();
  ASSERT_TRUE(pumpUntil([&] { return !window->downloadWindow(); }));
  // Moving the main window to the corner before reopening makes the placement run again with this
  // position.
  window->move(0, 0);
  window->resultMenu()->actions()[1]->trigger();
  ASSERT_TRUE(pumpUntil([&] { return window->downloadWindow() && window->downloadWindow()->isVisible(); }));
  dw = window->downloadWindow();
  EXPECT_FALSE(dw->frameGeometry().intersects(window->frameGeometry()));
  EXPECT_FALSE(dw->windowIcon().isNull());
  EXPECT_FALSE(window->windowIcon().isNull());
  EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(256, 256)));

  // The exists-question and an information box: Qt's buttons in Chinese.
  QDir(home.path()).mkpath("save");
  QFile old(savePath() + "Song.mp4");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  dw->folderBox()->setText(savePath());
  test::MessageBoxAnswer question;
  // A file of the same name is already in the folder, so the click raises the exists question,
  // answered No.
  test::answerNextMessageBox(&question, QMessageBox::No);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(test::answered(question));
  // The order of the buttons is checked as well as their texts.
  EXPECT_EQ(question.buttons, (QStringList{QString::fromUtf8("否(N)"), QString::fromUtf8("是(Y)")}));
  // Clearing the name makes the next click raise the information box.
  dw->fileNameBox()->clear();
  test::MessageBoxAnswer info;
  test::answerNextMessageBox(&info);
  QTest::mouseClick(dw->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(test::answered(info));
  EXPECT_EQ(info.buttons, QStringList{QString::fromUtf8("确定")});

  // The chooser opens in the folder 下载到 names, with Chinese labels.
  for (const QString& named : {savePath(), home.path() + "/no-such-folder/"}) {
    SCOPED_TRACE(named.toStdString());
    dw->folderBox()->setText(named);
    QString startedIn;
    QStringList labels;
    // The click blocks while the chooser is modal, so this timer runs inside the chooser's own
    // loop; it records the folder and texts, then rejects. If no chooser is active, nothing is
    // recorded and the folder check fails.
    QTimer::singleShot(50, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser) return;
      startedIn = chooser->directory().absolutePath();
      for (QLabel* l : chooser->findChildren<QLabel*>()) labels << l->text();
      for (QPushButton* b : chooser->findChildren<QPushButton*>()) labels << b->text();
      chooser->reject();
    });
    QTest::mouseClick(dw->findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    const QString expected = QFileInfo(named).isDir() ? QDir(named).absolutePath() : QDir::homePath();
    EXPECT_EQ(startedIn, expected);
    // Look in, Choose, Cancel.
    for (const char* text : {"查找范围：", "选择(&C)", "取消"}) {
      EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text << " in " << labels.join('|').toStdString();
    }
  }

  // Esc does what 取消 does.
  QTest::keyClick(dw, Qt::Key_Escape);
  EXPECT_TRUE(pumpUntil([&] { return !window->downloadWindow(); }));
}

TEST_F(DownloadWindowTest, ThunderHandOffClosesTheWindow) {
  DownloadWindow* dw = openFor("47", 1000);
  ASSERT_NE(dw, nullptr);
  QTest::mouseClick(dw->thunderButton(), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return opened.size() == 1u; }));
  // rfind from position 0 returning 0 is a prefix test.
  EXPECT_EQ(opened[0].rfind("thunder://", 0), 0u);
  EXPECT_TRUE(pumpUntil([&] { return !window->downloadWindow(); }));
}

// A history file of 4000 'g' bytes is reported in a non-modal box and as a note in the download
// list, and is not changed.
TEST(HistoryProblemWindow, AHistoryThatIsNoHistoryIsSaidInABoxAndInTheList) {
  // Garbage where the history belongs: the window says so once it shows,
  // with the path, in a box that waits for nobody, and 下载列表 keeps it as
  // a note, read out as its accessible name.
  test::TempHome home;
  QDir(home.path()).mkpath("data");
  const QString db = home.path() + "/data/downloads.db";
  {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4000, 'g'));
  }
  // Built without the fixture, so the home holding the broken history is the only one in use.
  WindowProgram window = startWindowProgram(test::testSessionOptions());
  window->show();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    box = window->findChild<QMessageBox*>(QStringLiteral("historyProblemBox"));
    return box && box->isVisible();
  }));
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("下载列表"));
  EXPECT_TRUE(box->text().startsWith(QString::fromUtf8("下载列表文件已损坏或不是下载列表，未作改动：") + db)) << fromQt(box->text());
  EXPECT_FALSE(box->isModal());
  // Opening the list must show the same text as a label named historyProblem.
  window->showDownloadList(true);
  ASSERT_NE(window->downloadList(), nullptr);
  auto* note = window->downloadList()->findChild<QLabel*>(QStringLiteral("historyProblem"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), box->text());
  EXPECT_EQ(note->accessibleName(), box->text());
  box->close();
  // The garbage is left as it was.
  QFile f(db);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The 4000 bytes are still exactly as written.
  EXPECT_EQ(f.readAll(), QByteArray(4000, 'g'));
}

// A bad settings line found before the window exists is reported once the window shows, and the
// other lines still apply.
TEST(HistoryProblemWindow, ASettingsLineReadBeforeTheWindowIsThereIsSaidOnceItShows) {
  // The session reads its settings before the window over it is built:
  // what it tells then waits for the window, and is said once, not lost.
  test::TempHome home;
  SessionOptions options = userSessionOptions();
  QDir().mkpath(QFileInfo(toQt(options.settingsPath)).absolutePath());
  {
    QFile f(toQt(options.settingsPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[zumelo]\njobs=5\ngarbage\n");
  }
  WindowProgram window = startWindowProgram(options);
  window->show();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    box = window->findChild<QMessageBox*>(QStringLiteral("settingsProblemBox"));
    return box && box->isVisible();
  }));
  EXPECT_EQ(box->text(), QString::fromUtf8("设置文件的第 3 行无法识别，已忽略（其余设置照常使用）：garbage\n文件：") +
                             toQt(options.settingsPath));
  // Only one such box exists, so the held-back message was not said twice.
  EXPECT_EQ(window->findChildren<QMessageBox*>(QStringLiteral("settingsProblemBox")).size(), 1);
  EXPECT_EQ(window.session().settings().jobs, 5);
  box->close();
}

// A site definition whose search address lacks {keyword} is refused with a pointer to the spot,
// while the other sites still load.
TEST(HistoryProblemWindow, ARefusedSiteDefinitionIsSaidOnceAndNotedInTheListTheOthersStillLoad) {
  test::TempHome home;
  QDir(home.path()).mkpath("data/sites");
  {
    QFile f(home.path() + "/data/sites/broken.yml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("id: broken\nname: x\ndetail: {title: a, kind: b}\nsearch:\n  first: 'http://x.example/s'\n");
  }
  WindowProgram window = startWindowProgram(test::testSessionOptions());
  window->show();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    box = window->findChild<QMessageBox*>(QStringLiteral("sitesProblemBox"));
    return box && box->isVisible();
  }));
  const QString line = home.path() + "/data/sites/broken.yml:5:10: " + QString::fromUtf8("search.first 里没有 {keyword}");
  EXPECT_EQ(box->text(), QString::fromUtf8("这些网站定义有误，没有载入（其余的网站照常可用）：\n") + line);
  EXPECT_EQ(window->findChildren<QMessageBox*>(QStringLiteral("sitesProblemBox")).size(), 1);
  // The shipped sites are offered all the same.
  EXPECT_NE(window->siteRadio("yinyuetai"), nullptr);
  EXPECT_NE(window->siteRadio("iqiyi"), nullptr);
  EXPECT_EQ(window->siteRadio("broken"), nullptr);
  window->showDownloadList(true);
  // The list reuses the historyProblem label for this note.
  auto* note = window->downloadList()->findChild<QLabel*>(QStringLiteral("historyProblem"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text(), box->text());
  box->close();
}

}  // namespace
}  // namespace zumelo
