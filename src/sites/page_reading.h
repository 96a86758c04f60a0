#pragma once
// One answer of a site parsed once for all the rules a definition runs on
// it: as a JSON document (search.response: json), as an HTML document
// where XPath rules read it (libxml2's HTML parser, which takes real pages
// as browsers do), and as its text for markers and patterns. Its rows are
// the parts the rows rule cuts: JSON values, elements, or texts.
//
// A reading belongs to the thread that made it.
#include <memory>
#include <string>
#include <string_view>

#include "sites/site_definition.h"

namespace zumelo {

class PageReading {
 public:
  PageReading(std::string text, Response response);
  ~PageReading();
  PageReading(const PageReading&) = delete;
  PageReading& operator=(const PageReading&) = delete;

  // What a rule takes from the whole answer.
  std::string take(const TextRule& rule) const;
  // Cuts the rows; returns how many.
  std::size_t cutRows(const TextRule& rows);
  // What a rule takes from one of the rows.
  std::string takeFromRow(std::size_t row, const TextRule& rule) const;
  // The answer's text.
  const std::string& text() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Whether an XPath expression can be used; why not in `error` (libxml2's words).
bool validXPath(const std::string& expression, std::string& error);

}  // namespace zumelo
