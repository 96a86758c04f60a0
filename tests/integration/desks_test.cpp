// The session's parts on their own, against the fake sites: the searches
// (the window's replaced by the next, a client's beside them), the
// resolutions (addresses given by the user, and nothing once ended), who
// holds the list, the history's reads and the add policy.
#include <gtest/gtest.h>

#include "core/downloads/local_list.h"
#include "core/protocol/list_ownership.h"
#include "core/resolve/resolution_desk.h"
#include "core/search/search_desk.h"
#include "core_fixture.h"
#include "platform/clock.h"
#include "recording_listener.h"
#include "wait_until.h"

namespace zumelo {
namespace {

class DesksTest : public test::CoreTest {
 protected:
  TellListeners tellEvents() {
    return [this](const std::function<void(SessionListener&)>& event) { event(events); };
  }
  SiteRegistry registry = installedSites();
};

// What an owner serves, for a test that looks at who owns: nothing but the
// list's own answers.
class NoService : public ListService {
 public:
  protocol::Json call(ClientId, Language, const std::string&, const protocol::Json&, protocol::Error& error) override {
    error.code = protocol::unknownMethod;
    return nullptr;
  }
  protocol::Json downloads() override { return protocol::Json::array(); }
  bool keepsHistory() override { return true; }
};

// A download record as the history keeps it.
DownloadRecord stored(std::int64_t id, JobPhase phase, const std::string& page, const std::string& folder) {
  DownloadRecord r;
  r.id = id;
  r.phase = phase;
  r.page = page;
  r.site = page.empty() ? "" : "yinyuetai";
  r.folder = folder;
  r.fileName = "v" + std::to_string(id) + ".mp4";
  r.address = "http://user:secret@files.example/v" + std::to_string(id) + ".mp4";
  return r;
}

TEST_F(DesksTest, AClientsSearchRunsBesideTheWindowsWhichTheNextReplaces) {
  sites->setIqiyiHits("b", test::hits(2, "B"));
  sites->setIqiyiHits("c", test::hits(1, "C"));
  // The window's first search never gets an answer, so that the next one
  // surely finds it running.
  sites->setFault("/mv", {.silent = true});
  // A clock that never moves: a page ends its wait whenever it comes, and
  // no search times out however slow the machine.
  SearchDesk desk(registry, std::chrono::milliseconds(1000), std::make_shared<ManualClock>(), tellEvents());
  const JobId first = desk.search("yinyuetai", "a");
  const JobId client = desk.search("iqiyi", "b", false);
  const JobId next = desk.search("iqiyi", "c");
  for (const JobId id : {first, client, next}) ASSERT_TRUE(events.searchEnded(id));
  EXPECT_EQ(events.ends(first).at(0).how, SearchEnding::replaced);
  EXPECT_EQ(events.ends(client).at(0).how, SearchEnding::done);
  EXPECT_EQ(events.hits(client).size(), 2u);
  EXPECT_EQ(events.ends(next).at(0).how, SearchEnding::done);
  EXPECT_EQ(desk.hits(next).at(0).title, "C 1");
  EXPECT_EQ(desk.search("nowhere", "a"), 0);
  desk.end();
  EXPECT_EQ(desk.search("yinyuetai", "a"), 0);
}

TEST_F(DesksTest, AddressesGivenAreResolvedAsTheirSitesHitsOrAsFiles) {
  sites->setFile("given.bin", 1234);
  ResolutionDesk desk(registry, steadyClock(), tellEvents());
  const JobId id = desk.resolveAddresses(
      {"http://v.yinyuetai.com/video/55", "  ", fileUrl("given.bin"), "nonsense", fileUrl("")});
  const std::optional<Resolution> r = events.resolution(id);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->resolved.size(), 3u);
  EXPECT_EQ(r->resolved[0].hit.site, "yinyuetai");
  EXPECT_NE(r->resolved[0].target.address.find("/files/55."), std::string::npos) << r->resolved[0].target.address;
  EXPECT_EQ(r->resolved[1].target.address, fileUrl("given.bin"));
  EXPECT_EQ(r->resolved[1].target.fileName, "given.bin");
  EXPECT_EQ(r->resolved[1].size, 1234);
  // An address without a last part gets the untitled name.
  EXPECT_EQ(r->resolved[2].target.fileName, "未命名视频.mp4");
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].hit.pageAddress, "nonsense");
  EXPECT_EQ(r->failed[0].cause, ResolveFailure::notAnAddress);
  // Its page gives no title: named after the address's id.
  EXPECT_EQ(r->resolved[0].target.fileName, "55.mp4");
  EXPECT_TRUE(desk.acceptsAddress(" http://v.yinyuetai.com/video/55 "));
  EXPECT_FALSE(desk.acceptsAddress("nonsense"));
  desk.end();
  EXPECT_EQ(desk.play(r->resolved[0].hit), 0);
  EXPECT_EQ(desk.resolveForDownload({r->resolved[0].hit}), 0);
}

