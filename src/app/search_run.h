#pragma once
// A search and a hit's addresses for front ends without a window (the
// command line): the same workers, retries and time-outs as the window's
// search, told to a collector instead of a list.
#include <chrono>
#include <string>
#include <vector>

#include "app/search_events.h"
#include "app/search_job.h"
#include "sites/result_row.h"

namespace zumelo {

struct SearchOutcome {
  SearchEnd end{.how = SearchEnding::failed};
  std::vector<ResultRow> hits;  // in the order the site lists them
};

// Searches `keyword` (GBK) with `engine` and waits for the ending. The
// calling thread runs the first attempt; a retry runs on a thread of its
// own. Any thread.
SearchOutcome runSearch(Engine engine, const std::string& keyword,
                        std::chrono::milliseconds lookInterval = std::chrono::milliseconds(1000));

// What play opens for a hit: a 音悅台 hit's video address from the parsing
// service, an 爱奇艺 or PPS hit's page; "" when there is none. Any thread
// but the window's (it may wait for the network).
std::string playAddressOf(const ResultRow& hit);

// What a download of the hit fetches (as the window's 下载 resolves it) and
// the file name it proposes; an empty address when there is none (the name
// is proposed all the same), and nothing for a hit of an unknown source.
struct DownloadTarget {
  std::string address;
  std::string fileName;
};
DownloadTarget downloadTargetOf(const ResultRow& hit);

}  // namespace zumelo
