#include "core/downloads/phase_rules.h"

namespace zumelo {

namespace {

constexpr int kPhaseCount = 7;

// Rows in JobPhase's order, columns in ListAction's: pause, resume, cancel,
// restart, remove.
constexpr bool kSuits[kPhaseCount][kListActionCount] = {
    /* waiting   */ {true, false, true, false, true},
    /* running   */ {true, false, true, false, true},
    /* paused    */ {false, true, true, false, true},
    /* placing   */ {false, false, false, false, false},
    /* finished  */ {false, false, false, true, true},
    /* failed    */ {false, true, true, true, true},
    /* cancelled */ {false, false, false, true, true},
};
static_assert(static_cast<int>(JobPhase::cancelled) == kPhaseCount - 1);
static_assert(static_cast<int>(ListAction::remove) == kListActionCount - 1);

}  // namespace

bool actionSuits(ListAction action, const DownloadRecord& r) {
  // A download an earlier run left waiting, held for this one, goes on
  // when resumed.
  if (action == ListAction::resume && r.held) return true;
  return kSuits[static_cast<int>(r.phase)][static_cast<int>(action)];
}

}  // namespace zumelo
