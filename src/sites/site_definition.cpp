/*
 * Reads one site definition from YAML text into a SiteDefinition. At the first fault it refuses,
 * with a message in two languages and the fault's place. It then uses a definition to build search
 * requests, to read search answers into hits through PageReading, and to pick a hit's kind. The
 * reading helpers throw Refusal, and only readSiteDefinition catches it and turns it into a
 * DefinitionProblem, so any check can stop the whole read at once. readSearchPage cuts the rows,
 * takes each field by its rule, makes addresses absolute against the answering address and assigns
 * each row a kind; kindOf and hitOfAddress find kinds for hits that arrive otherwise.
 */
#include "sites/site_definition.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <set>

#include "net/address.h"
#include "sites/page_reading.h"
#include "text/codepage.h"
#include "text/text_extract.h"
#include "text/text_rules.h"
#include "text/visible_text.h"

namespace zumelo {
namespace {

// Thrown inside the reader at the first fault; the reader's caller gets it
// as a problem.
struct Refusal {
  // Where in the YAML the fault sits; readSiteDefinition turns its 0-based line and column into
  // 1-based ones.
  YAML::Mark mark;
  // The message's two texts: DefinitionProblem::text shows en when English is asked for and zh
  // otherwise.
  std::string zh;
  std::string en;
};

// Marked noreturn so that readers such as encodingOf, responseOf and postOf can end on a refusal
// without a return statement; the throw unwinds to readSiteDefinition.
[[noreturn]] void refuse(const YAML::Node& at, std::string zh, std::string en) {
  throw Refusal{at.Mark(), std::move(zh), std::move(en)};
}

// A key's place for messages: "search.first".
std::string joined(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

// A map whose keys are among `allowed`, each once. `where` names it.
void checkMap(const YAML::Node& node, const std::string& where, std::initializer_list<const char*> allowed) {
  // An empty place stands for the file's root, so the message names the file rather than an empty
  // key.
  if (!node.IsMap()) {
    const std::string name = where.empty() ? "the file" : where;
    refuse(node, (where.empty() ? std::string("文件") : where) + " 应是一组“键: 值”", name + " must be a mapping of keys");
  }
  // Holds the names met so far; a second insert of a name fails, which is how a repeated key is
  // caught. A non-scalar key gets the empty name, which no allowed list holds, so it is refused as
  // unknown first.
  std::set<std::string> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const YAML::Node key = it->first;  // a copy: the iterator's pair is a temporary
    const std::string name = key.IsScalar() ? key.Scalar() : std::string();
    if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }) == allowed.end()) {
      std::string known;
      // Joins the allowed keys for the message, e.g. "id, name, order".
      for (const char* a : allowed) known += std::string(known.empty() ? "" : ", ") + a;
      refuse(key, "未知的键 " + joined(where, name) + "（可用：" + known + "）",
             "unknown key " + joined(where, name) + " (known: " + known + ")");
    }
    if (!seen.insert(name).second) {
      refuse(key, "键 " + joined(where, name) + " 出现了两次", "key " + joined(where, name) + " appears twice");
    }
  }
}

// The text of a scalar (a number or a word is text too).
std::string scalarText(const YAML::Node& node, const std::string& where) {
  // A sequence, a map or an undefined node refuses here; a YAML number such as 100 passes as the
  // text "100".
  if (!node.IsScalar()) refuse(node, where + " 应是文字", where + " must be a text");
  return node.Scalar();
}

std::string textOf(const YAML::Node& parent, const char* key, const std::string& where, bool required,
                   bool nonEmpty = true) {
  const YAML::Node node = parent[key];
  // An absent key and an explicit null (a key with nothing after it, or ~) are treated alike:
  // refused when required, else the empty text.
  if (!node.IsDefined() || node.IsNull()) {
    if (required) refuse(parent, "缺少 " + joined(where, key), joined(where, key) + " is missing");
    return "";
  }
  std::string text = scalarText(node, joined(where, key));
  // nonEmpty refuses a key that is present but empty, such as name: "", so a caller that gets ""
  // knows the key was absent.
  if (nonEmpty && text.empty()) refuse(node, joined(where, key) + " 不能为空", joined(where, key) + " must not be empty");
  return text;
}

long long integerOf(const YAML::Node& parent, const char* key, const std::string& where, long long fallback,
                    long long low, long long high) {
  const YAML::Node node = parent[key];
  // A missing or null key gives the fallback unchecked, so the fallback need not lie in low..high:
  // perPage passes 0 with low 1, but it is only read when present.
  if (!node.IsDefined() || node.IsNull()) return fallback;
  const std::string name = joined(where, key);
  const std::string text = scalarText(node, name);
  long long value = 0;
  std::size_t used = 0;
  try {
    // std::stoll skips leading blanks and throws on text with no digits or on overflow; both leave
    // used at 0 and end in the whole-number refusal. Example: "12x" stops after 2 of 3 characters
    // and is refused, while "+5" is taken.
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) refuse(node, name + " 应是整数", name + " must be a whole number");
  // The range is inclusive: with low 1 and high 1000, both 1 and 1000 pass.
  if (value < low || value > high) {
    const std::string range = std::to_string(low) + ".." + std::to_string(high);
    refuse(node, name + " 应在 " + range + " 之间", name + " must be within " + range);
  }
  return value;
}

