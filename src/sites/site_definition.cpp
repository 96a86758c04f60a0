#include "sites/site_definition.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <limits>
#include <set>

#include "net/address.h"
#include "text/codepage.h"
#include "text/text_extract.h"
#include "text/text_rules.h"
#include "text/visible_text.h"

namespace zumelo {
namespace {

// Thrown inside the reader at the first fault; the reader's caller gets it
// as a problem.
struct Refusal {
  YAML::Mark mark;
  std::string zh;
  std::string en;
};

[[noreturn]] void refuse(const YAML::Node& at, std::string zh, std::string en) {
  throw Refusal{at.Mark(), std::move(zh), std::move(en)};
}

// A key's place for messages: "search.first".
std::string joined(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

// A map whose keys are among `allowed`, each once. `where` names it.
void checkMap(const YAML::Node& node, const std::string& where, std::initializer_list<const char*> allowed) {
  if (!node.IsMap()) {
    const std::string name = where.empty() ? "the file" : where;
    refuse(node, (where.empty() ? std::string("文件") : where) + " 应是一组“键: 值”", name + " must be a mapping of keys");
  }
  std::set<std::string> seen;
  for (auto it = node.begin(); it != node.end(); ++it) {
    const YAML::Node key = it->first;  // a copy: the iterator's pair is a temporary
    const std::string name = key.IsScalar() ? key.Scalar() : std::string();
    if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }) == allowed.end()) {
      std::string known;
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
  if (!node.IsScalar()) refuse(node, where + " 应是文字", where + " must be a text");
  return node.Scalar();
}

std::string textOf(const YAML::Node& parent, const char* key, const std::string& where, bool required,
                   bool nonEmpty = true) {
  const YAML::Node node = parent[key];
  if (!node.IsDefined() || node.IsNull()) {
    if (required) refuse(parent, "缺少 " + joined(where, key), joined(where, key) + " is missing");
    return "";
  }
  std::string text = scalarText(node, joined(where, key));
  if (nonEmpty && text.empty()) refuse(node, joined(where, key) + " 不能为空", joined(where, key) + " must not be empty");
  return text;
}

long long integerOf(const YAML::Node& parent, const char* key, const std::string& where, long long fallback,
                    long long low, long long high) {
  const YAML::Node node = parent[key];
  if (!node.IsDefined() || node.IsNull()) return fallback;
  const std::string name = joined(where, key);
  const std::string text = scalarText(node, name);
  long long value = 0;
  std::size_t used = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) refuse(node, name + " 应是整数", name + " must be a whole number");
  if (value < low || value > high) {
    const std::string range = std::to_string(low) + ".." + std::to_string(high);
    refuse(node, name + " 应在 " + range + " 之间", name + " must be within " + range);
  }
  return value;
}

// An id: lower-case ASCII letters, digits and "-", starting with a letter
// or digit.
bool idShaped(const std::string& text) {
  if (text.empty() || text.size() > 64 || text.front() == '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

TextEncoding encodingOf(const YAML::Node& parent, const char* key, const std::string& where) {
  const std::string text = textOf(parent, key, where, false);
  if (text.empty() || text == "utf-8") return TextEncoding::utf8;
  if (text == "gbk") return TextEncoding::gbk;
  refuse(parent[key], joined(where, key) + " 应是 utf-8 或 gbk", joined(where, key) + " must be utf-8 or gbk");
}

// An address template: a web address whose only placeholders are those
// allowed, holding each one required.
std::string templateOf(const YAML::Node& parent, const char* key, const std::string& where, bool required,
                       bool withPage) {
  std::string text = textOf(parent, key, where, required);
  if (text.empty()) return text;
  const YAML::Node node = parent[key];
  const std::string name = joined(where, key);
  if (!isWebAddress(text)) refuse(node, name + " 应是 http:// 或 https:// 网址", name + " must be an http:// or https:// address");
  if (text.find("{keyword}") == std::string::npos) {
    refuse(node, name + " 里没有 {keyword}", name + " has no {keyword}");
  }
  if (withPage && text.find("{page}") == std::string::npos) refuse(node, name + " 里没有 {page}", name + " has no {page}");
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    const std::string placeholder = close == std::string::npos ? text.substr(open) : text.substr(open, close - open + 1);
    if (placeholder != "{keyword}" && !(withPage && placeholder == "{page}")) {
      refuse(node, name + " 里有未知的占位符 " + placeholder, name + " has an unknown placeholder " + placeholder);
    }
  }
  return text;
}

std::vector<TextFilter> filtersOf(const YAML::Node& node, const std::string& where) {
  std::vector<TextFilter> out;
  if (!node.IsDefined() || node.IsNull()) return out;
  if (!node.IsSequence()) refuse(node, where + " 应是一个列表", where + " must be a list");
  for (const YAML::Node& item : node) {
    TextFilter f;
    if (item.IsScalar() && item.Scalar() == "trim") {
      f.kind = TextFilter::Kind::trim;
    } else if (item.IsScalar() && item.Scalar() == "unescape") {
      f.kind = TextFilter::Kind::unescape;
    } else if (item.IsMap() && item["replace"].IsDefined()) {
      checkMap(item, where, {"replace"});
      const YAML::Node pair = item["replace"];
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
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  if (!re.ok()) {
    refuse(node, where + " 的正则表达式有误：" + re.error(), where + ": the pattern is wrong: " + re.error());
  }
  if (re.NumberOfCapturingGroups() > 1) {
    refuse(node, where + " 的正则表达式最多一个括号分组", where + ": the pattern may have one capturing group at most");
  }
}

// A rule: {between: [left, right]}, {pattern: RE2} or {value: text}, each
// with filters where `withFilters`.
TextRule ruleOf(const YAML::Node& node, const std::string& where, bool valueAllowed, bool withFilters = true) {
  if (!node.IsMap()) refuse(node, where + " 应是一组“键: 值”", where + " must be a mapping of keys");
  if (withFilters) {
    checkMap(node, where, {"between", "pattern", "value", "filters"});
  } else {
    checkMap(node, where, {"between", "pattern"});
  }
  TextRule rule;
  const int ways = static_cast<int>(node["between"].IsDefined()) + static_cast<int>(node["pattern"].IsDefined()) +
                   static_cast<int>(node["value"].IsDefined());
  if (ways != 1) {
    refuse(node, where + (valueAllowed ? " 应有 between、pattern、value 之一" : " 应有 between 或 pattern 之一"),
           where + (valueAllowed ? " needs one of between, pattern, value" : " needs one of between, pattern"));
  }
  if (const YAML::Node between = node["between"]; between.IsDefined()) {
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
    checkPattern(pattern, rule.pattern, where + ".pattern");
  } else {
    if (!valueAllowed) refuse(node["value"], where + " 不能是固定的 value", where + " cannot be a fixed value");
    rule.how = TextRule::How::value;
    rule.value = scalarText(node["value"], where + ".value");
  }
  rule.filters = filtersOf(node["filters"], where + ".filters");
  return rule;
}

ResolverUse resolverOf(const YAML::Node& parent, const char* key, const std::string& where, bool download) {
  const YAML::Node node = parent[key];
  const std::string name = joined(where, key);
  if (!node.IsDefined()) refuse(parent, "缺少 " + name, name + " is missing");
  if (download) {
    checkMap(node, name, {"resolver", "extension"});
  } else {
    checkMap(node, name, {"resolver", "notice"});
  }
  ResolverUse use;
  const std::string resolver = textOf(node, "resolver", name, true);
  const std::optional<Resolver> known = resolverNamed(resolver);
  if (!known) {
    refuse(node["resolver"], name + ".resolver 未知：" + resolver + "（可用：parse-service、iqiyi-chain、page、file）",
           name + ".resolver is unknown: " + resolver + " (known: parse-service, iqiyi-chain, page, file)");
  }
  use.resolver = *known;
  if (download) {
    use.extension = textOf(node, "extension", name, true);
    if (use.extension.front() != '.' || use.extension.size() > 16 ||
        use.extension.find_first_of("/\\") != std::string::npos) {
      refuse(node["extension"], name + ".extension 应以 . 开头，不含 / 和 \\",
             name + ".extension must start with . and hold no / or \\");
    }
  } else {
    use.notice = std::chrono::milliseconds(integerOf(node, "notice", name, 0, 0, 10000));
  }
  return use;
}

SiteDefinition read(const YAML::Node& root, const std::string& path) {
  if (!root.IsDefined() || root.IsNull()) refuse(root, "文件是空的", "the file is empty");
  checkMap(root, "", {"id", "name", "order", "detail", "encoding", "search", "rows", "fields", "pageTitle", "kinds", "addresses"});
  SiteDefinition d;
  d.path = path;
  d.id = textOf(root, "id", "", true);
  d.idLine = root["id"].Mark().line + 1;
  d.idColumn = root["id"].Mark().column + 1;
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

  const YAML::Node search = root["search"];
  if (!search.IsDefined()) refuse(root, "缺少 search", "search is missing");
  checkMap(search, "search", {"first", "page", "keyword", "pages", "announced", "noResult"});
  d.firstAddress = templateOf(search, "first", "search", true, false);
  d.pageAddress = templateOf(search, "page", "search", false, true);
  d.keywordEncoding = encodingOf(search, "keyword", "search");
  if (const YAML::Node pages = search["pages"]; pages.IsDefined()) {
    checkMap(pages, "search.pages", {"count", "cap"});
    if (!pages["count"].IsDefined()) refuse(pages, "缺少 search.pages.count", "search.pages.count is missing");
    d.pageCount = ruleOf(pages["count"], "search.pages.count", false);
    d.pageCap = integerOf(pages, "cap", "search.pages", 100, 1, 1000);
    if (d.pageAddress.empty()) refuse(pages, "有 search.pages 就要有 search.page", "search.pages needs search.page");
  } else if (!d.pageAddress.empty()) {
    refuse(search["page"], "有 search.page 就要有 search.pages", "search.page needs search.pages");
  }
  if (const YAML::Node announced = search["announced"]; announced.IsDefined()) {
    d.announced = ruleOf(announced, "search.announced", false);
  }
  d.noResult = textOf(search, "noResult", "search", false);

  if (!root["rows"].IsDefined()) refuse(root, "缺少 rows", "rows is missing");
  d.rows = ruleOf(root["rows"], "rows", false, false);

  const YAML::Node fields = root["fields"];
  if (!fields.IsDefined()) refuse(root, "缺少 fields", "fields is missing");
  checkMap(fields, "fields", {"title", "detail", "page"});
  if (!fields["title"].IsDefined()) refuse(fields, "缺少 fields.title", "fields.title is missing");
  if (!fields["page"].IsDefined()) refuse(fields, "缺少 fields.page", "fields.page is missing");
  d.title = ruleOf(fields["title"], "fields.title", true);
  if (fields["detail"].IsDefined()) d.detail = ruleOf(fields["detail"], "fields.detail", true);
  d.page = ruleOf(fields["page"], "fields.page", true);
  if (const YAML::Node pageTitle = root["pageTitle"]; pageTitle.IsDefined()) {
    d.pageTitle = ruleOf(pageTitle, "pageTitle", false);
    if (d.pageTitle->filters.empty()) d.pageTitle->filters = d.title.filters;
  }

  const YAML::Node kinds = root["kinds"];
  if (!kinds.IsDefined()) refuse(root, "缺少 kinds", "kinds is missing");
  if (!kinds.IsSequence() || kinds.size() == 0) refuse(kinds, "kinds 应是不为空的列表", "kinds must be a list, not empty");
  bool catchAll = false;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const YAML::Node k = kinds[i];
    const std::string where = "kinds[" + std::to_string(i) + "]";
    checkMap(k, where, {"id", "source", "when", "play", "download"});
    SiteKind kind;
    kind.id = textOf(k, "id", where, true);
    if (!idShaped(kind.id)) {
      refuse(k["id"], where + ".id 只能由小写字母、数字和 - 组成", where + ".id must be lower-case letters, digits and -");
    }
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
    d.kinds.push_back(std::move(kind));
  }
  if (!catchAll) {
    refuse(kinds, "kinds 里至少要有一种没有 when 的（其余的链接归它）",
           "kinds needs one kind without when (it takes the hits no other kind takes)");
  }

  if (const YAML::Node addresses = root["addresses"]; addresses.IsDefined()) {
    if (!addresses.IsSequence()) refuse(addresses, "addresses 应是一个列表", "addresses must be a list");
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const YAML::Node a = addresses[i];
      const std::string where = "addresses[" + std::to_string(i) + "]";
      checkMap(a, where, {"host", "domain", "path", "kind"});
      SiteAddress address;
      const bool host = a["host"].IsDefined();
      if (host == a["domain"].IsDefined()) refuse(a, where + " 应有 host 或 domain 之一", where + " needs host or domain");
      address.host = lowerAscii(textOf(a, host ? "host" : "domain", where, true));
      address.subdomains = !host;
      address.pathStart = textOf(a, "path", where, true);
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

std::string unescapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const std::size_t semi = text.find(';', i);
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
  const int groups = std::min(re.NumberOfCapturingGroups(), 1);
  std::size_t at = 0;
  while (at <= page.size() && re.Match(input, at, page.size(), RE2::UNANCHORED, match, 2)) {
    const re2::StringPiece& whole = match[0];
    const re2::StringPiece& part = match[groups];
    parts.emplace_back(part.data() ? std::string(part.data(), part.size()) : std::string());
    const std::size_t end = static_cast<std::size_t>(whole.data() - page.data()) + whole.size();
    at = whole.empty() ? end + 1 : end;
  }
  return parts;
}

std::int32_t toInt32(long long v) {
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
  for (std::size_t at = 0; at < yaml.size();) {
    const std::size_t end = std::min(yaml.find('\n', at), yaml.size());
    const std::string_view line = yaml.substr(at, end - at);
    ++lineNumber;
    const bool marker =
        line.rfind("---", 0) == 0 && (line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r');
    if (marker && content) return lineNumber;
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
  if (yaml.size() > kMaxDefinitionBytes) {
    return problem(YAML::Mark::null_mark(), "文件太大（最多 256 KiB）", "the file is too large (256 KiB at most)");
  }
  if (!validUtf8(yaml)) return problem(YAML::Mark::null_mark(), "文件不是 UTF-8 文字", "the file is not UTF-8 text");
  try {
    if (const int line = secondDocumentLine(yaml); line > 0) {
      YAML::Mark mark;
      mark.line = line - 1;
      mark.column = 0;
      return problem(mark, "文件里有第二个 YAML 文档（一个文件只放一个网站）",
                     "the file holds a second YAML document (one site a file)");
    }
    return read(YAML::Load(std::string(yaml)), path);
  } catch (const Refusal& r) {
    return problem(r.mark, r.zh, r.en);
  } catch (const YAML::Exception& e) {
    return problem(e.mark, "YAML 有误：" + e.msg, "YAML error: " + e.msg);
  }
}

std::string searchAddress(const SiteDefinition& site, const std::string& keyword, long long page) {
  const std::string encoded =
      urlEncode(site.keywordEncoding == TextEncoding::gbk ? utf8ToCodePage(keyword) : keyword);
  const std::string number = std::to_string(page < 1 ? 1 : page);
  return replacePairs(page == 0 ? site.firstAddress : site.pageAddress,
                      {{"{keyword}", encoded}, {"{page}", number}}, {.caseSensitive = true});
}

std::string applyRule(const TextRule& rule, std::string_view part) {
  std::string text;
  switch (rule.how) {
    case TextRule::How::between:
      text = textBetween(part, rule.left, rule.right);
      break;
    case TextRule::How::pattern: {
      RE2::Options options;
      options.set_log_errors(false);
      const RE2 re(rule.pattern, options);
      re2::StringPiece match[2];
      const int groups = std::min(re.NumberOfCapturingGroups(), 1);
      if (re.ok() && re.Match(re2::StringPiece(part.data(), part.size()), 0, part.size(), RE2::UNANCHORED, match, 2) &&
          match[groups].data()) {
        text.assign(match[groups].data(), match[groups].size());
      }
      break;
    }
    case TextRule::How::value:
      text = rule.value;
      break;
  }
  return filtered(std::move(text), rule.filters);
}

FirstPage readFirstPage(const SiteDefinition& site, const std::string& page) {
  FirstPage first;
  first.noResult = !site.noResult.empty() && findText(page, site.noResult, 1, true) > 0;
  if (site.announced) first.announced = toInt32(readInteger(applyRule(*site.announced, page)));
  if (site.pageCount) {
    // A page that names no count is the only page; a count that is no
    // number reads as 0 pages.
    const std::string count = applyRule(*site.pageCount, page);
    if (!count.empty()) first.pages = std::min(readInteger(count), site.pageCap);
  }
  return first;
}

const SiteKind* kindOf(const SiteDefinition& site, const ResultRow& hit) {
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
  return nullptr;
}

std::vector<ResultRow> readRows(const SiteDefinition& site, const std::string& page) {
  std::vector<ResultRow> rows;
  for (const std::string& part : partsOf(site.rows, page)) {
    ResultRow row;
    row.title = applyRule(site.title, part);
    if (site.detail) row.detail = applyRule(*site.detail, part);
    row.pageAddress = applyRule(site.page, part);
    row.site = site.id;
    // Only the kinds' own conditions decide a found hit's kind.
    for (const SiteKind& k : site.kinds) {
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

PageReport reportPage(const SiteDefinition& site, const std::string& page) {
  PageReport report;
  report.first = readFirstPage(site, page);
  report.rows = readRows(site, page);
  for (const ResultRow& r : report.rows) {
    report.emptyTitles += r.title.empty();
    report.emptyDetails += site.detail && r.detail.empty();
    report.emptyPages += r.pageAddress.empty();
  }
  return report;
}

std::optional<ResultRow> hitOfAddress(const SiteDefinition& site, const std::string& address) {
  const AddressParts parts = addressParts(address);
  const std::string host = lowerAscii(parts.host);
  for (const SiteAddress& a : site.addresses) {
    if (!hostMatches(a, host) || parts.path.size() <= a.pathStart.size() || parts.path.rfind(a.pathStart, 0) != 0) {
      continue;
    }
    const auto kind = std::find_if(site.kinds.begin(), site.kinds.end(), [&](const SiteKind& k) { return k.id == a.kind; });
    ResultRow hit;
    hit.site = site.id;
    hit.kind = a.kind;
    hit.source = kind == site.kinds.end() ? std::string() : kind->source;
    hit.pageAddress = address;
    const std::string last = lastPathPart(address);
    hit.title = last.substr(0, last.rfind('.'));
    return hit;
  }
  return std::nullopt;
}

}  // namespace zumelo
