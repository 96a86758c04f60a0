#pragma once
// How a download is added: the folder check, the name made safe, a taken
// name asked about or numbered, and an earlier download of the same hit
// going on instead of a second one. Where another process owns the list,
// that owner decides (among every client's downloads); here the decision
// and the add are one step that no other add comes between. Any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/protocol/download_history.h"
#include "core/downloads/download_request.h"
#include "core/protocol/list_ownership.h"

namespace zumelo {

class DownloadAdder {
 public:
  // `lists` and `history` must outlive the adder.
  DownloadAdder(ListOwnership& lists, const DownloadHistory& history) : lists_(lists), history_(history) {}

  AddDecision decide(DownloadRequest request, TakenName rule) const;
  // Added as it is (the caller decided); its id, 0 where there is no list.
  std::int64_t addAsIs(const DownloadRequest& request);
  AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier);
  // add() in the process that owns the list.
  AddOutcome addHere(DownloadRequest request, TakenName rule, Earlier earlier);
  std::string addNumbered(std::vector<DownloadRequest> requests);

 private:
  ListOwnership& lists_;
  const DownloadHistory& history_;
  std::mutex addMutex_;  // one add decides at a time, here, for every client
};

}  // namespace zumelo
