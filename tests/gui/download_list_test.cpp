// The download list window against a real queue and the fake file host:
// what each row shows, and every action from the menu, the buttons and the
// keys.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>

#include "core/history/download_store.h"
#include "core/session/session.h"
#include "download_run.h"
#include "fake_sites_env.h"
#include "gui_support.h"
#include "platform/opener.h"
#include "temp_home.h"
#include "text/codepage.h"
#include "ui/download_list_model.h"
#include "ui/download_list_window.h"
#include "ui/qt_text.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using test::pumpUntil;
using Action = DownloadListWindow::Action;

// The session's download events, carried to the window thread into the model.
class ModelFeed : public SessionListener {
 public:
  explicit ModelFeed(DownloadListModel* model) : m_model(model) {}
  void downloadChanged(const DownloadRecord& r) override {
    QMetaObject::invokeMethod(m_model, [m = m_model, r] { m->changed(r); }, Qt::QueuedConnection);
  }
  void downloadRemoved(std::int64_t id) override {
    QMetaObject::invokeMethod(m_model, [m = m_model, id] { m->removed(id); }, Qt::QueuedConnection);
  }

 private:
  DownloadListModel* m_model;
};

class DownloadListTest : public test::FakeSitesTest {
 protected:
  void SetUp() override {
    FakeSitesTest::SetUp();
    ASSERT_TRUE(home.valid());
    setOpener([this](const std::string& target) { opened.push_back(target); });
    DownloadQueueOptions o;
    o.databasePath = (root() / "history.db").string();
    o.tempFolder = fromQt(home.path() + "/cache/");
    fs::create_directories(root() / "cache");
    o.retryPause = std::chrono::milliseconds(20);
    o.progressEvery = std::chrono::milliseconds(50);
    o.minSegment = 512 * 1024;  // the 4 MB download goes over several connections
    feed = std::make_unique<ModelFeed>(&model);
    SessionOptions options;
    options.downloads = o;
    options.settings = Settings{};
    queue = std::make_unique<Session>(options, std::vector<SessionListener*>{feed.get()});
    model.setAll(queue->downloads());
    list = std::make_unique<DownloadListWindow>(&model, *queue, queue->keepsHistory(), nullptr);
    list->showList(true);
  }
  void TearDown() override {
    list.reset();
    queue.reset();
    QApplication::processEvents();
    setOpener(nullptr);
    FakeSitesTest::TearDown();
  }

  fs::path root() const { return fs::path(home.path().toStdString()); }
  std::string save() const { return fromQt(home.path() + "/save/"); }
  QString cell(int row, int column) const { return model.index(row, column).data().toString(); }
  bool stateIs(int row, const char* text) const { return cell(row, DownloadListModel::state) == QString::fromUtf8(text); }
  // (Through the selection model: selectRow would follow the modifier keys
  // an earlier key click left pressed.)
  void select(int row) {
    QTableView* table = list->table();
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->setFocus();
  }
  QAction* menuItem(Action a) const { return list->menu()->actions()[static_cast<int>(a)]; }

  test::TempHome home;
  DownloadListModel model;
  std::unique_ptr<ModelFeed> feed;
  std::unique_ptr<Session> queue;  // the session, whose downloads the list shows
  std::unique_ptr<DownloadListWindow> list;
  std::vector<std::string> opened;
};