// An id: lower-case ASCII letters, digits and "-", starting with a letter
// or digit.
bool idShaped(const std::string& text) {
  // Used for site ids, detail kinds and kind ids. Example: "site-2" passes; "-a", "A", "a_b" and
  // any text over 64 characters fail.
  if (text.empty() || text.size() > 64 || text.front() == '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

TextEncoding encodingOf(const YAML::Node& parent, const char* key, const std::string& where) {
  const std::string text = textOf(parent, key, where, false);
  // Absent or null means UTF-8. Only the exact lower-case words are known, so "UTF-8" is refused.
  if (text.empty() || text == "utf-8") return TextEncoding::utf8;
  if (text == "gbk") return TextEncoding::gbk;
  refuse(parent[key], joined(where, key) + " 应是 utf-8 或 gbk", joined(where, key) + " must be utf-8 or gbk");
}

// The placeholders ("{keyword}") a template holds, in order: a name of
// letters, digits and "_" in braces. Any other brace is text (a JSON body's).
std::vector<std::string> placeholdersOf(const std::string& text) {
  std::vector<std::string> out;
  // Each brace is tried as an opening, and the scan resumes just past it, so every brace in the
  // text is looked at.
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    // Only a brace, at least one name character and a closing brace count. Example: in
    // {"q":"{keyword}"} the first brace is followed by a quote and is skipped, and "{keyword}" is
    // returned with its braces; "{}" and "{a b}" are not placeholders.
    if (end > open + 1 && end < text.size() && text[end] == '}') out.push_back(text.substr(open, end - open + 1));
  }
  return out;
}

// A plain substring test, so the placeholder may sit anywhere in the text.
bool holds(const std::string& text, const char* placeholder) { return text.find(placeholder) != std::string::npos; }

// A template whose placeholders are among `allowed`: a web address where
// `address`, else any text.
std::string templateOf(const YAML::Node& parent, const char* key, const std::string& where, bool required,
                       std::initializer_list<const char*> allowed, bool address = true) {
  std::string text = textOf(parent, key, where, required);
  // An absent optional template returns "" before any check; textOf has already refused a required
  // or present-but-empty one.
  if (text.empty()) return text;
  const YAML::Node node = parent[key];
  const std::string name = joined(where, key);
  // Only templates read as web addresses are checked here; step fetches pass address false, and
  // stepsOf checks them itself.
  if (address && !isWebAddress(text)) {
    refuse(node, name + " 应是 http:// 或 https:// 网址", name + " must be an http:// or https:// address");
  }
  if (holdsControl(text) && address) refuse(node, name + " 不能含控制字符", name + " must hold no control characters");
  // Each placeholder must equal one of allowed exactly, braces included. Brace text that is not
  // placeholder-shaped passes (see placeholdersOf).
  for (const std::string& placeholder : placeholdersOf(text)) {
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return placeholder == a; })) {
      refuse(node, name + " 里有未知的占位符 " + placeholder, name + " has an unknown placeholder " + placeholder);
    }
  }
  return text;
}

void requirePlaceholder(const YAML::Node& node, const std::string& name, const std::string& text,
                        const std::string& also, const char* placeholder) {
  if (!holds(text, placeholder) && !holds(also, placeholder)) {
    refuse(node, name + " 里没有 " + placeholder, name + " has no " + placeholder);
  }
}

// A site's or a step's header lines: a map of names to values.
std::vector<std::string> headersOf(const YAML::Node& node, const std::string& where) {
  std::vector<std::string> lines;
  // Absent or null headers give no lines.
  if (!node.IsDefined() || node.IsNull()) return lines;
  if (!node.IsMap()) refuse(node, where + " 应是一组“名字: 值”", where + " must be a mapping of names to values");
  for (auto it = node.begin(); it != node.end(); ++it) {
    const YAML::Node key = it->first;
    const YAML::Node value = it->second;
    const std::string name = key.IsScalar() ? key.Scalar() : std::string();
    // The name must be an HTTP token: ASCII letters, digits and the listed symbols; an empty or
    // non-scalar key fails.
    const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
    if (!token) refuse(key, where + " 的名字不是 HTTP 头的名字：" + name, where + ": not an HTTP header name: " + name);
    const std::string lower = lowerAscii(name);
    // Compared lower-cased, so "Content-Length" is refused as well as "content-length".
    if (lower == "host" || lower == "content-length" || lower == "transfer-encoding" || lower == "connection") {
      refuse(key, where + " 不能定 " + name + "（由程序定）", where + " cannot set " + name + " (the program does)");
    }
    const std::string text = scalarText(value, joined(where, name));
    // A control character in a value, such as a line break, would end the header line early.
    if (holdsControl(text)) {
      refuse(value, joined(where, name) + " 不能含控制字符（换行等）", joined(where, name) + " must hold no control characters");
    }
    // Each earlier line's name part is lower-cased and compared with this name, so "Referer" after
    // "referer" is refused.
    for (const std::string& line : lines) {
      if (lowerAscii(line.substr(0, line.find(':'))) == lower) {
        refuse(key, where + " 里 " + name + " 出现了两次", where + ": " + name + " appears twice");
      }
    }
    // Stored ready to send as "Name: value"; the duplicate check above and sendsJson read lines
    // back in this form.
    lines.push_back(name + ": " + text);
  }
  return lines;
}

// A JSON Pointer's reference tokens (RFC 6901), or a refusal.
std::vector<std::string> pointerOf(const YAML::Node& node, const std::string& text, const std::string& where) {
  std::vector<std::string> tokens;
  // The empty pointer yields no tokens and so names the whole document.
  if (text.empty()) return tokens;
  if (text.front() != '/') refuse(node, where + " 应是以 / 开头的 JSON Pointer", where + " must be a JSON Pointer starting with /");
  // Each token runs to the next slash or to the end; "~0" becomes "~", "~1" becomes "/", and any
  // other "~" refuses. Example: "/a~1b/c~0" gives "a/b" and "c~", and "/" gives one empty token.
  for (std::size_t start = 1;;) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    std::string token;
    for (std::size_t i = start; i < slash; ++i) {
      if (text[i] != '~') {
        token += text[i];
      } else if (i + 1 < slash && (text[i + 1] == '0' || text[i + 1] == '1')) {
        token += text[++i] == '0' ? '~' : '/';
      } else {
        refuse(node, where + " 里的 ~ 后应是 0 或 1", where + ": ~ must be followed by 0 or 1");
      }
    }
    tokens.push_back(std::move(token));
    if (slash == text.size()) break;
    start = slash + 1;
  }
  return tokens;
}

std::vector<TextFilter> filtersOf(const YAML::Node& node, const std::string& where) {
  std::vector<TextFilter> out;
  if (!node.IsDefined() || node.IsNull()) return out;
  if (!node.IsSequence()) refuse(node, where + " 应是一个列表", where + " must be a list");
  // Each item is one filter, kept in list order: the word trim or unescape, or a map with the
  // single key replace or prefix.
  for (const YAML::Node& item : node) {
    TextFilter f;
    if (item.IsScalar() && item.Scalar() == "trim") {
      f.kind = TextFilter::Kind::trim;
    } else if (item.IsScalar() && item.Scalar() == "unescape") {
      f.kind = TextFilter::Kind::unescape;
    } else if (item.IsMap() && item["replace"].IsDefined()) {
      // checkMap refuses a map that holds replace together with other keys, such as prefix.
      checkMap(item, where, {"replace"});
      const YAML::Node pair = item["replace"];
      // replace needs exactly two texts, and the text to find must not be empty; the replacement
      // may be empty.
      if (!pair.IsSequence() || pair.size() != 2 || !pair[0].IsScalar() || !pair[1].IsScalar() ||
          pair[0].Scalar().empty()) {
        refuse(pair, where + " 的 replace 应是 [找什么, 换成什么]", where + ": replace must be [find, replacement]");
      }
      f.kind = TextFilter::Kind::replace;
      f.find = pair[0].Scalar();
      f.with = pair[1].Scalar();
    } else if (item.IsMap() && item["prefix"].IsDefined()) {
      checkMap(item, where, {"prefix"});
      f.kind = TextFilter::Kind::prefix;
      f.find = scalarText(item["prefix"], where + ".prefix");
    } else {
      refuse(item, where + " 里有未知的过滤：可用 trim、unescape、{replace: [a, b]}、{prefix: 文字}",
             where + " has an unknown filter: use trim, unescape, {replace: [a, b]} or {prefix: text}");
    }
    out.push_back(std::move(f));
  }
  return out;
}

