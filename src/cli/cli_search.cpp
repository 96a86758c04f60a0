#include <cstdio>
#include <string>

#include "app/search_run.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/json_text.h"
#include "text/codepage.h"

namespace zumelo::cli {
namespace {

Engine engineOf(const std::string& site) { return site == "iqiyi" ? Engine::iqiyi : Engine::yinyuetai; }

// The hits of the search, or its ending said on standard error (nullopt).
std::optional<std::vector<ResultRow>> hitsOf(const std::string& site, const std::string& keyword) {
  const SearchOutcome outcome = runSearch(engineOf(site), utf8ToGbk(keyword));
  if (outcome.end.how == SearchEnding::done && !outcome.hits.empty()) return outcome.hits;
  const CliTexts& t = cliTexts();
  const std::string& said = outcome.end.how != SearchEnding::failed                     ? t.noResult
                            : outcome.end.cause == SearchFailure::siteUnreachable ? t.siteUnreachable
                                                                                   : t.searchFailed;
  std::fprintf(stderr, "%s\n", said.c_str());
  return std::nullopt;
}

}  // namespace

int searchCommand(const std::string& site, const std::string& keyword, bool json) {
  const auto hits = hitsOf(site, keyword);
  if (!hits) return 1;
  int n = 0;
  for (const ResultRow& r : *hits) {
    ++n;
    if (json) {
      std::printf("{\"n\":%d,\"title\":%s,\"detail\":%s,\"source\":%s,\"page\":%s}\n", n,
                  jsonString(gbkToUtf8(r.title)).c_str(), jsonString(gbkToUtf8(r.detail)).c_str(),
                  jsonString(gbkToUtf8(r.source)).c_str(), jsonString(gbkToUtf8(r.pageAddress)).c_str());
    } else {
      std::printf("%3d  %s  %s  %s\n", n, gbkToUtf8(r.title).c_str(), gbkToUtf8(r.detail).c_str(),
                  gbkToUtf8(r.source).c_str());
    }
  }
  return 0;
}

std::optional<std::vector<ResultRow>> chosenHits(const std::string& site, const std::string& keyword,
                                                 const std::vector<int>& numbers, int& status) {
  const auto hits = hitsOf(site, keyword);
  if (!hits) {
    status = 1;
    return std::nullopt;
  }
  std::vector<ResultRow> chosen;
  for (const int n : numbers) {
    if (n < 1 || n > static_cast<int>(hits->size())) {
      const CliTexts& t = cliTexts();
      std::fprintf(stderr, "%s%d%s%zu\n", t.noSuchHit.c_str(), n, t.hitsInAll.c_str(), hits->size());
      status = 2;
      return std::nullopt;
    }
    chosen.push_back((*hits)[static_cast<std::size_t>(n - 1)]);
  }
  return chosen;
}

int urlCommand(const std::string& site, const std::string& keyword, int number) {
  int status = 0;
  const auto chosen = chosenHits(site, keyword, {number}, status);
  if (!chosen) return status;
  const std::string address = playAddressOf(chosen->front());
  if (address.empty()) {
    std::fprintf(stderr, "%s%s\n", cliTexts().resolveFailed.c_str(), gbkToUtf8(chosen->front().title).c_str());
    return 1;
  }
  std::printf("%s\n", gbkToUtf8(address).c_str());
  return 0;
}

}  // namespace zumelo::cli