TEST_F(DesksTest, APastedPageIsNamedAsTheSearchNamesItsHit) {
  // A title with the marks the site escapes and a dash of its own.
  sites->setYinyuetaiHits("k", {{"<晴天>-live", "周杰伦", "56"}});
  SearchDesk search(registry, std::chrono::milliseconds(1000), std::make_shared<ManualClock>(), tellEvents());
  const JobId searched = search.search("yinyuetai", "k");
  ASSERT_TRUE(events.searchEnded(searched));
  const std::string hitTitle = search.hits(searched).at(0).title;
  EXPECT_EQ(hitTitle, "《晴天》-live");
  search.end();
  ResolutionDesk desk(registry, steadyClock(), tellEvents());
  const std::optional<Resolution> pasted = events.resolution(desk.resolveAddresses({"http://v.yinyuetai.com/video/56"}));
  ASSERT_TRUE(pasted.has_value());
  ASSERT_EQ(pasted->resolved.size(), 1u);
  EXPECT_EQ(pasted->resolved[0].target.fileName, hitTitle + ".mp4");
  EXPECT_EQ(pasted->resolved[0].hit.title, hitTitle);
  // A hit found by a search keeps its own title: its page is not read.
  const std::size_t pages = sites->requestsTo("/video/56").size();
  const std::optional<Resolution> found =
      events.resolution(desk.resolveForDownload({hit("Other", "http://v.yinyuetai.com/video/56", "yinyuetai", "音悅台")}));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->resolved.at(0).target.fileName, "Other.mp4");
  EXPECT_EQ(sites->requestsTo("/video/56").size(), pages);
  desk.end();
}