void checkPattern(const YAML::Node& node, const std::string& pattern, const std::string& where) {
  RE2::Options options;
  // Keeps RE2 from printing its own log; the error travels in the refusal instead.
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  if (!re.ok()) {
    refuse(node, where + " 的正则表达式有误：" + re.error(), where + ": the pattern is wrong: " + re.error());
  }
  // Zero or one capturing groups are allowed; a pattern such as id=(\d+)&(x), with two groups, is
  // refused.
  if (re.NumberOfCapturingGroups() > 1) {
    refuse(node, where + " 的正则表达式最多一个括号分组", where + ": the pattern may have one capturing group at most");
  }
}

// A rule: {between: [left, right]}, {pattern: RE2}, {value: text},
// {json: POINTER} or {xpath: EXPRESSION}, each with filters where
// `withFilters`; where `chained`, also a list of rules, each applied to what
// the one before took.
TextRule ruleOf(const YAML::Node& node, const std::string& where, bool valueAllowed, bool withFilters = true,
                bool chained = true) {
  // A list applies its rules in turn. The first rule keeps the caller's valueAllowed and
  // withFilters; each later one goes into first.then with no fixed value but with filters. chained
  // is false inside, so a list within a list is refused as not a map.
  if (chained && node.IsSequence()) {
    // Example: an empty list, or one of 9 rules, is refused.
    if (node.size() == 0 || node.size() > 8) {
      refuse(node, where + " 的规则列表应有 1 到 8 条", where + ": a list of rules holds 1 to 8 of them");
    }
    TextRule first = ruleOf(node[0], where + "[0]", valueAllowed, withFilters, false);
    for (std::size_t i = 1; i < node.size(); ++i) {
      first.then.push_back(ruleOf(node[i], where + "[" + std::to_string(i) + "]", false, true, false));
    }
    return first;
  }
  if (!node.IsMap()) refuse(node, where + " 应是一组“键: 值”", where + " must be a mapping of keys");
  // Where filters are not allowed, value is not allowed either: it is missing from the key list,
  // so checkMap refuses it as unknown before the count below.
  if (withFilters) {
    checkMap(node, where, {"between", "pattern", "value", "json", "xpath", "filters"});
  } else {
    checkMap(node, where, {"between", "pattern", "json", "xpath"});
  }
  TextRule rule;
  int ways = 0;
  // Counts the ways present: {between: ..., pattern: ...} gives 2 and is refused, and a map
  // holding only filters gives 0 and is refused too.
  for (const char* way : {"between", "pattern", "value", "json", "xpath"}) ways += node[way].IsDefined() ? 1 : 0;
  if (ways != 1) {
    refuse(node,
           where + (valueAllowed ? " 应有 between、pattern、value、json、xpath 之一" : " 应有 between、pattern、json、xpath 之一"),
           where + (valueAllowed ? " needs one of between, pattern, value, json, xpath"
                                 : " needs one of between, pattern, json, xpath"));
  }
  if (const YAML::Node between = node["between"]; between.IsDefined()) {
    // Both markers must be non-empty scalar texts.
    if (!between.IsSequence() || between.size() != 2 || !between[0].IsScalar() || !between[1].IsScalar() ||
        between[0].Scalar().empty() || between[1].Scalar().empty()) {
      refuse(between, where + ".between 应是 [左标记, 右标记]，都不为空",
             where + ".between must be [left, right], neither empty");
    }
    rule.how = TextRule::How::between;
    rule.left = between[0].Scalar();
    rule.right = between[1].Scalar();
  } else if (const YAML::Node pattern = node["pattern"]; pattern.IsDefined()) {
    rule.how = TextRule::How::pattern;
    rule.pattern = scalarText(pattern, where + ".pattern");
    if (rule.pattern.empty()) refuse(pattern, where + ".pattern 不能为空", where + ".pattern must not be empty");
    // Compiled here only to check it; the rule keeps the pattern's text.
    checkPattern(pattern, rule.pattern, where + ".pattern");
  } else if (const YAML::Node json = node["json"]; json.IsDefined()) {
    rule.how = TextRule::How::json;
    rule.path = scalarText(json, where + ".json");
    // The pointer's text stays in path, and its decoded tokens go in pointer.
    rule.pointer = pointerOf(json, rule.path, where + ".json");
  } else if (const YAML::Node xpath = node["xpath"]; xpath.IsDefined()) {
    rule.how = TextRule::How::xpath;
    rule.path = scalarText(xpath, where + ".xpath");
    std::string error;
    // The empty check comes first, so validXPath is only asked about non-empty expressions.
    if (rule.path.empty()) refuse(xpath, where + ".xpath 不能为空", where + ".xpath must not be empty");
    if (!validXPath(rule.path, error)) {
      refuse(xpath, where + ".xpath 有误：" + error, where + ".xpath is wrong: " + error);
    }
  } else {
    // Reached only when value is the one way present.
    if (!valueAllowed) refuse(node["value"], where + " 不能是固定的 value", where + " cannot be a fixed value");
    rule.how = TextRule::How::value;
    rule.value = scalarText(node["value"], where + ".value");
  }
  // Filters are read for every way; where withFilters is false, checkMap has already refused the
  // key, so the node is undefined and no filters result.
  rule.filters = filtersOf(node["filters"], where + ".filters");
  return rule;
}

Response responseOf(const YAML::Node& parent, const std::string& where) {
  const std::string text = textOf(parent, "response", where, false);
  // Absent means html, so only a JSON answer needs to say so.
  if (text.empty() || text == "html") return Response::html;
  if (text == "json") return Response::json;
  refuse(parent["response"], joined(where, "response") + " 应是 html 或 json", joined(where, "response") + " must be html or json");
}