TEST_F(DownloadListTest, RowsShowTheDownloadsAndEveryActionDoesWhatItSays) {
  const std::int64_t slowSize = 4 * 1024 * 1024;
  sites->setFile("slow.mp4", slowSize);
  sites->setFile("quick.mp4", 100000);
  sites->setFault("/files/slow.mp4", {.dripMs = 40, .dripBytes = 16 * 1024});  // 2 to 10 s, by connections
  const std::int64_t slow = queue->addDownload({.address = fileUrl("slow.mp4"), .folder = save(), .fileName = "slow.mp4"});
  const std::int64_t quick = queue->addDownload({.address = fileUrl("quick.mp4"), .folder = save(), .fileName = "quick.mp4"});
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 2 && stateIs(1, "已完成") && stateIs(0, "下载中"); }));
  EXPECT_EQ(cell(1, DownloadListModel::name), "quick.mp4");
  EXPECT_EQ(cell(1, DownloadListModel::size), "97.66KB");
  EXPECT_EQ(cell(1, DownloadListModel::progress), "100%");
  // The running one: its size, a share, a speed and the time it still needs.
  ASSERT_TRUE(pumpUntil([&] { return cell(0, DownloadListModel::speed).endsWith("B/s"); }));
  EXPECT_EQ(cell(0, DownloadListModel::size), "4MB");
  EXPECT_TRUE(cell(0, DownloadListModel::progress).endsWith("%"));
  EXPECT_FALSE(cell(0, DownloadListModel::timeLeft).isEmpty());
  ASSERT_TRUE(pumpUntil([&] { return cell(0, DownloadListModel::connections).toInt() >= 2; }))
      << cell(0, DownloadListModel::connections).toStdString();
  EXPECT_LE(cell(0, DownloadListModel::connections).toInt(), 4);
  EXPECT_EQ(cell(1, DownloadListModel::connections), "");  // only while it runs

  // The finished one: 打开文件 (menu, and Enter) and 打开所在文件夹.
  select(1);
  EXPECT_TRUE(list->suits(Action::openFile));
  EXPECT_FALSE(list->suits(Action::pauseOrResume));
  menuItem(Action::openFile)->trigger();
  QTest::keyClick(list->table(), Qt::Key_Return);
  QTest::mouseClick(list->button(Action::openFolder), Qt::LeftButton);
  const std::string quickPath = save() + "quick.mp4";
  EXPECT_EQ(opened, (std::vector<std::string>{quickPath, quickPath, save()}));

  // The running one: Space pauses and goes on, 取消 stops it and frees its
  // bytes, 重新下载 fetches it whole.
  select(0);
  EXPECT_FALSE(list->suits(Action::openFile));
  QTest::keyClick(list->table(), Qt::Key_Space);
  ASSERT_TRUE(pumpUntil([&] { return stateIs(0, "已暂停"); }));
  EXPECT_EQ(list->button(Action::pauseOrResume)->text(), QString::fromUtf8("继续"));
  EXPECT_GT(fs::file_size(queue->tempPath(slow)), 0u);
  QTest::keyClick(list->table(), Qt::Key_Space);
  ASSERT_TRUE(pumpUntil([&] { return stateIs(0, "下载中"); }));
  EXPECT_EQ(list->button(Action::pauseOrResume)->text(), QString::fromUtf8("暂停"));
  QTest::mouseClick(list->button(Action::cancel), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return stateIs(0, "已取消"); }));
  EXPECT_FALSE(fs::exists(queue->tempPath(slow)));
  EXPECT_TRUE(list->suits(Action::restart));
  sites->setFault("/files/slow.mp4", {});
  menuItem(Action::restart)->trigger();
  ASSERT_TRUE(pumpUntil([&] { return stateIs(0, "已完成"); }));
  EXPECT_TRUE(test::holdsFilePattern(root() / "save" / "slow.mp4", slowSize));

  // Both at once: Delete takes them off the list; the files stay.
  list->table()->selectAll();
  QTest::keyClick(list->table(), Qt::Key_Delete);
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 0; }));
  EXPECT_TRUE(queue->downloads().empty());
  EXPECT_TRUE(fs::exists(root() / "save" / "slow.mp4"));
  EXPECT_TRUE(fs::exists(root() / "save" / "quick.mp4"));
  (void)quick;
}

TEST_F(DownloadListTest, ANewDownloadIsSelectedInSightAndTheFilterNarrowsTheRows) {
  // Thirty downloads of a server that never answers: they stay in the list.
  sites->setFault("/files/", {.silent = true});
  QTableView* table = list->table();
  for (int i = 0; i < 30; ++i) {
    const std::string n = std::to_string(i);
    queue->addDownload({.address = fileUrl("f" + n + ".mp4"), .folder = save(), .fileName = "clip-" + n + ".mp4"});
    // Each one, once in the list, is the one selected, and in sight.
    ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == i + 1; }));
    const QModelIndexList chosen = table->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].data().toString(), toQt("clip-" + n + ".mp4"));
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(chosen[0]))) << i;
  }
  // Ctrl+F goes to the filter; a part of the name or of the address narrows
  // the rows, in any case; Escape brings every row back.
  QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return list->filter()->hasFocus(); }));
  QTest::keyClicks(list->filter(), QStringLiteral("CLIP-2"));
  EXPECT_EQ(table->model()->rowCount(), 11);  // clip-2 and clip-20 to clip-29
  list->filter()->clear();
  QTest::keyClicks(list->filter(), QStringLiteral("files/f7."));
  ASSERT_EQ(table->model()->rowCount(), 1);
  EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("clip-7.mp4"));
  QTest::keyClick(list->filter(), Qt::Key_Escape);
  EXPECT_TRUE(list->filter()->text().isEmpty());
  EXPECT_EQ(table->model()->rowCount(), 30);
  EXPECT_TRUE(list->isVisible());
}