TEST_F(DesksTest, OneProcessOwnsTheListAndAnotherTakesItOverWhenTheOwnerEnds) {
  NoService service;
  // A short path (a socket's has room for 107 bytes) in a runtime folder
  // of the user's own, as a client trusts it.
  const auto runtime = std::filesystem::temp_directory_path() / ("zo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string channel = (runtime / "zumelo" / "list.sock").string();
  const auto ownership = [&] {
    return std::make_unique<ListOwnership>([this] { return queueOptions(); }, channel, steadyClock(), service,
                                           nullptr, tellEvents());
  };
  auto first = ownership();
  first->open();
  ASSERT_TRUE(first->owns());
  EXPECT_EQ(first->remote(), nullptr);
  auto second = ownership();
  second->open();
  EXPECT_FALSE(second->owns());
  EXPECT_NE(second->remote(), nullptr);
  first->end();
  EXPECT_TRUE(test::waitUntil([&] { return second->owns(); }));
  second->end();
  EXPECT_EQ(second->list(), nullptr);
  std::filesystem::remove_all(runtime);
}

TEST_F(DesksTest, TheHistoryIsReadPageByPageWithoutAList) {
  // Written by a program that ended during download 2 (no lock held now).
  const std::string f = folder("save") + "/";
  {
    DownloadStore store(downloadOptions.databasePath);
    ASSERT_TRUE(store.ok());
    std::vector<DownloadStore::Change> changes;
    for (const auto& r : {stored(1, JobPhase::finished, "http://v/1", f), stored(2, JobPhase::running, "", f),
                          stored(3, JobPhase::cancelled, "http://v/1", f), stored(4, JobPhase::finished, "", f)}) {
      changes.push_back({r.id, r});
    }
    ASSERT_TRUE(store.write(changes));
  }
  NoService service;
  ListOwnership lists([this] { return queueOptions(); }, "", steadyClock(), service, nullptr, tellEvents());
  // A list never opened reads the history alone.
  const std::shared_ptr<DownloadList> history = lists.reader();
  ASSERT_NE(history, nullptr);
  std::vector<DownloadRecord> rows;
  HistoryProblem problem;
  ASSERT_TRUE(history->downloadsAfter(0, 3, rows, &problem));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].phase, JobPhase::waiting);  // its program is gone: it goes on at the next start
  EXPECT_EQ(rows[0].address, "http://user:***@files.example/v1.mp4");
  ASSERT_TRUE(history->downloadsAfter(rows.back().id, 3, rows, &problem));
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(history->lastId(), 4);
  // The newest of the page, a cancelled one left out.
  const auto latest = history->latestOf("http://v/1", "", f, false);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->id, 1);
  EXPECT_EQ(history->historyCount(4, {}), 3);
  EXPECT_EQ(history->historyCount(4, {1}), 2);
  ASSERT_EQ(history->historyPage(4, {1}, 0, 10).size(), 2u);
  EXPECT_EQ(history->download(3)->phase, JobPhase::cancelled);
  EXPECT_FALSE(history->download(9));

  // Without a database: said as the queue's own problem.
  LocalList none(nullptr, "", {HistoryProblem::Kind::cannotOpen, "/nowhere", ""});
  rows.clear();
  EXPECT_FALSE(none.downloadsAfter(0, 10, rows, &problem));
  EXPECT_EQ(problem.kind, HistoryProblem::Kind::cannotOpen);
}

TEST_F(DesksTest, AddsNumberTakenNamesAndGoOnWithAnEarlierDownloadOfTheSameHit) {
  // The file never comes: the downloads stay under way.
  sites->setFile("slow.bin", 1000);
  sites->setFault("/files/slow.bin", {.silent = true});
  NoService service;
  ListOwnership lists([this] { return queueOptions(); }, "", steadyClock(), service, nullptr, tellEvents());
  lists.open();
  const std::shared_ptr<DownloadList> adder = lists.list();
  ASSERT_NE(adder, nullptr);
  const DownloadRequest request{
      .address = fileUrl("slow.bin"), .folder = folder("save"), .fileName = "clip.mp4", .page = "http://v/7"};
  const AddOutcome first = adder->add(request, TakenName::numbered, Earlier::ignore);
  const AddOutcome second = adder->add(request, TakenName::numbered, Earlier::ignore);
  ASSERT_EQ(first.kind, AddOutcome::added);
  ASSERT_EQ(second.kind, AddOutcome::added);
  EXPECT_EQ(first.fileName, "clip.mp4");
  EXPECT_EQ(second.fileName, "clip (2).mp4");
  // The same hit again goes on with the newest download of it.
  const AddOutcome again = adder->add(request, TakenName::numbered, Earlier::goOn);
  EXPECT_EQ(again.kind, AddOutcome::continued);
  EXPECT_EQ(again.id, second.id);
  // A folder that cannot take it is refused, and nothing is added.
  DownloadRequest nowhere = request;
  nowhere.folder = (dir / "missing" / "deeper").string();
  EXPECT_EQ(adder->add(nowhere, TakenName::numbered, Earlier::ignore).kind, AddOutcome::refused);
  EXPECT_EQ(adder->snapshot().size(), 2u);
  lists.end();
}

}  // namespace
}  // namespace zumelo