bool postOf(const YAML::Node& parent, const std::string& where) {
  const std::string text = textOf(parent, "method", where, false);
  // Absent means GET.
  if (text.empty() || text == "get") return false;
  if (text == "post") return true;
  refuse(parent["method"], joined(where, "method") + " 应是 get 或 post", joined(where, "method") + " must be get or post");
}

// The steps of a kind: at least one, at most kMaxSteps.
std::vector<ResolveStep> stepsOf(const YAML::Node& node, const std::string& where) {
  std::vector<ResolveStep> steps;
  // kMaxSteps bounds the list: an empty list, a list over the limit, or a non-list refuses.
  if (!node.IsSequence() || node.size() == 0 || node.size() > kMaxSteps) {
    refuse(node, where + " 应是 1 到 " + std::to_string(kMaxSteps) + " 步的列表",
           where + " must be a list of 1 to " + std::to_string(kMaxSteps) + " steps");
  }
  for (std::size_t i = 0; i < node.size(); ++i) {
    const YAML::Node n = node[i];
    const std::string at = where + "[" + std::to_string(i) + "]";
    checkMap(n, at, {"fetch", "headers", "method", "body", "response", "take"});
    ResolveStep step;
    // The fields of the hit that a fetch or body may hold, plus {value}.
    static constexpr std::initializer_list<const char*> kFields = {"{page}", "{title}", "{detail}", "{thumbnail}",
                                                                   "{duration}", "{album}", "{year}", "{value}"};
    step.fetch = templateOf(n, "fetch", at, true, kFields, false);
    // fetch is required and non-empty, so front() has a character. It must be a whole web address
    // or start with a placeholder, such as "{page}?format=json".
    if (!isWebAddress(step.fetch) && step.fetch.front() != '{') {
      refuse(n["fetch"], at + ".fetch 应是 http:// 或 https:// 网址，或以 {page}、{value} 等开头",
             at + ".fetch must be an http:// or https:// address, or start with {page}, {value} or the like");
    }
    step.headers = headersOf(n["headers"], at + ".headers");
    step.post = postOf(n, at);
    step.body = templateOf(n, "body", at, false, kFields, false);
    if (!step.body.empty() && !step.post) refuse(n["body"], at + ".body 要有 method: post", at + ".body needs method: post");
    step.response = responseOf(n, at);
    if (!n["take"].IsDefined()) refuse(n, "缺少 " + at + ".take", at + ".take is missing");
    // take may be a list of rules but never a fixed value.
    step.take = ruleOf(n["take"], at + ".take", false);
    steps.push_back(std::move(step));
  }
  return steps;
}

ResolverUse resolverOf(const YAML::Node& parent, const char* key, const std::string& where, bool download) {
  const YAML::Node node = parent[key];
  const std::string name = joined(where, key);
  if (!node.IsDefined()) refuse(parent, "缺少 " + name, name + " is missing");
  // Play and download accept different extra keys: play takes a notice time, download a file
  // extension.
  if (download) {
    checkMap(node, name, {"resolver", "extension"});
  } else {
    checkMap(node, name, {"resolver", "notice"});
  }
  ResolverUse use;
  const std::string resolver = textOf(node, "resolver", name, true);
  const std::optional<Resolver> known = resolverNamed(resolver);
  if (!known) {
    refuse(node["resolver"], name + ".resolver 未知：" + resolver + "（可用：parse-service、iqiyi-chain、page、file、steps）",
           name + ".resolver is unknown: " + resolver + " (known: parse-service, iqiyi-chain, page, file, steps)");
  }
  use.resolver = *known;
  if (download) {
    use.extension = textOf(node, "extension", name, true);
    // extension is required and non-empty, so front() has a character. Example: ".mp4" passes,
    // while "mp4", ".a/b" and a text over 16 bytes are refused.
    if (use.extension.front() != '.' || use.extension.size() > 16 ||
        use.extension.find_first_of("/\\") != std::string::npos) {
      refuse(node["extension"], name + ".extension 应以 . 开头，不含 / 和 \\",
             name + ".extension must start with . and hold no / or \\");
    }
  } else {
    // notice is in milliseconds, from 0 to 10000, and 0 when absent.
    use.notice = std::chrono::milliseconds(integerOf(node, "notice", name, 0, 0, 10000));
  }
  return use;
}

