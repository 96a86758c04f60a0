/*
 * Reads values out of a fetched page by rules, each rule taking text by markers, a pattern, a
 * constant, a JSON pointer or an XPath. A PageReading keeps the page text and its parsed forms:
 * JSON is parsed once at construction when the response is JSON, and the HTML tree is parsed on
 * first use. `take` applies a rule to the whole page. `cutRows` splits the page into rows, and
 * `takeFromRow` then applies a rule to one of those rows. Every rule ends the same way in
 * `applyOn`: the raw take, then its filters in order, then its chained rules on the text so far.
 */
#include "sites/page_reading.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xpath.h>
#include <re2/re2.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "text/text_extract.h"
#include "text/text_rules.h"

namespace zumelo {
namespace {

using Json = nlohmann::json;

// Decodes six named entities and decimal or hex character references. An '&' with no ';' within
// ten characters, an unknown name or a rejected code is copied as it stands. For example "&#x41;"
// gives "A", while "&#31;" stays literal because it is a control character.
std::string unescapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::size_t semi = text.find(';', i);
    // The entity name is at most nine characters, so a numeric reference has at most eight digits
    // and `code` cannot wrap.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    bool done = false;
    for (const auto& [n, v] : kNamed) {
      if (name == n) {
        out += v;
        done = true;
      }
    }
    // A non-digit marks the reference invalid but the loop still runs; a value over 0x10FFFF is
    // rejected as well.
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      unsigned long code = 0;
      bool ok = !digits.empty();
      for (const char c : digits) {
        const int v = (c >= '0' && c <= '9') ? c - '0'
                      : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                        : -1;
        if (v < 0) ok = false;
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v < 0 ? 0 : v);
        if (code > 0x10FFFF) ok = false;
      }
      // No character the file system or a terminal would trip over: no
      // control character, no surrogate.
      if (ok && code >= 0x20 && code != 0x7F && (code < 0xD800 || code > 0xDFFF)) {
        // Encodes the code as UTF-8 by its range. For example 233 gives 0xC0|(233>>6) = 0xC3, then
        // 0x80|(233&0x3F) = 0xA9.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (code >> 18));
          out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        done = true;
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Filters run in list order, each on the result of the one before. A prefix followed by a trim is
// therefore not the same as a trim followed by a prefix.
std::string filtered(std::string text, const std::vector<TextFilter>& filters) {
  for (const TextFilter& f : filters) {
    switch (f.kind) {
      case TextFilter::Kind::trim:
        text = trimText(text);
        break;
      case TextFilter::Kind::unescape:
        text = unescapeHtml(text);
        break;
      case TextFilter::Kind::replace:
        text = replacePairs(text, {{f.find, f.with}});
        break;
      case TextFilter::Kind::prefix:
        text = f.find + text;
        break;
    }
  }
  return text;
}

// Every part of the page a rule cuts (rows).
std::vector<std::string> partsOf(const TextRule& rule, const std::string& page) {
  std::vector<std::string> parts;
  if (rule.how == TextRule::How::between) {
    extractAll(page, rule.left, rule.right, parts);
    return parts;
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(rule.pattern, options);
  if (!re.ok()) return parts;
  re2::StringPiece input(page);
  re2::StringPiece match[2];
  // With no group the whole match is the row; otherwise only the first group is.
  const int groups = std::min(re.NumberOfCapturingGroups(), 1);
  std::size_t at = 0;
  while (at <= page.size() && re.Match(input, at, page.size(), RE2::UNANCHORED, match, 2)) {
    const re2::StringPiece& whole = match[0];
    const re2::StringPiece& part = match[groups];
    // A group that took no part in the match gives an empty row rather than skipping it.
    parts.emplace_back(part.data() ? std::string(part.data(), part.size()) : std::string());
    const std::size_t end = static_cast<std::size_t>(whole.data() - page.data()) + whole.size();
    // An empty match moves one byte on; otherwise the same position would match forever.
    at = whole.empty() ? end + 1 : end;
  }
  return parts;
}


// JSON nested deeper than this is no answer of a site: its values would be
// walked and written out recursively.
constexpr int kMaxJsonDepth = 200;

void ignoreXmlError(void*, xmlErrorPtr) {}

// libxml2 set up once, and its complaints about a page kept off the
// terminal (its error handlers are the thread's own).
void quietXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  xmlSetStructuredErrorFunc(nullptr, ignoreXmlError);
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// An empty text gives no document. A text longer than INT_MAX is cut to that length, since libxml2
// takes an int. Recovery mode still builds a tree from a broken page, and no network access is
// allowed.
Doc htmlOf(std::string_view text) {
  quietXml();
  if (text.empty()) return nullptr;
  const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  return Doc(htmlReadMemory(text.data(), size, nullptr, "UTF-8",
                            HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
}

// Counts bracket depth outside strings, skipping each escaped character. It does not check that
// the JSON is valid. For example, 201 '[' in a row fail before the parser's recursion is reached.
bool shallowEnough(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// The text as JSON; a discarded value where it is none.
Json jsonOf(std::string_view text) {
  if (!shallowEnough(text)) return Json(Json::value_t::discarded);
  // Without exceptions, text that is not JSON parses to a discarded value instead of throwing.
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

// Strings come out raw, booleans as "true" or "false", and integers in decimal. Null or missing
// values give "". Floats, arrays and objects are dumped compactly with bad UTF-8 replaced, so
// [1,2] gives "[1,2]".
std::string jsonText(const Json* value) {
  if (!value) return "";
  switch (value->type()) {
    case Json::value_t::string:
      return value->get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value->get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value->get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value->get<std::uint64_t>());
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "";
    default:
      return value->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// The member a pointer's tokens name under `value`; null where missing.
const Json* walk(const Json* value, const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (!value) return nullptr;
    if (value->is_object()) {
      const auto it = value->find(token);
      value = it == value->end() ? nullptr : &*it;
    } else if (value->is_array()) {
      // Only a plain decimal under ten digits with no leading zero is an index. "01", "-1" and "x"
      // all count as missing.
      const bool index = !token.empty() && token.size() < 10 &&
                         std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                         (token == "0" || token.front() != '0');
      const std::size_t at = index ? std::stoul(token) : value->size();
      value = at < value->size() ? &(*value)[at] : nullptr;
    } else {
      return nullptr;
    }
  }
  return value;
}

// Takes ownership of a libxml2 string and frees it; null gives "".
std::string xmlText(xmlChar* owned) {
  std::string text = owned ? reinterpret_cast<const char*>(owned) : "";
  xmlFree(owned);
  return text;
}

struct XPathFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
  void operator()(xmlXPathCompExpr* c) const { xmlXPathFreeCompExpr(c); }
};

// Compiled expressions of one reading, by their text.
using XPathCache = std::map<std::string, std::unique_ptr<xmlXPathCompExpr, XPathFree>>;

// A fresh context is made for each call and anchored at `node` when one is given. With a cache, an
// expression is compiled once per reading. A failed compile leaves its slot empty, so it is tried
// again on the next call. Returns null when the context or the compile fails.
std::unique_ptr<xmlXPathObject, XPathFree> evaluate(xmlDoc* doc, xmlNode* node, const std::string& expression,
                                                    XPathCache* cache) {
  quietXml();
  std::unique_ptr<xmlXPathContext, XPathFree> context(xmlXPathNewContext(doc));
  if (!context) return nullptr;
  if (node) context->node = node;
  xmlXPathCompExpr* compiled = nullptr;
  std::unique_ptr<xmlXPathCompExpr, XPathFree> own;
  if (cache) {
    auto& slot = (*cache)[expression];
    if (!slot) slot.reset(xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(expression.c_str())));
    compiled = slot.get();
  } else {
    own.reset(xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(expression.c_str())));
    compiled = own.get();
  }
  if (!compiled) return nullptr;
  return std::unique_ptr<xmlXPathObject, XPathFree>(xmlXPathCompiledEval(compiled, context.get()));
}

// A node-set gives the text content of its first node, and an empty set gives "". Any other result
// is cast to a string, so count(//a) gives a number such as "3".
std::string xpathText(xmlDoc* doc, xmlNode* node, const std::string& expression, XPathCache* cache) {
  const auto result = evaluate(doc, node, expression, cache);
  if (!result) return "";
  if (result->type == XPATH_NODESET) {
    const xmlNodeSet* set = result->nodesetval;
    if (!set || set->nodeNr < 1) return "";
    return xmlText(xmlNodeGetContent(set->nodeTab[0]));
  }
  return xmlText(xmlXPathCastToString(result.get()));
}

// The node serialized as HTML markup, tags included.
std::string outerHtml(xmlDoc* doc, xmlNode* node) {
  xmlBuffer* buffer = xmlBufferCreate();
  if (!buffer) return "";
  htmlNodeDump(buffer, doc, node);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

// Only the first match counts: its first group, or the whole match when there is no group. The
// pattern is compiled on each call, and an invalid one gives "".
std::string betweenOrPattern(const TextRule& rule, std::string_view part) {
  if (rule.how == TextRule::How::between) return textBetween(part, rule.left, rule.right);
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(rule.pattern, options);
  re2::StringPiece match[2];
  const int groups = std::min(re.NumberOfCapturingGroups(), 1);
  if (re.ok() && re.Match(re2::StringPiece(part.data(), part.size()), 0, part.size(), RE2::UNANCHORED, match, 2) &&
      match[groups].data()) {
    return std::string(match[groups].data(), match[groups].size());
  }
  return "";
}

// What a rule reads: a text, a JSON value, or an element of a document
// (the document itself where the element is null).
struct Unit {
  std::optional<std::string_view> text;
  const Json* json = nullptr;
  xmlDoc* doc = nullptr;
  xmlNode* node = nullptr;
};

// Prefers the text, then the JSON value's text, then the element's markup. A document without an
// element gives "".
std::string unitText(const Unit& u) {
  if (u.text) return std::string(*u.text);
  if (u.json) return jsonText(u.json);
  if (u.doc && u.node) return outerHtml(u.doc, u.node);
  return "";
}

// A JSON rule walks the unit's JSON when it has some, and otherwise parses the unit's text, such
// as a text row holding JSON. An XPath rule likewise parses the text as HTML when no document is
// given, without the cache.
std::string rawTake(const TextRule& rule, const Unit& u, XPathCache* cache) {
  switch (rule.how) {
    case TextRule::How::between:
    case TextRule::How::pattern:
      if (u.text) return betweenOrPattern(rule, *u.text);
      return betweenOrPattern(rule, unitText(u));
    case TextRule::How::value:
      return rule.value;
    case TextRule::How::json: {
      if (u.json) return jsonText(walk(u.json, rule.pointer));
      const Json parsed = jsonOf(unitText(u));
      return parsed.is_discarded() ? "" : jsonText(walk(&parsed, rule.pointer));
    }
    case TextRule::How::xpath: {
      if (u.doc) return xpathText(u.doc, u.node, rule.path, cache);
      const Doc doc = htmlOf(unitText(u));
      return doc ? xpathText(doc.get(), nullptr, rule.path, nullptr) : "";
    }
  }
  return "";
}

// Chained rules each read the previous result as plain text. For example a JSON take whose value
// is HTML can be followed by an XPath rule on it.
std::string applyOn(const TextRule& rule, const Unit& u, XPathCache* cache) {
  std::string text = filtered(rawTake(rule, u, cache), rule.filters);
  for (const TextRule& next : rule.then) text = applyRule(next, text);
  return text;
}

}  // namespace

// The mutable members let const reads parse the HTML and compile expressions once. Row pointers
// point into `json` and `html`, so they stay valid as long as this object lives and until the next
// `cutRows`.
struct PageReading::Parts {
  std::string text;
  Response response = Response::html;
  Json json;
  mutable Doc html;
  mutable bool htmlRead = false;
  mutable XPathCache compiled;
  std::vector<std::string> textRows;
  std::vector<const Json*> jsonRows;
  std::vector<xmlNode*> nodeRows;

  xmlDoc* document() const {
    if (!htmlRead) {
      html = htmlOf(text);
      htmlRead = true;
    }
    return html.get();
  }
  // The text is always offered. JSON is offered only for a JSON response that parsed. For an XPath
  // rule the document is offered, and if it cannot be built the text is dropped so that `take`
  // gives "".
  Unit page(const TextRule& rule) const {
    Unit u;
    u.text = std::string_view(text);
    if (response == Response::json && !json.is_discarded()) u.json = &json;
    if (rule.how == TextRule::How::xpath) {
      u.doc = document();
      if (!u.doc) u.text.reset();  // nothing to read
    }
    return u;
  }
};

PageReading::PageReading(std::string text, Response response) : parts_(std::make_unique<Parts>()) {
  parts_->text = std::move(text);
  parts_->response = response;
  // Any other response leaves `json` discarded, so a JSON rule on such a page parses the text
  // again on every take.
  parts_->json = response == Response::json ? jsonOf(parts_->text) : Json(Json::value_t::discarded);
}

PageReading::~PageReading() = default;

const std::string& PageReading::text() const { return parts_->text; }

std::string PageReading::take(const TextRule& rule) const {
  const Unit u = parts_->page(rule);
  if (rule.how == TextRule::How::xpath && !u.doc) return "";
  return applyOn(rule, u, &parts_->compiled);
}

// Clears all three row lists first, so only the kind just cut is filled. A pointer that is missing
// or does not name an array gives zero rows. Pattern and marker rules cut the raw text. Returns
// the row count.
std::size_t PageReading::cutRows(const TextRule& rows) {
  Parts& p = *parts_;
  p.textRows.clear();
  p.jsonRows.clear();
  p.nodeRows.clear();
  switch (rows.how) {
    case TextRule::How::json: {
      const Json* list = p.json.is_discarded() ? nullptr : walk(&p.json, rows.pointer);
      if (list && list->is_array()) {
        for (const Json& item : *list) p.jsonRows.push_back(&item);
      }
      return p.jsonRows.size();
    }
    case TextRule::How::xpath: {
      xmlDoc* doc = p.document();
      if (!doc) return 0;
      const auto result = evaluate(doc, nullptr, rows.path, &p.compiled);
      if (result && result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) p.nodeRows.push_back(result->nodesetval->nodeTab[i]);
      }
      return p.nodeRows.size();
    }
    default:
      p.textRows = partsOf(rows, p.text);
      return p.textRows.size();
  }
}

// Only one list is non-empty after `cutRows`, so the index picks from that list. An index past its
// end gives "".
std::string PageReading::takeFromRow(std::size_t row, const TextRule& rule) const {
  const Parts& p = *parts_;
  Unit u;
  if (row < p.jsonRows.size()) {
    u.json = p.jsonRows[row];
  } else if (row < p.nodeRows.size()) {
    // Row nodes belong to the page's own document, which was parsed when the rows were cut.
    u.doc = p.html.get();
    u.node = p.nodeRows[row];
  } else if (row < p.textRows.size()) {
    u.text = std::string_view(p.textRows[row]);
  } else {
    return "";
  }
  return applyOn(rule, u, &p.compiled);
}

// A rule on a bare text uses no cache, so an XPath rule here parses and compiles on each call.
std::string applyRule(const TextRule& rule, std::string_view part) {
  Unit u;
  u.text = part;
  return applyOn(rule, u, nullptr);
}

// Errors are routed into `error` only while the compile runs, keeping the first message, and are
// then silenced again. A failed compile that reported no message sets `error` to "?".
bool validXPath(const std::string& expression, std::string& error) {
  quietXml();
  struct Catch {
    static void on(void* user, xmlErrorPtr e) {
      auto* text = static_cast<std::string*>(user);
      if (e && e->message && text->empty()) *text = trimText(e->message);
    }
  };
  error.clear();
  xmlSetStructuredErrorFunc(&error, Catch::on);
  xmlXPathCompExpr* compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(expression.c_str()));
  xmlSetStructuredErrorFunc(nullptr, ignoreXmlError);
  const bool ok = compiled != nullptr;
  xmlXPathFreeCompExpr(compiled);
  if (!ok && error.empty()) error.push_back('?');
  return ok;
}

}  // namespace zumelo
