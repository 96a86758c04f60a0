#pragma once
// One attempt of a search, as a site's search routine sees it: the
// first-page wait with its time-outs and retries, the hits handed over in
// batches, and the endings. What a site does with its pages is its own
// (site.h); what every search shares is behind this interface, which the
// program's search jobs implement.
//
// An attempt runs on a thread of its job and ends by returning. It reports
// only through its job. An attempt whose job has been replaced by a newer
// search stops at its next step without reporting anything more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/stop_check.h"
#include "sites/result_row.h"

namespace zumelo {

enum class SearchEnding { done, noResult, failed, replaced };

class SearchAttempt {
 public:
  virtual ~SearchAttempt() = default;

  virtual const std::string& keyword() const = 0;
  virtual bool current() const = 0;
  // What the attempt's requests ask: abandon them once the search is replaced.
  virtual StopCheck replaced() const = 0;

  // The part every search shares before it reads its site's hits: the
  // first page `request` asks for, looked for at once and after each
  // pause, five empty looks at most, then one more pause; a time-out starts
  // a retry (or ends the search after the third). False when the attempt
  // has nothing more to do. The page comes as UTF-8 (see PageRequest);
  // `answered` gets the address that answered it.
  virtual bool firstPage(const PageRequest& request, std::string& page, std::string* answered = nullptr) = 0;
  // A further page of the search (after the first): "" when it failed.
  virtual std::string page(const PageRequest& request, std::string* answered = nullptr) const = 0;
  // The same for a plain GET of `address` (`gbk`: the pages are in GBK).
  bool firstPage(const std::string& address, std::string& page, bool gbk = false) {
    return firstPage(PageRequest{address, gbk, false, {}, {}}, page);
  }
  // How many hits the site announces, for the progress bar.
  virtual void expect(std::int32_t hits) = 0;
  // Hands the hits over in batches, each marked with the job's site. Returns
  // how many went in (none once the search is replaced).
  virtual std::size_t addRows(std::vector<ResultRow> rows) = 0;
  virtual void end(SearchEnding how) = 0;
};

}  // namespace zumelo