SiteDefinition read(const YAML::Node& root, const std::string& path) {
  // An empty file loads as an undefined or null root and is refused before checkMap sees it.
  if (!root.IsDefined() || root.IsNull()) refuse(root, "文件是空的", "the file is empty");
  checkMap(root, "",
           {"id", "name", "order", "detail", "encoding", "headers", "search", "rows", "fields", "pageTitle", "kinds",
            "addresses"});
  SiteDefinition d;
  d.path = path;
  d.id = textOf(root, "id", "", true);
  // The id's place is stored 1-based, as the lines of a DefinitionProblem are.
  d.idLine = root["id"].Mark().line + 1;
  d.idColumn = root["id"].Mark().column + 1;
  // "all" is refused because kAllSites uses that id for the search of every site.
  if (!idShaped(d.id) || d.id == "all") {
    refuse(root["id"], "id 只能由小写字母、数字和 - 组成（all 另有他用）",
           "id must be lower-case letters, digits and - (and not all)");
  }
  d.name = textOf(root, "name", "", true);
  // The name is shown in tables, menus and completions: no control or
  // bidirectional override may travel with it.
  if (holdsControl(d.name)) {
    refuse(root["name"], "name 不能含控制字符（换行、制表符、ESC 等）",
           "name must hold no control characters (line breaks, tabs, ESC and the like)");
  }
  // order defaults to 100 and is kept within ±1000000.
  d.order = static_cast<int>(integerOf(root, "order", "", 100, -1000000, 1000000));
  const YAML::Node detail = root["detail"];
  if (!detail.IsDefined()) refuse(root, "缺少 detail", "detail is missing");
  checkMap(detail, "detail", {"title", "kind"});
  d.detailTitle = textOf(detail, "title", "detail", true);
  d.detailKind = textOf(detail, "kind", "detail", true);
  if (!idShaped(d.detailKind)) {
    refuse(detail["kind"], "detail.kind 只能由小写字母、数字和 - 组成", "detail.kind must be lower-case letters, digits and -");
  }
  d.pageEncoding = encodingOf(root, "encoding", "");

  d.headers = headersOf(root["headers"], "headers");

  const YAML::Node search = root["search"];
  if (!search.IsDefined()) refuse(root, "缺少 search", "search is missing");
  checkMap(search, "search", {"first", "page", "keyword", "method", "body", "response", "pages", "announced", "noResult"});
  d.post = postOf(search, "search");
  d.response = responseOf(search, "search");
  // The body is read before first so that requirePlaceholder can look for {keyword} in either of
  // them.
  d.body = templateOf(search, "body", "search", false, {"{keyword}", "{page}", "{offset}", "{cursor}"}, false);
  if (!d.body.empty() && !d.post) refuse(search["body"], "search.body 要有 method: post", "search.body needs method: post");
  // The first-page address may hold only {keyword}.
  d.firstAddress = templateOf(search, "first", "search", true, {"{keyword}"});
  requirePlaceholder(search["first"], "search.first", d.firstAddress, d.body, "{keyword}");
  d.pageAddress = templateOf(search, "page", "search", false, {"{keyword}", "{page}", "{offset}", "{cursor}"});
  d.keywordEncoding = encodingOf(search, "keyword", "search");
  // When present, pages chooses exactly one kind of paging; count, perPage and next each set
  // paging and their own rule or number.
  if (const YAML::Node pages = search["pages"]; pages.IsDefined()) {
    checkMap(pages, "search.pages", {"count", "perPage", "next", "cap"});
    const int ways = static_cast<int>(pages["count"].IsDefined()) + static_cast<int>(pages["perPage"].IsDefined()) +
                     static_cast<int>(pages["next"].IsDefined());
    if (ways != 1) {
      refuse(pages, "search.pages 应有 count、perPage、next 之一", "search.pages needs one of count, perPage, next");
    }
    // cap limits the pages a numbered count can give: with a count of 250 and a cap of 100,
    // firstOf gives 100 pages.
    d.pageCap = integerOf(pages, "cap", "search.pages", 100, 1, 1000);
    if (pages["count"].IsDefined()) {
      d.paging = Paging::numbered;
      d.pageCount = ruleOf(pages["count"], "search.pages.count", false);
      if (d.pageAddress.empty()) refuse(pages, "有 search.pages 就要有 search.page", "search.pages needs search.page");
      requirePlaceholder(search["page"], "search.page", d.pageAddress, d.body, "{page}");
    } else if (pages["perPage"].IsDefined()) {
      d.paging = Paging::offset;
      d.perPage = integerOf(pages, "perPage", "search.pages", 0, 1, 100000);
      if (d.pageAddress.empty()) refuse(pages, "有 search.pages 就要有 search.page", "search.pages needs search.page");
      // Joining page and body lets one holds test cover both: {offset} or {page} may be in either.
      if (!holds(d.pageAddress + d.body, "{offset}") && !holds(d.pageAddress + d.body, "{page}")) {
        refuse(search["page"], "search.page 里没有 {offset} 或 {page}", "search.page has no {offset} or {page}");
      }
    } else {
      d.paging = Paging::next;
      d.next = ruleOf(pages["next"], "search.pages.next", false);
      // With a page template the answer's text is a cursor for it;
      // without one it is the next page's address.
      if (!d.pageAddress.empty()) requirePlaceholder(search["page"], "search.page", d.pageAddress, d.body, "{cursor}");
    }
    // Every page template must carry the keyword, whatever the paging.
    if (!d.pageAddress.empty()) requirePlaceholder(search["page"], "search.page", d.pageAddress, d.body, "{keyword}");
  } else if (!d.pageAddress.empty()) {
    // page and pages come together, so a page template without pages is refused.
    refuse(search["page"], "有 search.page 就要有 search.pages", "search.page needs search.pages");
  }
  if (const YAML::Node announced = search["announced"]; announced.IsDefined()) {
    d.announced = ruleOf(announced, "search.announced", false);
  }
  // noResult is a marker text; firstOf looks for it in the first page's text.
  d.noResult = textOf(search, "noResult", "search", false);

  if (!root["rows"].IsDefined()) refuse(root, "缺少 rows", "rows is missing");
  // rows is one rule, with no list, no filters and no fixed value: it only cuts the answer into
  // parts.
  d.rows = ruleOf(root["rows"], "rows", false, false, false);
  // PageReading parses the answer as the response says, so JSON rows need a JSON answer and XPath
  // rows need an HTML one.
  if (d.rows.how == TextRule::How::json && d.response != Response::json) {
    refuse(root["rows"], "rows 的 json 要有 search.response: json", "rows.json needs search.response: json");
  }
  if (d.rows.how == TextRule::How::xpath && d.response != Response::html) {
    refuse(root["rows"], "rows 的 xpath 只用于 HTML 的回答", "rows.xpath is for HTML answers");
  }

  const YAML::Node fields = root["fields"];
  if (!fields.IsDefined()) refuse(root, "缺少 fields", "fields is missing");
  checkMap(fields, "fields", {"title", "detail", "page", "thumbnail", "duration", "album", "year"});
  if (!fields["title"].IsDefined()) refuse(fields, "缺少 fields.title", "fields.title is missing");
  if (!fields["page"].IsDefined()) refuse(fields, "缺少 fields.page", "fields.page is missing");
  // Every field's rule may be a fixed value, because valueAllowed is true for all of them.
  d.title = ruleOf(fields["title"], "fields.title", true);
  if (fields["detail"].IsDefined()) d.detail = ruleOf(fields["detail"], "fields.detail", true);
  d.page = ruleOf(fields["page"], "fields.page", true);
  // Reads an optional field's rule only when its key is present; otherwise the optional stays
  // empty.
  const auto optionalField = [&](const char* name, std::optional<TextRule>& rule) {
    if (fields[name].IsDefined()) rule = ruleOf(fields[name], std::string("fields.") + name, true);
  };
  optionalField("thumbnail", d.thumbnail);
  optionalField("duration", d.duration);
  optionalField("album", d.album);
  optionalField("year", d.year);
  if (const YAML::Node pageTitle = root["pageTitle"]; pageTitle.IsDefined()) {
    d.pageTitle = ruleOf(pageTitle, "pageTitle", false);
    // A pageTitle with no filters of its own takes title's filters; one with any filters of its
    // own keeps only those.
    if (d.pageTitle->filters.empty()) d.pageTitle->filters = d.title.filters;
  }

  const YAML::Node kinds = root["kinds"];
  if (!kinds.IsDefined()) refuse(root, "缺少 kinds", "kinds is missing");
  if (!kinds.IsSequence() || kinds.size() == 0) refuse(kinds, "kinds 应是不为空的列表", "kinds must be a list, not empty");
  // Set by any kind without when; rowsOf and kindOf fall back to such a kind for a hit that no
  // condition takes.
  bool catchAll = false;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const YAML::Node k = kinds[i];
    const std::string where = "kinds[" + std::to_string(i) + "]";
    checkMap(k, where, {"id", "source", "when", "play", "download", "steps"});
    SiteKind kind;
    kind.id = textOf(k, "id", where, true);
    if (!idShaped(kind.id)) {
      refuse(k["id"], where + ".id 只能由小写字母、数字和 - 组成", where + ".id must be lower-case letters, digits and -");
    }
    // Each new id is compared exactly with the kinds read so far.
    for (const SiteKind& other : d.kinds) {
      if (other.id == kind.id) refuse(k["id"], where + ".id 重复：" + kind.id, where + ".id repeats " + kind.id);
    }
    kind.source = textOf(k, "source", where, true);
    if (const YAML::Node when = k["when"]; when.IsDefined()) {
      checkMap(when, where + ".when", {"page-contains"});
      kind.pageContains = textOf(when, "page-contains", where + ".when", true);
    } else {
      catchAll = true;
    }
    kind.play = resolverOf(k, "play", where, false);
    kind.download = resolverOf(k, "download", where, true);
    // steps are required exactly when play or download uses the steps resolver, and are refused
    // otherwise.
    const bool usesSteps = kind.play.resolver == Resolver::steps || kind.download.resolver == Resolver::steps;
    if (k["steps"].IsDefined()) {
      if (!usesSteps) {
        refuse(k["steps"], where + ".steps 没有用上：play 或 download 应是 resolver: steps",
               where + ".steps is unused: play or download needs resolver: steps");
      }
      kind.steps = stepsOf(k["steps"], where + ".steps");
    } else if (usesSteps) {
      refuse(k, where + " 用 resolver: steps，却缺少 " + where + ".steps", where + " uses resolver: steps but has no steps");
    }
    d.kinds.push_back(std::move(kind));
  }
  if (!catchAll) {
    refuse(kinds, "kinds 里至少要有一种没有 when 的（其余的链接归它）",
           "kinds needs one kind without when (it takes the hits no other kind takes)");
  }

  // Read after kinds, since each address must name a kind that has already been read.
  if (const YAML::Node addresses = root["addresses"]; addresses.IsDefined()) {
    if (!addresses.IsSequence()) refuse(addresses, "addresses 应是一个列表", "addresses must be a list");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const YAML::Node a = addresses[i];
      const std::string where = "addresses[" + std::to_string(i) + "]";
      checkMap(a, where, {"host", "domain", "path", "kind"});
      SiteAddress address;
      const bool host = a["host"].IsDefined();
      // Exactly one of host and domain is allowed; domain also matches subdomains (see
      // hostMatches).
      if (host == a["domain"].IsDefined()) refuse(a, where + " 应有 host 或 domain 之一", where + " needs host or domain");
      // Lower-cased here, as kindOf and hitOfAddress lower-case the host they compare with it.
      address.host = lowerAscii(textOf(a, host ? "host" : "domain", where, true));
      address.subdomains = !host;
      address.pathStart = textOf(a, "path", where, true);
      // path is required and non-empty. It is matched as a prefix: "/v/" takes "/v/123".
      if (address.pathStart.front() != '/') refuse(a["path"], where + ".path 应以 / 开头", where + ".path must start with /");
      address.kind = textOf(a, "kind", where, true);
      if (std::none_of(d.kinds.begin(), d.kinds.end(), [&](const SiteKind& k) { return k.id == address.kind; })) {
        refuse(a["kind"], where + ".kind 不是 kinds 里的：" + address.kind, where + ".kind is not one of kinds: " + address.kind);
      }
      d.addresses.push_back(std::move(address));
    }
  }
  return d;
}

