// Listing many hits in the real main window (offscreen): how long from the
// search command until the list is complete, and how late a 10 ms timer on
// the window thread runs meanwhile (the longest the window was blocked).
// Pages: iQiyi result pages of 2 000 and 100 000 items from the fake sites.
//   build-bench/bench/zumelo_list_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>

#include "fake_sites.h"
#include "net/curl_handle.h"
#include "net/http.h"
#include "platform/folders.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"

namespace {
using namespace zumelo;

struct Figures {
  double listedMs = 0;  // command to complete list
  double fetchMs = 0;   // fetching and converting the page alone
  double worstLateMs = 0;
};

Figures listPage(MainWindow& window, fake::FakeSites& sites, int items) {
  std::string keyword = "k";
  keyword += std::to_string(items);
  std::vector<fake::Hit> hits;
  hits.reserve(static_cast<std::size_t>(items));
  for (int i = 0; i < items; ++i) {
    hits.push_back({"Song " + std::to_string(i), "03:20", "http://www.iqiyi.com/v_" + std::to_string(i) + ".html"});
  }
  sites.setIqiyiHits(keyword, hits);

  Figures f;
  QElapsedTimer fetch;
  fetch.start();
  fetchUtf8Text("http://so.iqiyi.com/so/q_" + keyword + "_ctg_%E9%9F%B3%E4%B9%90_t_0_page_1_p_1_qc_0_rd_");
  f.fetchMs = static_cast<double>(fetch.nsecsElapsed()) / 1e6;

  // A 10 ms timer: how late each tick comes is how long the window thread
  // was kept from its events.
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double late = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10;
    if (late > f.worstLateMs) f.worstLateMs = late;
    sinceTick.restart();
  });
  window.siteRadio("iqiyi")->setChecked(true);
  window.keywordBox()->setText(QString::fromStdString(keyword));
  QElapsedTimer listed;
  listed.start();
  sinceTick.start();
  probe.start(10);
  QTest::keyClick(window.keywordBox(), Qt::Key_Return);
  while (!(window.resultList()->rowCount() == items && window.searchButton()->isEnabled())) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  f.listedMs = static_cast<double>(listed.nsecsElapsed()) / 1e6;
  probe.stop();
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  fake::FakeSites sites;
  sites.start();
  setConnectTo(sites.connectTo());
  WindowProgram window = startWindowProgram();
  window->show();
  std::printf("| items | fetch and convert alone | command to complete list | worst lateness of a 10 ms timer |\n");
  std::printf("|---|---|---|---|\n");
  for (const int items : {2000, 100000}) {
    const Figures f = listPage(*window, sites, items);
    std::printf("| %d | %.0f ms | %.0f ms | %.1f ms |\n", items, f.fetchMs, f.listedMs, f.worstLateMs);
  }
  window.reset();
  sites.stop();
  return 0;
}
