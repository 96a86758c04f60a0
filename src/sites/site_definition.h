#pragma once
// A video site as data: a definition file (YAML) says how the site is
// searched, how its result pages are read into hits, which of its page
// addresses a user may paste, and which resolver plays and downloads each
// kind of hit. The program keeps the resolvers (resolvers.h); everything a
// site's pages say is in its file, so a site that changes its pages is
// mended, and a new site added, without building the program.
//
// The reader refuses a definition it cannot use with the place and the
// reason, as a compiler does ("FILE:LINE:COLUMN: what"). Reading and the
// page functions are pure; a definition is immutable once read and may be
// used from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sites/resolvers.h"
#include "sites/result_row.h"

namespace zumelo {

enum class TextEncoding { utf8, gbk };

// A step applied to a text taken from a page, in the order written.
struct TextFilter {
  enum class Kind { trim, unescape, replace, prefix };
  Kind kind = Kind::trim;
  std::string find;  // replace: what (ASCII letters in any case), prefix: the text put before
  std::string with;  // replace: by what
};

// How one text is taken from a page or from one hit's part of it: the text
// between two markers (ASCII letters in any case), the first capture of an
// RE2 pattern (the whole match without one), or a fixed value; then the
// filters.
struct TextRule {
  enum class How { between, pattern, value };
  How how = How::value;
  std::string left;
  std::string right;
  std::string pattern;
  std::string value;
  std::vector<TextFilter> filters;
};

// How a kind of hit is played or downloaded: a resolver of the program and
// its parameters.
struct ResolverUse {
  Resolver resolver = Resolver::page;
  std::chrono::milliseconds notice{0};  // play: how long the notice stays after opening
  std::string extension;                // download: the file name's extension (".mp4")
};

// A kind of hit: its source label, when a hit is of it, and its resolvers.
// The first kind whose condition holds is the hit's; a kind without a
// condition takes every hit that reaches it.
struct SiteKind {
  std::string id;
  std::string source;
  std::string pageContains;  // the condition: the page address holds this, exactly; "" for none
  ResolverUse play;
  ResolverUse download;
};

// A page address of the site that a user may paste: its host (exactly, or
// the domain and every host under it) and the start of its path, and the
// kind of hit it is.
struct SiteAddress {
  std::string host;
  bool subdomains = false;
  std::string pathStart;
  std::string kind;
};

struct SiteDefinition {
  std::string id;
  int idLine = 0, idColumn = 0;  // where the file names it (from 1)
  std::string name;
  int order = 100;  // the registry lists sites by it, then by id
  std::string detailTitle;
  std::string detailKind;
  TextEncoding pageEncoding = TextEncoding::utf8;
  TextEncoding keywordEncoding = TextEncoding::utf8;
  // Address templates: {keyword} is the encoded keyword, {page} the page's
  // number from 1.
  std::string firstAddress;
  std::string pageAddress;  // "" when the site has one result page
  std::optional<TextRule> pageCount;
  long long pageCap = 100;
  std::optional<TextRule> announced;  // the hits the site announces; none: the first page's rows
  std::string noResult;               // found exactly anywhere in the first page; "" for none
  TextRule rows;                      // between or pattern: each text is one hit's part of the page
  TextRule title;
  std::optional<TextRule> detail;
  TextRule page;
  // The title a video's own page gives (a pasted page address is saved
  // under it, as its hit would be); none: the address's last part. Its
  // filters are the title field's where it has none of its own.
  std::optional<TextRule> pageTitle;
  std::vector<SiteKind> kinds;
  std::vector<SiteAddress> addresses;
  std::string path;  // the file it was read from
};

// Why a definition cannot be used, and where (line and column from 1; 0
// when the place is the whole file), in both of the program's languages.
struct DefinitionProblem {
  std::string path;
  int line = 0;
  int column = 0;
  std::string zh;
  std::string en;
  // "PATH:LINE:COLUMN: what", as editors jump to.
  std::string text(bool english) const;
};

// Definition files larger than this are refused unread.
inline constexpr std::size_t kMaxDefinitionBytes = 256 * 1024;

std::variant<SiteDefinition, DefinitionProblem> readSiteDefinition(std::string_view yaml, const std::string& path);

// ---- Reading a site's pages with its definition ----

// The address of the first result page (page 0) or of page n (from 1).
std::string searchAddress(const SiteDefinition& site, const std::string& keyword, long long page = 0);

// What the first result page says of the whole search.
struct FirstPage {
  bool noResult = false;
  std::int32_t announced = -1;      // -1: the site announces nothing
  std::optional<long long> pages;   // the result pages to read; none: the first page is all
};
FirstPage readFirstPage(const SiteDefinition& site, const std::string& page);

// The hits of one result page, in page order, each with its kind and
// source (and the site's id). A field whose text is missing is left empty;
// the hit is there all the same.
std::vector<ResultRow> readRows(const SiteDefinition& site, const std::string& page);

// What a page gave, field by field, for a person mending a definition.
struct PageReport {
  std::vector<ResultRow> rows;
  FirstPage first;
  std::size_t emptyTitles = 0, emptyDetails = 0, emptyPages = 0;
};
PageReport reportPage(const SiteDefinition& site, const std::string& page);

// The kind of a hit of the site: the one the hit names, else the first
// whose condition its page address meets, else the kind of the pasted
// address it is, else the first without a condition. Null when the site
// has no kind for it.
const SiteKind* kindOf(const SiteDefinition& site, const ResultRow& hit);

// The hit a pasted page address of the site stands for; its title is the
// address's last part without its extension. Nothing when the site does
// not know the address.
std::optional<ResultRow> hitOfAddress(const SiteDefinition& site, const std::string& address);

// The text a rule takes from `part`, filters applied.
std::string applyRule(const TextRule& rule, std::string_view part);

}  // namespace zumelo
