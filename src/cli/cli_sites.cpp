/*
 * Carries out the sites commands: listing the installed site definitions, and trying one
 * definition file on a saved result page or on the first page of a live search. Listing reports
 * each definition problem on standard error, still lists the sites that loaded, and fails when any
 * problem was found. The check prints a numbered table of hits on standard output. On standard
 * error it says what a definition's author needs: how many hits came out, which fields read empty,
 * and why none came.
 */
#include <cstdio>
#include <string>

#include "core/words/wording.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/table_text.h"
#include "text/visible_text.h"

namespace zumelo::cli {

// Read from the environment on every call.
bool englishMessages() { return languageOfEnvironment() == Language::english; }

void sayDefinitionProblems(const SiteRegistry& sites) {
  for (const DefinitionProblem& p : sites.problems()) {
    // FILE:LINE:COLUMN first, as located messages go.
    std::fprintf(stderr, "%s\n", visibleText(p.text(englishMessages())).c_str());
  }
}

int sitesCommand(bool idsOnly) {
  const SiteRegistry sites = installedSites();
  sayDefinitionProblems(sites);
  if (idsOnly) {
    for (const auto& site : sites.all()) std::printf("%s\n", site->id().c_str());
    // The ids still go out, but any definition problem makes the exit a failure.
    return sites.problems().empty() ? kDone : kFailed;
  }
  const CliTexts& t = cliTexts();
  TableText table;
  table.add({t.columnId, t.columnSite, t.columnDefinition});
  for (const auto& site : sites.all()) table.add({site->id(), site->name(), site->origin()});
  std::fputs(table.text().c_str(), stdout);
  return sites.problems().empty() ? kDone : kFailed;
}

int checkSiteCommand(const std::string& file, const std::string& savedPage, const std::string& keyword) {
  const CliTexts& t = cliTexts();
  // Neither source was given, so this is a usage error raised before the definition is read.
  if (savedPage.empty() && keyword.empty()) {
    say(t.checkNeedsPage);
    say(t.seeHelp);
    return kBadUsage;
  }
  const SiteCheck check = checkSite(file, savedPage, keyword);
  if (check.problem) {
    std::fprintf(stderr, "%s\n", visibleText(check.problem->text(englishMessages())).c_str());
    return kFailed;
  }
  if (!check.pageRead) {
    say(t.checkNoPage + (savedPage.empty() ? check.address : savedPage));
    // Without a saved page the check searched live, so an unread page is named by its address and
    // counts as unreachable. An unread saved page is a plain failure.
    return savedPage.empty() ? kUnreachable : kFailed;
  }
  const PageReport& r = check.report;
  TableText table({true});
  table.add({t.columnNumber, t.columnTitle, check.detailTitle, t.columnSource, t.columnPage});
  int n = 0;
  for (const ResultRow& row : r.rows) table.add({std::to_string(++n), row.title, row.detail, row.source, row.pageAddress});
  if (!r.rows.empty()) std::fputs(table.text().c_str(), stdout);
  // What a person mending the definition needs: how many hits came out,
  // and which field read nothing in how many of them.
  std::fprintf(stderr, "%s%zu\n", t.checkRows.c_str(), r.rows.size());
  const std::pair<const char*, std::size_t> empties[] = {
      {"fields.title", r.emptyTitles},         {"fields.detail", r.emptyDetails},
      {"fields.page", r.emptyPages},           {"fields.thumbnail", r.emptyThumbnails},
      {"fields.duration", r.emptyDurations},   {"fields.album", r.emptyAlbums},
      {"fields.year", r.emptyYears}};
  for (const auto& [field, count] : empties) {
    if (count > 0) std::fprintf(stderr, "%s%s%s%zu\n", t.checkEmpty.c_str(), field, t.checkEmptyCount.c_str(), count);
  }
  if (r.rows.empty()) {
    std::fprintf(stderr, "%s\n", (r.first.noResult ? t.checkNoResult : t.checkNoRows).c_str());
    return kNotFound;
  }
  // Hits without a title or a page fail the check; empty counts of the other fields are only
  // reported.
  return r.emptyTitles + r.emptyPages > 0 ? kFailed : kDone;
}

}  // namespace zumelo::cli
