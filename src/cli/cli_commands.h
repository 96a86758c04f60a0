#pragma once
// The command line's commands. Each returns the process's exit status, one
// of ExitStatus.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/window/download_view.h"
#include "core/session/session.h"
#include "cli/cli_session.h"

namespace zumelo::cli {

// The exit statuses (the README lists them): what went wrong, for scripts.
enum ExitStatus : int {
  kDone = 0,
  kFailed = 1,       // a search or a download failed, for another cause
  kBadUsage = 2,
  kNotFound = 3,     // the site found nothing, or the file is gone (HTTP 404, 410)
  kUnreachable = 4,  // the network or the site cannot be reached
  kCannotWrite = 5,  // the disk is full, or the folder cannot be written
  kInterrupted = 130,
};

// The status a download's ending gives: kDone when finished, else what its
// failure says.
int exitStatusOf(const DownloadRecord& r);

// The sites: each one's id, name and definition file (1 when a definition
// was refused; it is said on standard error in the compilers' form).
// The sites as a table; with `idsOnly`, their ids alone, one a line (an id
// is letters, digits and "-", so a line can carry nothing else).
int sitesCommand(bool idsOnly);
// One definition file run on a saved result page, or on the live first
// page for `keyword`: the hits it reads on standard output, how many and
// which fields read nothing on standard error.
int checkSiteCommand(const std::string& file, const std::string& savedPage, const std::string& keyword);
// The definitions that were refused, one a line, on standard error.
void sayDefinitionProblems(const SiteRegistry& sites);
bool englishMessages();

// Whether progress is printed (-q leaves it out); set once, at start.
void setQuiet(bool quiet);

// Downloads `addresses` into `folder` ("" for the current folder) through
// the program's download list, one progress line per download on standard
// output. Ctrl-C stops them with their bytes kept; the same command again
// continues them.
// A video page of a known site is resolved as its hit would be. With
// `noWait` the downloads are added and the command returns at once.
// With `audio`, each video's sound track is saved instead (the video is
// not kept).
int downloadCommand(const std::vector<std::string>& addresses, const std::string& folder, int connections,
                    const RunOptions& run, bool noWait = false, bool audio = false);

// Searches `keyword` (UTF-8) on `site` and downloads the hits of `numbers`
// (1-based), each resolved as the window's 下载 resolves it.
int downloadHitsCommand(const std::string& site, const std::string& keyword, const std::vector<int>& numbers,
                        const std::string& folder, int connections, const RunOptions& run, bool noWait = false,
                        bool audio = false);

// Acts on the downloads of `ids` (as `list` numbers them), through the
// list's owner where another program holds it: 2 for an id the list does
// not have (nothing is done), 1 when the action does not suit one of them
// (the others are acted on). Where this process holds the list, a resumed
// or restarted download runs here until it is over, as `download` runs it.
// `all` (resume --all): every download of the list that can go on, those
// another run left waiting too.
int listActionCommand(ListAction action, const std::vector<std::string>& ids, bool deleteFile, bool all = false);

// Does `act` (a resume or a restart of `ids`), then follows those downloads
// of the session's list until they are over, printing their lines; the
// user's stop pauses them. Ends the session.
int followInList(Session& session, const std::vector<std::int64_t>& ids, const std::function<void()>& act);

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

}  // namespace zumelo::cli