TEST_F(DownloadListTest, AFailureIsSaidInTheRowAndContinueTriesAgain) {
  sites->setFile("flaky.mp4", 200000);
  sites->setFault("/files/flaky.mp4", {.status = 503});
  queue->addDownload({.address = fileUrl("flaky.mp4"), .folder = save(), .fileName = "flaky.mp4"});
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 1 && cell(0, DownloadListModel::state).startsWith(QString::fromUtf8("失败：")); }));
  // The cause, as the answer gave it.
  EXPECT_EQ(cell(0, DownloadListModel::state), QString::fromUtf8("失败：服务器拒绝给出文件，HTTP 503"));
  select(0);
  EXPECT_EQ(list->button(Action::pauseOrResume)->text(), QString::fromUtf8("继续"));
  sites->setFault("/files/flaky.mp4", {});
  QTest::mouseClick(list->button(Action::pauseOrResume), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return stateIs(0, "已完成"); }));
  EXPECT_TRUE(test::holdsFilePattern(root() / "save" / "flaky.mp4", 200000));
}

TEST_F(DownloadListTest, SortedByAColumnTheActionsMeanTheRowsChosenAndFilesGoOnlyAfterTheQuestion) {
  sites->setFile("big.mp4", 300000);
  sites->setFile("small.mp4", 100000);
  queue->addDownload({.address = fileUrl("big.mp4"), .folder = save(), .fileName = "big.mp4"});
  queue->addDownload({.address = fileUrl("small.mp4"), .folder = save(), .fileName = "small.mp4"});
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 2 && stateIs(0, "已完成") && stateIs(1, "已完成"); }));
  QAbstractItemModel* shown = list->table()->model();
  const auto shownName = [&](int row) { return shown->index(row, DownloadListModel::name).data().toString(); };
  EXPECT_EQ(shownName(0), "big.mp4");  // in the order added
  // By size (a number, not its text), both ways.
  list->table()->horizontalHeader()->setSortIndicator(DownloadListModel::size, Qt::AscendingOrder);
  EXPECT_EQ(shownName(0), "small.mp4");
  list->table()->horizontalHeader()->setSortIndicator(DownloadListModel::size, Qt::DescendingOrder);
  EXPECT_EQ(shownName(0), "big.mp4");
  list->table()->horizontalHeader()->setSortIndicator(DownloadListModel::size, Qt::AscendingOrder);

  // The first row shown is the small one: 复制网址 copies its address.
  select(0);
  menuItem(Action::copyAddress)->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), fileUrl("small.mp4"));
  ASSERT_EQ(list->button(Action::removeWithFile), nullptr);  // in the menu only

  // 从列表中删除并删除文件: 否 leaves all as it was; 是 removes the row and its file.
  test::MessageBoxAnswer no;
  test::answerNextMessageBox(&no, QMessageBox::No);
  menuItem(Action::removeWithFile)->trigger();
  ASSERT_TRUE(test::answered(no));
  EXPECT_TRUE(no.text.contains(QString::fromStdString(save() + "small.mp4"))) << no.text.toStdString();
  QApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_TRUE(fs::exists(root() / "save" / "small.mp4"));
  test::MessageBoxAnswer yes;
  test::answerNextMessageBox(&yes, QMessageBox::Yes);
  QTest::keyClick(list->table(), Qt::Key_Delete, Qt::ShiftModifier);
  ASSERT_TRUE(test::answered(yes));
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 1; }));
  EXPECT_FALSE(fs::exists(root() / "save" / "small.mp4"));
  EXPECT_TRUE(fs::exists(root() / "save" / "big.mp4"));
  EXPECT_EQ(shownName(0), "big.mp4");
}

TEST_F(DownloadListTest, TheWindowsSizeAndPlaceAreKeptAndBroughtInsideTheScreen) {
  const QString file = home.path() + "/config/windows.ini";
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const auto openList = [&] {
    auto w = std::make_unique<DownloadListWindow>(&model, *queue, true, nullptr);
    w->setGeometryFile(file);
    w->showList(true);
    return w;
  };
  auto first = openList();
  first->setGeometry(area.left() + 40, area.top() + 30, 600, 280);
  first->close();
  ASSERT_TRUE(QFile::exists(file));
  auto second = openList();
  EXPECT_EQ(second->size(), QSize(600, 280));
  EXPECT_EQ(second->geometry().topLeft(), QPoint(area.left() + 40, area.top() + 30));
  // Kept larger than the screen (the screen changed): inside it again.
  second->setGeometry(area.left() + 200, area.top() + 100, area.width() + 300, area.height() + 200);
  second->close();
  auto third = openList();
  EXPECT_TRUE(area.contains(third->frameGeometry())) << third->frameGeometry().width() << "x" << third->frameGeometry().height();
}

