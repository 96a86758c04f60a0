// The site definition reader on arbitrary files, and a definition that it
// accepts run on an arbitrary page: as a search's answer and as each of
// its resolution steps' answers.
#include "fuzz_support.h"
#include "sites/page_reading.h"
#include "sites/site_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumelo;
  const auto p = fuzz::parts(data, size, 2);
  const auto read = readSiteDefinition(p[0], "fuzz.yml");
  if (const auto* problem = std::get_if<DefinitionProblem>(&read)) {
    // A refusal names the file, and a place inside it or none.
    fuzz::check(problem->text(true).rfind("fuzz.yml", 0) == 0);
    fuzz::check(problem->line >= 0 && problem->column >= 0);
    fuzz::check(!problem->zh.empty() && !problem->en.empty());
    return 0;
  }
  const SiteDefinition& d = std::get<SiteDefinition>(read);
  fuzz::check(!d.id.empty() && !d.kinds.empty());
  const FirstPage first = readFirstPage(d, p[1]);
  fuzz::check(!first.pages || *first.pages <= d.pageCap);
  // The page read whole (JSON, HTML by XPath, markers) against an address,
  // relative addresses made absolute.
  const SearchPage page = readSearchPage(d, p[1], "http://fuzz.example/a/b?c");
  for (const ResultRow& row : page.rows) {
    // Every hit has a kind of the site's.
    fuzz::check(kindOf(d, row) != nullptr);
    fuzz::check(row.site == d.id);
  }
  // The page as each resolution step's answer.
  for (const SiteKind& kind : d.kinds) {
    for (const ResolveStep& step : kind.steps) (void)PageReading(p[1], step.response).take(step.take);
  }
  (void)searchAddress(d, p[1]);
  (void)searchRequest(d, p[1], {false, 2, 40, page.next});
  (void)hitOfAddress(d, p[1]);
  return 0;
}
