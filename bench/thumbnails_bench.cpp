// The result list's pictures against the window thread: 2 000 hits of a
// JSON site listed in the real main window (offscreen), then scrolled from
// top to bottom a page at a time as fast as the window takes it, once from
// a site whose hits have pictures (each fetched from the fake sites,
// decoded and made small, with an empty cache) and once from the same site
// without them. The figure is how late a 10 ms timer on the window thread
// ran at worst meanwhile: the longest the window was kept from its events.
//   build/bench/zumelo_thumbnails_bench
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "fake_sites.h"
#include "media/file_tags.h"
#include "media_clip.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "sites/site.h"
#include "test_paths.h"
#include "ui/app_setup.h"
#include "ui/main_window.h"

namespace {
using namespace zumelo;
namespace fs = std::filesystem;

constexpr int kHits = 2000;

struct Figures {
  double listedMs = 0;    // command to complete list
  double scrolledMs = 0;  // top to bottom, a page a turn
  double worstLateMs = 0;      // listing and scrolling
  double worstPagingMs = 0;    // paging slowly, the pictures coming in
  int pictures = 0;  // rows showing theirs at the end
  std::size_t fetched = 0;  // pictures asked of the site
};

// The demo's 乐库 as a definition of 50 hits a page and 40 pages, with the
// hits' pictures or without them.
void writeDefinition(const fs::path& folder, const std::string& id, bool pictures) {
  std::ifstream in(fs::path(test::paths::demoSites) / "yueku.yml");
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace("id: yueku", "id: " + id);
  replace("name: 乐库", "name: " + id);
  replace("limit=8", "limit=50");
  replace("{perPage: 8, cap: 20}", "{perPage: 50, cap: 40}");
  if (!pictures) replace("  thumbnail: {json: /cover}\n", "");
  std::ofstream(folder / (id + ".yml")) << text;
}

Figures listAndScroll(MainWindow& window, fake::FakeSites& sites, const std::string& site) {
  const std::size_t before = sites.requestsTo("/covers/").size();
  Figures f;
  double* worst = &f.worstLateMs;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double late = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 10;
    if (late > *worst) *worst = late;
    sinceTick.restart();
  });
  if (QRadioButton* radio = window.siteRadio(site)) {
    radio->click();
  } else {
    window.siteChoice()->setCurrentIndex(window.siteChoice()->findData(QString::fromStdString(site)));
  }
  window.keywordBox()->setText(QString::fromUtf8("五月天"));
  QElapsedTimer clock;
  clock.start();
  sinceTick.start();
  probe.start(10);
  QTest::keyClick(window.keywordBox(), Qt::Key_Return);
  QTableWidget* list = window.resultList();
  while (!(list->rowCount() == kHits && window.searchButton()->isEnabled())) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  f.listedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  // As fast as the window takes it, a page a turn.
  clock.restart();
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(0);
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + bar->pageStep());
    QApplication::processEvents();
  }
  f.scrolledMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  // Then as one reads: from the top, a page every 150 ms for 30 pages,
  // each page's pictures coming in meanwhile.
  worst = &f.worstPagingMs;
  bar->setValue(0);
  for (int page = 0; page < 30; ++page) {
    bar->setValue(bar->value() + bar->pageStep());
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 150) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  probe.stop();
  for (int row = 0; row < list->rowCount(); ++row) f.pictures += !list->item(row, 1)->data(Qt::DecorationRole).isNull();
  f.fetched = sites.requestsTo("/covers/").size() - before;
  return f;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path scratch = fs::temp_directory_path() / ("zumelo-thumbnails-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "sites");
  writeDefinition(scratch / "sites", "with-pictures", true);
  writeDefinition(scratch / "sites", "without", false);

  fake::FakeSites sites;
  sites.start();
  setConnectTo(sites.connectTo());
  const std::string picture = test::makePicture("mjpeg", 480, 270);
  std::vector<fake::FakeSites::RichHit> hits;
  for (int i = 0; i < kHits; ++i) {
    const std::string id = std::to_string(100000 + i);
    hits.push_back({"歌 " + std::to_string(i), "五月天", id, "04:00", "专辑", "2008"});
    sites.route("api.yueku.example", "/covers/" + id + ".jpg", [&picture](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture, "image/jpeg");
    });
  }
  sites.setYuekuHits("五月天", hits);

  // One picture made small, alone (the module loaded first).
  makeThumbnail(picture, 72, 40);
  QElapsedTimer making;
  making.start();
  for (int i = 0; i < 50; ++i) makeThumbnail(picture, 72, 40);
  std::printf("one 480×270 JPEG of %zu bytes made a 72×40 PNG: %.2f ms\n\n", picture.size(),
              static_cast<double>(making.nsecsElapsed()) / 1e6 / 50);

  SpecialFolders folders = specialFolders();
  folders.cache = (scratch / "cache").string() + "/";
  setSpecialFolders(folders);
  SessionOptions options = userSessionOptions();
  options.sites = loadSites({(scratch / "sites").string()});
  for (const DefinitionProblem& p : options.sites.problems()) std::fprintf(stderr, "%s\n", p.text(true).c_str());
  if (!options.sites.find("with-pictures") || !options.sites.find("without")) return 1;
  WindowProgram window = startWindowProgram(options);
  window->show();
  // Seven times each, alternately, each from an empty cache; the medians,
  // and the worst lateness of all seven.
  constexpr int kRounds = 7;
  std::map<std::string, std::vector<Figures>> runs;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* site : {"without", "with-pictures"}) {
      fs::remove_all(scratch / "cache" / "thumbnails");
      runs[site].push_back(listAndScroll(*window, sites, site));
    }
  }
  std::printf("| %d hits, medians of %d runs | command to complete list | scrolled top to bottom | worst lateness of a "
              "10 ms timer, listing and scrolling (worst of all) | paging slowly (worst of all) | rows with their picture "
              "| pictures fetched |\n",
              kHits, kRounds);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const char* site : {"without", "with-pictures"}) {
    std::vector<Figures>& r = runs[site];
    const auto median = [&](auto member) {
      std::vector<double> v;
      for (const Figures& f : r) v.push_back(static_cast<double>(f.*member));
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const auto worst = [&](auto member) {
      double w = 0;
      for (const Figures& f : r) w = std::max(w, f.*member);
      return w;
    };
    std::printf("| %s | %.0f ms | %.0f ms | %.1f ms (%.1f ms) | %.1f ms (%.1f ms) | %.0f | %.0f |\n", site,
                median(&Figures::listedMs), median(&Figures::scrolledMs), median(&Figures::worstLateMs),
                worst(&Figures::worstLateMs), median(&Figures::worstPagingMs), worst(&Figures::worstPagingMs),
                median(&Figures::pictures), median(&Figures::fetched));
  }
  window.reset();
  sites.stop();
  fs::remove_all(scratch);
  return 0;
}