TEST_F(DownloadListTest, ALongHistoryIsReadAPageAtATimeAndARowActedOnJoinsTheList) {
  // 1 000 finished downloads of earlier runs and one paused, in a history of
  // their own; the list's session holds only the paused one.
  list.reset();
  queue.reset();
  const fs::path db = root() / "long.db";
  {
    DownloadStore store(db.string());
    std::vector<DownloadStore::Change> rows;
    for (std::int64_t id = 1; id <= 1001; ++id) {
      DownloadRecord r;
      r.id = id;
      r.address = fileUrl("old.mp4");
      r.folder = save();
      r.fileName = "old-" + std::to_string(id) + ".mp4";
      r.phase = id == 1001 ? JobPhase::paused : JobPhase::finished;
      r.total = 2000 - id;  // the later, the smaller
      r.bytes = id == 1001 ? 0 : r.total;
      r.savedPath = id == 1001 ? "" : save() + r.fileName;
      rows.push_back({id, r});
    }
    ASSERT_TRUE(store.write(rows));
  }
  sites->setFile("old.mp4", 999);
  SessionOptions options;
  options.downloads.databasePath = db.string();
  options.downloads.tempFolder = fromQt(home.path() + "/cache/");
  options.settings = Settings{};
  queue = std::make_unique<Session>(options, std::vector<SessionListener*>{feed.get()});
  ASSERT_EQ(queue->downloads().size(), 1u);
  std::int64_t rowsRead = 0;
  DownloadListModel::History pages;
  pages.upTo = queue->historyEnd();
  pages.count = [&](std::int64_t upTo, const std::vector<std::int64_t>& without) {
    return queue->historyCount(upTo, without);
  };
  pages.page = [&](std::int64_t upTo, const std::vector<std::int64_t>& without, std::int64_t offset, std::int64_t limit) {
    auto page = queue->historyPage(upTo, without, offset, limit);
    rowsRead += static_cast<std::int64_t>(page.size());
    return page;
  };
  model.setAll(queue->downloads(), pages);
  list = std::make_unique<DownloadListWindow>(&model, *queue, true, nullptr);
  list->showList(true);
  QApplication::processEvents();
  // Oldest first, the history's rows before the list's own; only the rows
  // in sight were read.
  ASSERT_EQ(model.rowCount(), 1001);
  EXPECT_EQ(cell(0, DownloadListModel::name), "old-1.mp4");
  EXPECT_EQ(cell(999, DownloadListModel::name), "old-1000.mp4");
  EXPECT_TRUE(stateIs(1000, "已暂停"));
  EXPECT_LT(rowsRead, 500);

  // 重新下载 of a history row: it joins the list's own rows and runs.
  select(499);
  EXPECT_EQ(list->table()->model()->index(499, 0).data().toString(), "old-500.mp4");
  menuItem(Action::restart)->trigger();
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 1001 && cell(1000, DownloadListModel::name) == "old-500.mp4"; }));
  EXPECT_EQ(cell(499, DownloadListModel::name), "old-501.mp4");
  ASSERT_TRUE(pumpUntil([&] { return stateIs(1000, "已完成"); }));
  EXPECT_TRUE(test::holdsFilePattern(root() / "save" / "old-500.mp4", 999));
  // 从列表中删除 of another: gone from the list and from the history.
  select(0);
  QTest::keyClick(list->table(), Qt::Key_Delete);
  ASSERT_TRUE(pumpUntil([&] { return model.rowCount() == 1000; }));
  EXPECT_EQ(cell(0, DownloadListModel::name), "old-2.mp4");
  EXPECT_FALSE(queue->download(1).has_value());
  EXPECT_TRUE(queue->download(2).has_value());
  // Sorted by size, over every row (the history's by their keys).
  list->table()->horizontalHeader()->setSortIndicator(DownloadListModel::size, Qt::AscendingOrder);
  EXPECT_EQ(list->table()->model()->index(0, 0).data().toString(), "old-500.mp4");  // 999 bytes
  EXPECT_EQ(list->table()->model()->index(1, 0).data().toString(), "old-1001.mp4");
  EXPECT_EQ(list->table()->model()->index(999, 0).data().toString(), "old-2.mp4");
}

}  // namespace
}  // namespace zumelo
