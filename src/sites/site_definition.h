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

#include "net/http.h"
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
// RE2 pattern (the whole match without one), a fixed value, the member a
// JSON Pointer names (RFC 6901: a string as it is, a number or a boolean as
// its text, an object or an array as its JSON, null or a missing member as
// nothing), or what an XPath expression gives on HTML (an element's text,
// an attribute's value, or the expression's own string); then the filters.
// A JSON or XPath rule reads a hit's row where the row is a JSON value or
// an element, and otherwise the text it is given (parsed then). `then`:
// rules applied one after another to what this one took (a chain).
struct TextRule {
  enum class How { between, pattern, value, json, xpath };
  How how = How::value;
  std::string left;
  std::string right;
  std::string pattern;
  std::string value;
  std::string path;                  // json: the pointer as written; xpath: the expression
  std::vector<std::string> pointer;  // json: the pointer's reference tokens, unescaped
  std::vector<TextFilter> filters;
  std::vector<TextRule> then;
};

// How an answer of the site is read: as HTML (or any text) or as JSON.
enum class Response { html, json };

// One request of a resolution as data: the address (a template over the
// hit's fields and the last step's value), the site's lines and its own,
// and what it takes from the answer. The last step's text is the address
// played or downloaded.
struct ResolveStep {
  std::string fetch;
  std::vector<std::string> headers;  // the step's own lines, over the site's
  bool post = false;
  std::string body;
  Response response = Response::html;
  TextRule take;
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
  std::vector<ResolveStep> steps;  // what the steps resolver runs (at most kMaxSteps)
};
inline constexpr std::size_t kMaxSteps = 8;

// How a search goes on past its first page: by the pages the first names
// (numbered), by an offset growing by a page's hits, or by the next
// address or cursor each answer gives.
enum class Paging { none, numbered, offset, next };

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
  // Header lines ("Name: value") every request of the site carries: its
  // search pages, resolution steps, the size probe, the download and each
  // fragment of a stream.
  std::vector<std::string> headers;
  Response response = Response::html;  // how the search's answers are read
  // Address templates: {keyword} is the encoded keyword, {page} the page's
  // number from 1, {offset} the hits before the page, {cursor} the cursor
  // the last answer gave (each encoded).
  std::string firstAddress;
  std::string pageAddress;  // "" when the site has one result page
  // A search asked by POST: its body, a template as the addresses are.
  bool post = false;
  std::string body;
  Paging paging = Paging::none;
  std::optional<TextRule> pageCount;  // numbered: how many pages
  long long perPage = 0;              // offset: the hits a full page holds
  std::optional<TextRule> next;       // next: the next address (no page template) or cursor
  long long pageCap = 100;            // no search reads more pages than this
  std::optional<TextRule> announced;  // the hits the site announces; none: the first page's rows
  std::string noResult;               // found exactly anywhere in the first page; "" for none
  TextRule rows;                      // between or pattern: each text is one hit's part of the page
  TextRule title;
  std::optional<TextRule> detail;
  TextRule page;
  // What else a hit says, where the site gives it (none: nothing).
  std::optional<TextRule> thumbnail, duration, album, year;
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

// Where a page of a search stands: the first, or a further one with its
// number ({page}, from 1), the hits before it ({offset}) and the cursor
// the answer before gave ({cursor}; without a page template, the next
// page's address itself).
struct PagePlace {
  bool first = true;
  long long page = 1;
  long long offset = 0;
  std::string cursor;
};
// The first page's request or a further page's, with its body and the
// site's lines.
PageRequest searchRequest(const SiteDefinition& site, const std::string& keyword, const PagePlace& place);
// `address` as a page or an answer writes it, absolute against `base`, the
// address that gave it; as it is where it is absolute already, or where
// there is no base.
std::string absoluteAgainst(const std::string& base, std::string address);

// `text` with each placeholder of `values` ("{title}") in its place,
// percent-encoded (urlEncode), or escaped as inside a JSON string where
// `json` (a body sent as JSON); one that starts the text is put in as it
// is where `firstAsIs` (an address: "{page}").
std::string filledTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                           bool firstAsIs, bool json = false);
// Whether header lines send the body as JSON (a Content-Type naming json).
bool sendsJson(const std::vector<std::string>& headers);

// What the first result page says of the whole search.
struct FirstPage {
  bool noResult = false;
  std::int32_t announced = -1;      // -1: the site announces nothing
  std::optional<long long> pages;   // the result pages to read; none: the first page is all
};
FirstPage readFirstPage(const SiteDefinition& site, const std::string& page);

// The hits of one result page, in page order, each with its kind and
// source (and the site's id). A field whose text is missing is left empty;
// the hit is there all the same. Relative page and thumbnail addresses are
// made absolute against `answered`, the address that gave the page (where
// one is given).
std::vector<ResultRow> readRows(const SiteDefinition& site, const std::string& page, const std::string& answered = {});

// One answer of a search read once: what it says of the whole search (as
// a first page), its hits, and what the next rule takes ("" none).
struct SearchPage {
  FirstPage first;
  std::vector<ResultRow> rows;
  std::string next;
};
SearchPage readSearchPage(const SiteDefinition& site, const std::string& page, const std::string& answered = {});

// What a page gave, field by field, for a person mending a definition.
struct PageReport {
  std::vector<ResultRow> rows;
  FirstPage first;
  std::size_t emptyTitles = 0, emptyDetails = 0, emptyPages = 0;
  std::size_t emptyThumbnails = 0, emptyDurations = 0, emptyAlbums = 0, emptyYears = 0;
};
PageReport reportPage(const SiteDefinition& site, const std::string& page, const std::string& answered = {});

// The kind of a hit of the site: the one the hit names, else the first
// whose condition its page address meets, else the kind of the pasted
// address it is, else the first without a condition. Null when the site
// has no kind for it.
const SiteKind* kindOf(const SiteDefinition& site, const ResultRow& hit);

// The hit a pasted page address of the site stands for; its title is the
// address's last part without its extension. Nothing when the site does
// not know the address.
std::optional<ResultRow> hitOfAddress(const SiteDefinition& site, const std::string& address);

// The text a rule takes from `part`, filters applied, and its chain after.
std::string applyRule(const TextRule& rule, std::string_view part);

}  // namespace zumelo
