// The site definition reader on arbitrary files, and a definition that it
// accepts run on an arbitrary page.
#include "fuzz_support.h"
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
  for (const ResultRow& row : readRows(d, p[1])) {
    // Every hit has a kind of the site's.
    fuzz::check(kindOf(d, row) != nullptr);
    fuzz::check(row.site == d.id);
  }
  (void)searchAddress(d, p[1]);
  (void)hitOfAddress(d, p[1]);
  return 0;
}
