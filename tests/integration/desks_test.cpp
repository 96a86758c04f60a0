// The session's parts on their own, against the fake sites: the searches
// (the window's replaced by the next, a client's beside them) and the
// resolutions (addresses given by the user, and nothing once ended).
#include <gtest/gtest.h>

#include "app/resolution_desk.h"
#include "app/search_desk.h"
#include "core_fixture.h"
#include "platform/clock.h"
#include "recording_listener.h"

namespace zumelo {
namespace {

class DesksTest : public test::CoreTest {
 protected:
  TellListeners tellEvents() {
    return [this](const std::function<void(SessionListener&)>& event) { event(events); };
  }
  SiteRegistry registry = installedSites();
};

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
  EXPECT_TRUE(desk.acceptsAddress(" http://v.yinyuetai.com/video/55 "));
  EXPECT_FALSE(desk.acceptsAddress("nonsense"));
  desk.end();
  EXPECT_EQ(desk.play(r->resolved[0].hit), 0);
  EXPECT_EQ(desk.resolveForDownload({r->resolved[0].hit}), 0);
}

}  // namespace
}  // namespace zumelo
