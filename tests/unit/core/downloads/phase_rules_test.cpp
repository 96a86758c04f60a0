#include <gtest/gtest.h>

#include <string>

#include "core/downloads/phase_rules.h"

namespace zumelo {
namespace {

TEST(PhaseRules, EachActionSuitsItsPhasesAndAHeldDownloadResumes) {
  // Columns: 暂停, 继续, 取消, 重新下载, 从列表中删除 ("p", "s", "c", "r", "d"
  // where it suits, "-" where it does not).
  const struct {
    JobPhase phase;
    const char* suits;
  } cases[] = {
      {JobPhase::waiting, "p-c-d"},  {JobPhase::running, "p-c-d"}, {JobPhase::paused, "-sc-d"},
      {JobPhase::placing, "-----"},  {JobPhase::finished, "---rd"}, {JobPhase::failed, "-scrd"},
      {JobPhase::cancelled, "---rd"},
  };
  const ListAction actions[] = {ListAction::pause, ListAction::resume, ListAction::cancel, ListAction::restart,
                                ListAction::remove};
  for (const auto& c : cases) {
    DownloadRecord r;
    r.phase = c.phase;
    std::string got;
    for (int i = 0; i < kListActionCount; ++i) got += actionSuits(actions[i], r) ? "pscrd"[i] : '-';
    EXPECT_EQ(got, c.suits) << jobPhaseName(c.phase);
  }
  // A download an earlier run left waiting, held for this one, is resumed.
  DownloadRecord held;
  held.phase = JobPhase::waiting;
  held.held = true;
  EXPECT_TRUE(actionSuits(ListAction::resume, held));
}

}  // namespace
}  // namespace zumelo
