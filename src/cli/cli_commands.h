#pragma once
// The command line's commands. Each returns the process's exit status:
// 0 success, 1 a failed download (or an unusable folder, or a history that
// cannot be read), 2 bad usage, 130 interrupted.
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "sites/result_row.h"

namespace zumelo::cli {

// Downloads `addresses` into `folder` ("" for the current folder) through
// the program's download list, one progress line per download on standard
// output. Ctrl-C stops them with their bytes kept; the same command again
// continues them.
int downloadCommand(const std::vector<std::string>& addresses, const std::string& folder, int connections,
                    const RunOptions& run);

// Searches `keyword` (UTF-8) on `site` and downloads the hits of `numbers`
// (1-based), each resolved as the window's 下载 resolves it.
int downloadHitsCommand(const std::string& site, const std::string& keyword, const std::vector<int>& numbers,
                        const std::string& folder, int connections, const RunOptions& run);

// The download history, as a table or as JSON lines.
int listCommand(bool json);

// Searches `keyword` (UTF-8) on `site` (a site id of the registry) and
// lists the hits, as a table or as JSON lines.
int searchCommand(const std::string& site, const std::string& keyword, bool json, const RunOptions& run);

// Prints what play opens for hit `number` of the search.
int urlCommand(const std::string& site, const std::string& keyword, int number, const RunOptions& run);

// Searches and picks the hits of `numbers` (1-based); nothing, with
// `status` set and the reason said, when the search ends without hits (1)
// or a number is out of range (2).
std::optional<std::vector<ResultRow>> chosenHits(Session& session, Waiter& waiter, const std::string& site,
                                                 const std::string& keyword, const std::vector<int>& numbers,
                                                 int& status);

// The file name a download of `address` gets (UTF-8): the last part of its
// path, "下载.mp4"-style names kept, an empty one "未命名视频.mp4".
std::string fileNameOf(const std::string& address);

}  // namespace zumelo::cli
