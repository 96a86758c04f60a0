#include <cstdio>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_session.h"
#include "cli/cli_texts.h"
#include "core/protocol/json_lines.h"
#include "cli/table_text.h"
#include "text/codepage.h"

namespace zumelo::cli {
namespace {

// The hits of the search, or its ending said on standard error (and, for
// `json`, as a JSON line on standard output with a stable code): nullopt,
// with the exit status (kInterrupted when the user stopped the wait).
std::optional<std::vector<ResultRow>> hitsOf(Session& session, Waiter& waiter, const std::string& site,
                                             const std::string& keyword, int& status, bool json = false) {
  status = kInterrupted;
  std::vector<ResultRow> hits;
  const JobId id = session.search(site, keyword);
  if (id == 0) {
    // No site to search: none of the definitions was loaded.
    say(cliTexts().noSites);
    status = kFailed;
    return std::nullopt;
  }
  const std::optional<SearchEnd> ended = waiter.waitForSearch(id, hits);
  if (!ended) return std::nullopt;  // the user stopped it
  const SearchEnd& end = *ended;
  const CliTexts& t = cliTexts();
  // A search of every site names the sites that gave nothing, and goes on
  // with the others' hits.
  for (const SiteTrouble& trouble : end.troubles) {
    say(trouble.site +
        (trouble.cause == SearchFailure::siteUnreachable ? t.siteTroubleUnreachable : t.siteTroubleLate));
  }
  if (end.how == SearchEnding::done && !hits.empty()) return hits;
  // Nothing found; or the site did not answer in time, or not at all: the
  // network or the site cannot be reached, either way.
  const bool found = end.how != SearchEnding::failed;
  status = found ? kNotFound : kUnreachable;
  const std::string& said = found ? t.noResult
                            : end.cause == SearchFailure::siteUnreachable ? t.siteUnreachable
                                                                           : t.searchFailed;
  say(said);
  if (json) {
    std::printf("%s\n", protocol::searchErrorLine(found ? "not-found" : "unreachable", said).c_str());
  }
  return std::nullopt;
}

// A session that searches and resolves only.
SessionOptions searchingOnly(const RunOptions& run) {
  SessionOptions options = cliSessionOptions(run);
  options.withDownloads = false;
  return options;
}

}  // namespace

int searchCommand(const std::string& site, const std::string& keyword, bool json, const RunOptions& run) {
  Waiter waiter;
  Session session(searchingOnly(run), {&waiter});
  int status = 0;
  const auto hits = hitsOf(session, waiter, site, keyword, status, json);
  if (!hits) return status;
  // The detail column holds the singer on one site and the duration on
  // another: its title and JSON field say which (each hit's own site's,
  // for a search of every site).
  const std::shared_ptr<const Site> searched = session.sites().find(site);
  const CliTexts& t = cliTexts();
  const auto titleOf = [&](const std::string& kind) {
    return kind == "singer" ? t.columnSinger : kind == "duration" ? t.columnDuration : kind;
  };
  // The hits the user already has (the file still there): a column of
  // their own, shown only where there is one.
  const std::vector<std::string> downloaded = session.downloadedFiles(*hits);
  const bool anyDownloaded =
      std::any_of(downloaded.begin(), downloaded.end(), [](const std::string& p) { return !p.empty(); });
  TableText table({true});
  std::vector<std::string> head = {t.columnNumber, t.columnTitle,
                                   searched ? titleOf(searched->detailKind()) : t.columnDetail, t.columnSource};
  if (anyDownloaded) head.push_back(t.columnDownloaded);
  table.add(head);
  int n = 0;
  for (const ResultRow& r : *hits) {
    const std::string& file = downloaded[static_cast<std::size_t>(n)];
    ++n;
    const std::shared_ptr<const Site> own = searched ? searched : session.sites().find(r.site);
    const std::string kind = own ? own->detailKind() : "detail";
    if (json) {
      std::printf("%s\n", protocol::searchHitLine(n, r, kind, file).c_str());
    } else {
      std::vector<std::string> row = {std::to_string(n), r.title, r.detail, r.source};
      if (anyDownloaded) row.push_back(file.empty() ? "" : t.downloadedMark);
      table.add(row);
    }
  }
  if (!json) std::fputs(table.text().c_str(), stdout);
  return kDone;
}

std::optional<std::vector<ResultRow>> chosenHits(Session& session, Waiter& waiter, const std::string& site,
                                                 const std::string& keyword, const std::vector<int>& numbers,
                                                 int& status) {
  const auto hits = hitsOf(session, waiter, site, keyword, status);
  if (!hits) return std::nullopt;
  std::vector<ResultRow> chosen;
  for (const int n : numbers) {
    if (n < 1 || n > static_cast<int>(hits->size())) {
      const CliTexts& t = cliTexts();
      say(t.noSuchHit + std::to_string(n) + t.hitsInAll + std::to_string(hits->size()));
      status = kBadUsage;
      return std::nullopt;
    }
    chosen.push_back((*hits)[static_cast<std::size_t>(n - 1)]);
  }
  return chosen;
}

int urlCommand(const std::string& site, const std::string& keyword, int number, const RunOptions& run) {
  Waiter waiter;
  Session session(searchingOnly(run), {&waiter});
  int status = 0;
  const auto chosen = chosenHits(session, waiter, site, keyword, {number}, status);
  if (!chosen) return status;
  const ResultRow& hit = chosen->front();
  const std::string address = session.playAddress(hit);
  if (address.empty()) {
    say(cliTexts().resolveFailed + hit.title);
    return kNotFound;
  }
  std::printf("%s\n", address.c_str());
  return kDone;
}

}  // namespace zumelo::cli