std::int32_t toInt32(long long v) {
  // Example: 5000000000 becomes 2147483647, and anything below the int32 range becomes its
  // minimum.
  return static_cast<std::int32_t>(
      std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool hostMatches(const SiteAddress& a, const std::string& host) {
  if (host == a.host) return true;
  return a.subdomains && host.size() > a.host.size() && host.ends_with("." + a.host);
}

}  // namespace

std::string DefinitionProblem::text(bool english) const {
  std::string out = path;
  // A line of 0 means no place is known, so only the path comes before the message; otherwise the
  // result reads like "a.yml:3:5: id is missing".
  if (line > 0) out += ":" + std::to_string(line) + ":" + std::to_string(column);
  return out + ": " + (english ? en : zh);
}

namespace {

// The line (from 1) of a document marker after the first line of content:
// one definition a file, and a further document would be ignored in
// silence. 0 when there is none. (Found in the text: the library's reader
// of several documents loops on some malformed input.)
int secondDocumentLine(std::string_view yaml) {
  bool content = false;
  int lineNumber = 0;
  // Walks the text line by line; a last line without '\n' ends at the end of the text.
  for (std::size_t at = 0; at < yaml.size();) {
    const std::size_t end = std::min(yaml.find('\n', at), yaml.size());
    const std::string_view line = yaml.substr(at, end - at);
    ++lineNumber;
    // A marker is "---" alone or followed by a blank, a tab or a CR; "----" and "---x" are not
    // markers.
    const bool marker =
        line.rfind("---", 0) == 0 && (line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r');
    // Markers before any content, such as a leading "---", are allowed. Example: "---\nid:
    // a\n---\n" gives 3.
    if (marker && content) return lineNumber;
    // Content is any line that is not a marker, not empty or blank, and does not start with '#' or
    // '%'.
    if (!marker && !line.empty() && line[0] != '#' && line[0] != '%' &&
        line.find_first_not_of(" \t\r") != std::string_view::npos) {
      content = true;
    }
    at = end + 1;
  }
  return 0;
}

}  // namespace

std::variant<SiteDefinition, DefinitionProblem> readSiteDefinition(std::string_view yaml, const std::string& path) {
  // Builds a problem from a 0-based mark; a null mark leaves the line at 0, which
  // DefinitionProblem::text shows without a place.
  auto problem = [&](const YAML::Mark& mark, std::string zh, std::string en) {
    DefinitionProblem p;
    p.path = path;
    if (!mark.is_null()) {
      p.line = mark.line + 1;
      p.column = mark.column + 1;
    }
    p.zh = std::move(zh);
    p.en = std::move(en);
    return p;
  };
  // Size and UTF-8 are checked before any parsing, and no place is reported for them.
  if (yaml.size() > kMaxDefinitionBytes) {
    return problem(YAML::Mark::null_mark(), "文件太大（最多 256 KiB）", "the file is too large (256 KiB at most)");
  }
  if (!validUtf8(yaml)) return problem(YAML::Mark::null_mark(), "文件不是 UTF-8 文字", "the file is not UTF-8 text");
  try {
    if (const int line = secondDocumentLine(yaml); line > 0) {
      YAML::Mark mark;
      // The found line is 1-based and the mark is 0-based, so one is taken off here and problem
      // adds it back.
      mark.line = line - 1;
      mark.column = 0;
      return problem(mark, "文件里有第二个 YAML 文档（一个文件只放一个网站）",
                     "the file holds a second YAML document (one site a file)");
    }
    // read may throw Refusal from any check, and YAML::Load throws YAML::Exception on malformed
    // text; each becomes the returned problem.
    return read(YAML::Load(std::string(yaml)), path);
  } catch (const Refusal& r) {
    return problem(r.mark, r.zh, r.en);
  } catch (const YAML::Exception& e) {
    return problem(e.mark, "YAML 有误：" + e.msg, "YAML error: " + e.msg);
  }
}

std::string searchAddress(const SiteDefinition& site, const std::string& keyword, long long page) {
  // The keyword goes through utf8ToCodePage where keywordEncoding is gbk, and is then
  // percent-encoded.
  const std::string encoded =
      urlEncode(site.keywordEncoding == TextEncoding::gbk ? utf8ToCodePage(keyword) : keyword);
  const std::string number = std::to_string(page < 1 ? 1 : page);
  // Page 0 picks the first-page template and any other page the page template; {page} is never
  // below 1. Replacement is case-sensitive, so {Keyword} stays as written. Example: page 3 puts
  // "3" for {page}.
  return replacePairs(page == 0 ? site.firstAddress : site.pageAddress,
                      {{"{keyword}", encoded}, {"{page}", number}}, {.caseSensitive = true});
}

namespace {

std::string jsonEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", b);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool sendsJson(const std::vector<std::string>& headers) {
  for (const std::string& line : headers) {
    const std::string lower = lowerAscii(line);
    // The match ignores case, and only the presence of json in the line counts: "Content-Type:
    // application/json; charset=utf-8" matches.
    if (lower.starts_with("content-type:") && lower.find("json") != std::string::npos) return true;
  }
  return false;
}

std::string filledTemplate(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                           bool firstAsIs, bool json) {
  std::string out;
  out.reserve(text.size());
  // Scans once, left to right. At each "{" the first listed name that matches is replaced and
  // skipped whole, so a value is never scanned again for placeholders; other braces are copied as
  // text.
  for (std::size_t at = 0; at < text.size();) {
    bool put = false;
    if (text[at] == '{') {
      for (const auto& [name, value] : values) {
        if (text.compare(at, name.size(), name) == 0) {
          // With firstAsIs, a placeholder at position 0 goes in unchanged. Otherwise values are
          // JSON-escaped where json is set, and percent-encoded where it is not.
          out += firstAsIs && at == 0 ? value : json ? jsonEscaped(value) : urlEncode(value);
          at += name.size();
          put = true;
          break;
        }
      }
    }
    if (!put) out += text[at++];
  }
  return out;
}

PageRequest searchRequest(const SiteDefinition& site, const std::string& keyword, const PagePlace& place) {
  PageRequest request;
  request.gbk = site.pageEncoding == TextEncoding::gbk;
  request.post = site.post;
  request.headers = site.headers;
  // The keyword's bytes in the site's encoding, then encoded as every value is.
  const std::string bytes = site.keywordEncoding == TextEncoding::gbk ? utf8ToCodePage(keyword) : keyword;
  // A negative page becomes 1 and a negative offset 0; the cursor goes in as text and is encoded
  // like the rest.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"{keyword}", bytes},
      {"{page}", std::to_string(place.page < 1 ? 1 : place.page)},
      {"{offset}", std::to_string(place.offset < 0 ? 0 : place.offset)},
      {"{cursor}", place.cursor}};
  // With next paging and no page template, the cursor is itself the next page's address, which
  // readSearchPage has made absolute, so it is used unchanged.
  if (!place.first && site.paging == Paging::next && site.pageAddress.empty()) {
    request.address = place.cursor;
  } else {
    request.address = filledTemplate(place.first ? site.firstAddress : site.pageAddress, values, false);
  }
  // The body is JSON-escaped when the site's headers send JSON, and percent-encoded otherwise; an
  // empty body template gives an empty body.
  request.body = filledTemplate(site.body, values, false, sendsJson(site.headers));
  return request;
}

// An address a page gives, absolute against the page's own. A reference
// from the host ("/v/1") or from the scheme ("//host/v/1") of plain
// printable ASCII without dot segments is joined at once: a JSON answer
// gives thousands of them, and the full resolution (RFC 3986, through
// libcurl) costs more than reading the answer; every other one is resolved
// in full.
std::string absoluteAgainst(const std::string& answered, std::string address) {
  // With nothing to resolve, or nothing to resolve against, the address is returned as given.
  if (address.empty() || answered.empty()) return address;
  const std::string lower = lowerAscii(address.substr(0, 8));
  if (lower.starts_with("http://") || lower.starts_with("https://")) return address;
  const bool plain = std::all_of(address.begin(), address.end(), [](char c) { return c > ' ' && c < 0x7F && c != '\\'; }) &&
                     address.find("/.") == std::string::npos;
  const std::size_t scheme = answered.find("://");
  if (plain && address[0] == '/' && scheme != std::string::npos) {
    if (address.size() > 1 && address[1] == '/') return answered.substr(0, scheme + 1) + address;
    // An answered address with no path, query or fragment gives npos, and all of it is kept.
    const std::size_t end = answered.find_first_of("/?#", scheme + 3);
    return answered.substr(0, end) + address;
  }
  // Relative references such as "v/1", and ones with dot segments or unusual characters, go to
  // resolveAddress; when it gives nothing, the reference is returned unchanged.
  std::string resolved = resolveAddress(answered, address);
  return resolved.empty() ? address : resolved;
}

namespace {

FirstPage firstOf(const SiteDefinition& site, const PageReading& reading) {
  FirstPage first;
  // noResult is looked for only when the definition names a marker.
  first.noResult = !site.noResult.empty() && findText(reading.text(), site.noResult, 1, true) > 0;
  // The announced count is clamped into int32 (see toInt32).
  if (site.announced) first.announced = toInt32(readInteger(reading.take(*site.announced)));
  if (site.pageCount) {
    // A page that names no count is the only page; a count that is no
    // number reads as 0 pages.
    const std::string count = reading.take(*site.pageCount);
    if (!count.empty()) first.pages = std::min(readInteger(count), site.pageCap);
  }
  return first;
}

std::vector<ResultRow> rowsOf(const SiteDefinition& site, PageReading& reading, const std::string& answered) {
  std::vector<ResultRow> rows;
  // cutRows must come before any takeFromRow, because the row indexes refer to the parts it cut.
  const std::size_t count = reading.cutRows(site.rows);
  rows.reserve(count);
  // An optional field with no rule gives "".
  const auto optional = [&](std::size_t i, const std::optional<TextRule>& rule) {
    return rule ? reading.takeFromRow(i, *rule) : std::string();
  };
  for (std::size_t i = 0; i < count; ++i) {
    ResultRow row;
    row.title = reading.takeFromRow(i, site.title);
    row.detail = optional(i, site.detail);
    // Page and thumbnail addresses are made absolute against the address that answered; the other
    // fields stay as taken.
    row.pageAddress = absoluteAgainst(answered, reading.takeFromRow(i, site.page));
    row.thumbnail = absoluteAgainst(answered, optional(i, site.thumbnail));
    row.duration = optional(i, site.duration);
    row.album = optional(i, site.album);
    row.year = optional(i, site.year);
    row.site = site.id;
    // Only the kinds' own conditions decide a found hit's kind.
    for (const SiteKind& k : site.kinds) {
      // Kinds are tried in file order, so a kind without when that is listed before others takes
      // every hit.
      if (k.pageContains.empty() || findText(row.pageAddress, k.pageContains, 1, true) > 0) {
        row.kind = k.id;
        row.source = k.source;
        break;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

FirstPage readFirstPage(const SiteDefinition& site, const std::string& page) {
  // Parses the page only for its counts and its marker; no rows are cut.
  return firstOf(site, PageReading(page, site.response));
}

SearchPage readSearchPage(const SiteDefinition& site, const std::string& page, const std::string& answered) {
  PageReading reading(page, site.response);
  SearchPage out;
  out.first = firstOf(site, reading);
  out.rows = rowsOf(site, reading, answered);
  if (site.next) out.next = trimText(reading.take(*site.next));
  // Without a page template, next is an address and is made absolute; with one, it is a cursor and
  // stays as it is (see searchRequest).
  if (!out.next.empty() && site.pageAddress.empty()) out.next = absoluteAgainst(answered, out.next);
  return out;
}

const SiteKind* kindOf(const SiteDefinition& site, const ResultRow& hit) {
  // The order of preference: the kind the hit already names; then the first kind whose condition
  // its page address holds; then the first address rule whose host and path prefix match; then the
  // first kind without when. A stored kind id that is no longer in the definition falls through to
  // the later tests.
  if (!hit.kind.empty()) {
    for (const SiteKind& k : site.kinds) {
      if (k.id == hit.kind) return &k;
    }
  }
  for (const SiteKind& k : site.kinds) {
    if (!k.pageContains.empty() && findText(hit.pageAddress, k.pageContains, 1, true) > 0) return &k;
  }
  const AddressParts parts = addressParts(hit.pageAddress);
  const std::string host = lowerAscii(parts.host);
  for (const SiteAddress& a : site.addresses) {
    if (hostMatches(a, host) && parts.path.rfind(a.pathStart, 0) == 0) {
      for (const SiteKind& k : site.kinds) {
        if (k.id == a.kind) return &k;
      }
    }
  }
  for (const SiteKind& k : site.kinds) {
    if (k.pageContains.empty()) return &k;
  }
  // Reached only when every kind has a when, which read never lets a definition have.
  return nullptr;
}

std::vector<ResultRow> readRows(const SiteDefinition& site, const std::string& page, const std::string& answered) {
  PageReading reading(page, site.response);
  return rowsOf(site, reading, answered);
}

PageReport reportPage(const SiteDefinition& site, const std::string& page, const std::string& answered) {
  PageReport report;
  const SearchPage read = readSearchPage(site, page, answered);
  report.first = read.first;
  report.rows = read.rows;
  for (const ResultRow& r : report.rows) {
    // A bool adds 0 or 1. Title and page are counted on every row; the optional fields only where
    // the definition has a rule for them.
    report.emptyTitles += r.title.empty();
    report.emptyDetails += site.detail && r.detail.empty();
    report.emptyPages += r.pageAddress.empty();
    report.emptyThumbnails += site.thumbnail && r.thumbnail.empty();
    report.emptyDurations += site.duration && r.duration.empty();
    report.emptyAlbums += site.album && r.album.empty();
    report.emptyYears += site.year && r.year.empty();
  }
  return report;
}

std::optional<ResultRow> hitOfAddress(const SiteDefinition& site, const std::string& address) {
  const AddressParts parts = addressParts(address);
  const std::string host = lowerAscii(parts.host);
  for (const SiteAddress& a : site.addresses) {
    // The path must start with the rule's path and be longer than it: with path "/v/", "/v/"
    // itself is skipped while "/v/12" matches.
    if (!hostMatches(a, host) || parts.path.size() <= a.pathStart.size() || parts.path.rfind(a.pathStart, 0) != 0) {
      continue;
    }
    const auto kind = std::find_if(site.kinds.begin(), site.kinds.end(), [&](const SiteKind& k) { return k.id == a.kind; });
    ResultRow hit;
    hit.site = site.id;
    hit.kind = a.kind;
    // source is empty when no kind has the rule's id; read refuses any definition where that could
    // happen.
    hit.source = kind == site.kinds.end() ? std::string() : kind->source;
    hit.pageAddress = address;
    const std::string last = lastPathPart(address);
    // The title is the last path part without its last extension: "/v/12.html" gives "12", and a
    // part with no dot is kept whole.
    hit.title = last.substr(0, last.rfind('.'));
    return hit;
  }
  return std::nullopt;
}

}  // namespace zumelo
