#pragma once
// The JSON lines the command line prints, each one object on a line, with
// no JSON library in the files that print them.
#include <string>

#include "core/history/download_record.h"
#include "sites/result_row.h"

namespace zumelo::protocol {

// A download in the protocol's Download form (see recordJson).
std::string recordLine(const DownloadRecord& record);

// Hit `n` of a search: {"n", "title", its detail under `detailKind`
// ("singer", "duration"...), "source", "page", "site"}, in that order.
// `downloaded`: the file the hit was saved as, where it is still there.
std::string searchHitLine(int n, const ResultRow& hit, const std::string& detailKind,
                          const std::string& downloaded = "");
// A search that found nothing ("not-found") or reached no site
// ("unreachable"), with the message said.
std::string searchErrorLine(const std::string& error, const std::string& message);

}  // namespace zumelo::protocol
