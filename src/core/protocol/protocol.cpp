/*
 * Converts between the program's values and the line-delimited JSON-RPC 2.0 text the protocol
 * carries, and reads a client's parameters with checks. Outgoing values go through envelope or
 * jsonString, so every line is a single line of valid JSON. Incoming values go through take or the
 * *Param readers, and the first or last wrong field is named in `wrong` or thrown as WrongParam.
 * Downloads go both ways through eachRecordField, so a field added there is written and read
 * alike.
 */
#include "core/protocol/protocol.h"

#include <cstdio>

#include "media/file_tags.h"
#include "net/address.h"
#include "text/codepage.h"
#include "text/visible_text.h"

namespace zumelo::protocol {

// With kMajor 1 and kMinor 0 this gives "1.0", which otherVersion's message quotes.
std::string versionText() { return std::to_string(kMajor) + "." + std::to_string(kMinor); }

Json parseLine(const std::string& line, bool& tooDeep) {
  tooDeep = false;
  // The callback sees each array and object as it opens, with its depth
  // (the line's own value at 0); refusing it skips its contents unbuilt.
  const Json::parser_callback_t bounded = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      tooDeep = true;
      return false;
    }
    return true;
  };
  // The last argument turns exceptions off, so text that is not JSON comes back as a discarded
  // value instead of throwing.
  return Json::parse(line, bounded, false);
}

std::string errorMessage(int code, Language language, const std::string& detail) {
  const bool en = language == Language::english;
  switch (code) {
    case parseError: return en ? "the line is not JSON" : "这一行不是 JSON";
    case invalidRequest: return en ? "not a JSON-RPC 2.0 request" : "不是 JSON-RPC 2.0 请求";
    case unknownMethod: return (en ? "no such method: " : "没有这个方法：") + detail;
    case invalidParams: return (en ? "missing or wrong parameter: " : "参数缺失或类型不对：") + detail;
    case noSuchDownload: return (en ? "no such download: " : "没有这个下载：") + detail;
    case notPossibleNow:
      return (en ? "not possible in the download's state: " : "下载当前的状态不允许这样做：") + detail;
    // With detail "2.3", the English text reads "the protocol versions differ (this program speaks
    // 1.0, the other side 2.3)".
    case otherVersion:
      return (en ? "the protocol versions differ (this program speaks " + versionText() + ", the other side "
                 : "协议版本不同（本程序为 " + versionText() + "，对方为 ") +
             detail + (en ? ")" : "）");
    case lineTooLong:
      return en ? "a line longer than 1 MiB; the connection is closed" : "一行超过 1 MiB，连接已关闭";
    case tooSlow:
      return en ? "the client did not read what was sent to it; the connection is closed"
                : "客户端没有读取发给它的内容，连接已关闭";
    case needsHello: return en ? "say hello first" : "请先发送 hello";
    case tooManyClients:
      return en ? "the list's owner serves too many clients; the connection is closed"
                : "下载列表的持有者连接的客户端太多，连接已关闭";
    case notHere: return (en ? "not possible in this process: " : "这个进程做不到：") + detail;
    // internalError and any code not listed above land here.
    default: return en ? "internal error" : "内部错误";
  }
}

namespace {

// dump(-1) writes compact text with no newlines, and the replace handler turns bytes that are not
// UTF-8 into U+FFFD instead of throwing, so each envelope is exactly one valid line.
std::string envelope(Json message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string requestLine(std::int64_t id, const std::string& method, const Json& params) {
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::string notificationLine(const std::string& method, const Json& params) {
  return envelope({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string resultLine(const Json& id, const Json& result) {
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string errorLine(const Json& id, const Error& error) {
  Json e = {{"code", error.code}, {"message", error.message}};
  // The data member is written only when there is some, so an error without data carries just code
  // and message.
  if (!error.data.is_null()) e["data"] = error.data;
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"error", e}});
}

// ---- Values ----

namespace {

// Every field of a download as it crosses, by name: the one list that both
// writing and reading a record go by. `R` is const for writing.
template <typename R, typename Visit>
void eachRecordField(R& r, Visit&& visit) {
  visit("id", r.id);
  visit("address", r.address);
  visit("folder", r.folder);
  visit("fileName", r.fileName);
  visit("phase", r.phase);
  visit("bytes", r.bytes);
  visit("liveBytes", r.liveBytes);
  visit("total", r.total);
  visit("shownTotal", r.shownTotal);
  visit("bytesPerSecond", r.bytesPerSecond);
  visit("connections", r.connections);
  visit("maxConnections", r.maxConnections);
  visit("limitRate", r.limitRate);
  visit("limitGroup", r.limitGroup);
  visit("replace", r.replace);
  visit("openAfter", r.openAfter);
  visit("opening", r.opening);
  visit("held", r.held);
  visit("audio", r.audio);
  visit("artist", r.artist);
  visit("validator", r.validator);
  visit("failureCode", r.failureCode);
  visit("httpStatus", r.httpStatus);
  visit("failureDetail", r.failureDetail);
  visit("failureVariant", r.failureVariant);
  visit("savedPath", r.savedPath);
  visit("notice", r.notice);
  visit("addedMs", r.addedMs);
  visit("site", r.site);
  visit("page", r.page);
  visit("source", r.source);
  visit("kind", r.kind);
  visit("stream", r.stream);
  visit("quality", r.quality);
  visit("cookieFile", r.cookieFile);
  visit("album", r.album);
  visit("year", r.year);
  visit("thumbnail", r.thumbnail);
  visit("title", r.title);
  visit("audioFormat", r.audioFormat);
  visit("tagNote", r.tagNote);
  visit("piecesDone", r.piecesDone);
  visit("pieces", r.pieces);
}

// A field's value as it crosses: the phase and the failure's code by name,
// the rate in whole bytes a second.
Json fieldJson(JobPhase phase) { return jobPhaseName(phase); }
Json fieldJson(FailureCode code) { return failureCodeName(code); }
// A rate is truncated, not rounded: 1536.7 bytes a second crosses as 1536.
Json fieldJson(double rate) { return static_cast<std::int64_t>(rate); }
// The non-template overloads above win over this one for the phase, the failure code and double.
// Every other field goes into the JSON as it is.
template <typename T>
Json fieldJson(const T& value) {
  return value;
}

// Reads the member `key` of `j` into `out` where it is there; false (with
// `wrong` set) where it is of another type.
template <typename T>
bool take(const Json& j, const char* key, T& out, std::string& wrong) {
  const auto it = j.find(key);
  // A missing or null member leaves `out` unchanged and counts as read, so a record built from a
  // sparse object keeps its defaults.
  if (it == j.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return wrong = key, false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return wrong = key, false;
  } else {
    // Every other type must be a JSON integer, so 12.5 for an integer field is refused, not
    // truncated.
    if (!it->is_number_integer()) return wrong = key, false;
  }
  out = it->get<T>();
  return true;
}

// take() for the fields that cross in another form than they are kept.
bool take(const Json& j, const char* key, JobPhase& out, std::string& wrong) {
  // The phase crosses as its name. It starts from the current value so that a missing key keeps
  // it.
  std::string name = jobPhaseName(out);
  if (!take(j, key, name, wrong)) return false;
  out = jobPhaseFromName(name);
  return true;
}
bool take(const Json& j, const char* key, FailureCode& out, std::string& wrong) {
  std::string name = failureCodeName(out);
  if (!take(j, key, name, wrong)) return false;
  out = failureCodeFromName(name);
  return true;
}
bool take(const Json& j, const char* key, double& out, std::string& wrong) {
  // A rate is read as a whole number, so a fractional rate such as 2.5 names this key in `wrong`.
  std::int64_t whole = static_cast<std::int64_t>(out);
  if (!take(j, key, whole, wrong)) return false;
  out = static_cast<double>(whole);
  return true;
}

}  // namespace

Json recordJson(const DownloadRecord& r) {
  Json j = Json::object();
  eachRecordField(r, [&](const char* key, const auto& value) { j[key] = fieldJson(value); });
  // An address as it may be shown: a password in it masked.
  j["address"] = shownAddress(r.address);
  // The window's words for a failure, as every version of the protocol
  // gave them; a client words the cause itself from the values.
  j["failure"] = failureSentence(r);
  return j;
}

std::string recordLine(const DownloadRecord& r) { return envelope(recordJson(r)); }

namespace {

// `text` (UTF-8) as a JSON string: quotes, backslashes and control
// characters escaped; bytes that are not UTF-8 (a path's own, say) as
// U+FFFD, so that every line is valid JSON. (The search's lines keep their
// own order of members, which the library's objects do not.)
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Bytes of 0x80 and above pass through unchanged. They are already well-formed UTF-8 here, so
  // multibyte characters stay whole.
  for (const char c : wellFormedUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string searchHitLine(int n, const ResultRow& hit, const std::string& detailKind, const std::string& downloaded) {
  // The members are written by hand in a fixed order: n, title, the detail under the detailKind
  // key, source, page and site, then the extras, then downloaded.
  std::string line = "{\"n\":" + std::to_string(n) + ",\"title\":" + jsonString(hit.title) + "," +
                     jsonString(detailKind) + ":" + jsonString(hit.detail) + ",\"source\":" + jsonString(hit.source) +
                     ",\"page\":" + jsonString(hit.pageAddress) + ",\"site\":" + jsonString(hit.site);
  // What else the hit says, where its site gives it (a detail column of
  // the same name keeps its own).
  const std::pair<const char*, const std::string*> more[] = {
      {"thumbnail", &hit.thumbnail}, {"duration", &hit.duration}, {"album", &hit.album}, {"year", &hit.year}};
  for (const auto& [name, value] : more) {
    // An extra whose name equals detailKind is skipped. With detailKind "duration", the detail
    // already sits under "duration", and writing hit.duration as well would give the line two
    // members of that name.
    if (!value->empty() && detailKind != name) line += std::string(",\"") + name + "\":" + jsonString(*value);
  }
  if (!downloaded.empty()) line += ",\"downloaded\":" + jsonString(downloaded);
  return line + "}";
}

std::string searchErrorLine(const std::string& error, const std::string& message) {
  return "{\"error\":" + jsonString(error) + ",\"message\":" + jsonString(message) + "}";
}

std::optional<DownloadRecord> recordOf(const Json& j, std::string& wrong) {
  if (!j.is_object()) {
    wrong = "download";
    return std::nullopt;
  }
  DownloadRecord r;
  bool read = true;
  // The && stops calling take after the first failure, so `wrong` names the first bad field in
  // eachRecordField's order, and the later fields keep their defaults.
  eachRecordField(r, [&](const char* key, auto& value) { read = read && take(j, key, value, wrong); });
  if (!read) return std::nullopt;
  return r;
}

Json settingsJson(const Settings& s) {
  return {{"proxy", s.proxy}, {"limitRate", s.limitRate}, {"jobs", s.jobs}, {"cookies", s.cookieFile},
          {"audioFormat", s.audioFormat}};
}

std::optional<Settings> settingsOf(const Json& j, const Settings& base, std::string& wrong) {
  if (!j.is_object()) {
    wrong = "settings";
    return std::nullopt;
  }
  Settings s = base;
  // A type error returns at once. The range checks below run only when every present field has the
  // right type.
  if (!take(j, "proxy", s.proxy, wrong) || !take(j, "limitRate", s.limitRate, wrong) || !take(j, "jobs", s.jobs, wrong) ||
      !take(j, "cookies", s.cookieFile, wrong) || !take(j, "audioFormat", s.audioFormat, wrong)) {
    return std::nullopt;
  }
  // Each failed check overwrites `wrong`, so when several fail, the last one checked is the one
  // named.
  if (!validCookieFile(s.cookieFile)) wrong = "cookies";
  if (AudioFormat f; !audioFormatFrom(s.audioFormat, f)) wrong = "audioFormat";
  if (s.jobs < kMinJobs || s.jobs > kMaxJobs) wrong = "jobs";
  if (s.limitRate < 0 || s.limitRate > kMaxLimitRate) wrong = "limitRate";
  if (!s.proxy.empty() && !isProxyAddress(s.proxy)) wrong = "proxy";
  // A member that is not one of the five settings is refused. It is checked last, so it wins over
  // any failed range check.
  for (const auto& [key, value] : j.items()) {
    if (key != "proxy" && key != "limitRate" && key != "jobs" && key != "cookies" && key != "audioFormat") wrong = key;
  }
  if (!wrong.empty()) return std::nullopt;
  return s;
}

Json hitJson(const ResultRow& h) {
  return {{"number", h.rowNumber}, {"title", h.title},   {"detail", h.detail},
          {"page", h.pageAddress}, {"source", h.source}, {"site", h.site}, {"kind", h.kind},
          {"thumbnail", h.thumbnail}, {"duration", h.duration}, {"album", h.album}, {"year", h.year}};
}

std::optional<ResultRow> hitOf(const Json& j, std::string& wrong) {
  if (!j.is_object()) {
    wrong = "hit";
    return std::nullopt;
  }
  ResultRow h;
  // Fields the object leaves out keep the values a fresh ResultRow starts with, and the first
  // field of the wrong type ends the read.
  if (!take(j, "number", h.rowNumber, wrong) || !take(j, "title", h.title, wrong) ||
      !take(j, "detail", h.detail, wrong) || !take(j, "page", h.pageAddress, wrong) ||
      !take(j, "source", h.source, wrong) || !take(j, "site", h.site, wrong) ||
      !take(j, "kind", h.kind, wrong) || !take(j, "thumbnail", h.thumbnail, wrong) ||
      !take(j, "duration", h.duration, wrong) || !take(j, "album", h.album, wrong) || !take(j, "year", h.year, wrong)) {
    return std::nullopt;
  }
  return h;
}

namespace {

// These are indexed by the enums' integer values, so their order must stay the order of
// SearchEnding's and SearchFailure's enumerators.
const char* const kEndings[] = {"done", "noResult", "failed", "replaced"};
const char* const kFailures[] = {"none", "noAnswerInTime", "siteUnreachable"};

}  // namespace

Json searchEndJson(const SearchEnd& end) {
  Json troubles = Json::array();
  for (const SiteTrouble& t : end.troubles) {
    troubles.push_back({{"site", t.site},
                        {"how", kEndings[static_cast<int>(t.how)]},
                        {"cause", kFailures[static_cast<int>(t.cause)]}});
  }
  return {{"how", kEndings[static_cast<int>(end.how)]},
          {"hits", end.hits},
          {"cause", kFailures[static_cast<int>(end.cause)]},
          {"troubles", troubles}};
}

SearchEnd searchEndOf(const Json& j) {
  SearchEnd end;
  // value() throws when `j` is not an object, so callers pass an object. A missing "how" counts as
  // "done".
  const std::string how = j.value("how", "done");
  const std::string cause = j.value("cause", "none");
  for (int i = 0; i < 4; ++i) {
    // A name in neither table leaves the field as a fresh SearchEnd has it.
    if (how == kEndings[i]) end.how = static_cast<SearchEnding>(i);
  }
  for (int i = 0; i < 3; ++i) {
    if (cause == kFailures[i]) end.cause = static_cast<SearchFailure>(i);
  }
  end.hits = j.value("hits", 0);
  if (const auto t = j.find("troubles"); t != j.end() && t->is_array()) {
    for (const Json& one : *t) {
      if (!one.is_object()) continue;
      SiteTrouble trouble;
      trouble.site = one.value("site", "");
      // Each trouble is read by this same function, so only its how and cause are taken, and its
      // own hits and troubles are ignored.
      const SearchEnd inner = searchEndOf(one);
      trouble.how = inner.how;
      trouble.cause = inner.cause;
      end.troubles.push_back(std::move(trouble));
    }
  }
  return end;
}

Json problemJson(const HistoryProblem& p) {
  // The kind crosses as its integer value, and problemOf maps it back by that number.
  return {{"kind", static_cast<int>(p.kind)}, {"path", p.path}, {"detail", p.detail}, {"code", p.code}};
}

HistoryProblem problemOf(const Json& j) {
  HistoryProblem p;
  const int kind = j.value("kind", 0);
  // Anything outside 0 through lost's value, for example 99 or -1, becomes none instead of an
  // enumerator the code does not know.
  p.kind = kind >= 0 && kind <= static_cast<int>(HistoryProblem::Kind::lost) ? static_cast<HistoryProblem::Kind>(kind)
                                                                              : HistoryProblem::Kind::none;
  p.path = j.value("path", "");
  p.detail = j.value("detail", "");
  p.code = j.value("code", 0);
  return p;
}

const Json& member(const Json& params, const char* key) {
  const auto it = params.find(key);
  // A missing key is thrown as WrongParam naming it. requestOf catches it, and the service's
  // callers handle it there.
  if (it == params.end()) throw WrongParam{key};
  return *it;
}

std::int64_t integerParam(const Json& params, const char* key) {
  const Json& v = member(params, key);
  if (!v.is_number_integer()) throw WrongParam{key};
  return v.get<std::int64_t>();
}

std::int64_t integerParam(const Json& params, const char* key, std::int64_t otherwise) {
  // Only an absent key falls back to `otherwise`. A key that is present but null or of another
  // type still throws.
  return params.contains(key) ? integerParam(params, key) : otherwise;
}

std::string stringParam(const Json& params, const char* key) {
  const Json& v = member(params, key);
  if (!v.is_string()) throw WrongParam{key};
  return v.get<std::string>();
}

std::string stringParam(const Json& params, const char* key, const std::string& otherwise) {
  return params.contains(key) ? stringParam(params, key) : otherwise;
}

bool boolParam(const Json& params, const char* key, bool otherwise) {
  if (!params.contains(key)) return otherwise;
  // contains() was checked just above, so this const lookup finds the member.
  const Json& v = params[key];
  if (!v.is_boolean()) throw WrongParam{key};
  return v.get<bool>();
}

Json requestJson(const DownloadRequest& r) {
  return {{"address", r.address},     {"folder", r.folder},   {"fileName", r.fileName},
          {"size", r.size},           {"shownTotal", r.shownTotal}, {"openAfter", r.openAfter},
          {"replace", r.replace},     {"audio", r.audio},     {"artist", r.artist},
          {"site", r.site},           {"page", r.page},       {"source", r.source},
          {"kind", r.kind},           {"maxConnections", r.maxConnections}, {"limitRate", r.limitRate},
          {"limitGroup", r.limitGroup}, {"quality", r.quality},
          {"cookieFile", r.cookieFile}, {"album", r.album},
          {"year", r.year},           {"thumbnail", r.thumbnail},
          {"title", r.title},         {"audioFormat", r.audioFormat}};
}

// Every check throws WrongParam, so the first field that fails, in the order below, ends up named
// in `wrong`.
std::optional<DownloadRequest> requestOf(const Json& j, std::string& wrong) {
  try {
    if (!j.is_object()) throw WrongParam{"download"};
    DownloadRequest r;
    // address and folder are the only required members. Every other member has a default, for
    // example size -1 and shownTotal kNotShown.
    r.address = stringParam(j, "address");
    r.folder = stringParam(j, "folder");
    r.fileName = stringParam(j, "fileName", "");
    r.size = integerParam(j, "size", -1);
    r.shownTotal = integerParam(j, "shownTotal", DownloadRecord::kNotShown);
    r.openAfter = boolParam(j, "openAfter", false);
    r.replace = boolParam(j, "replace", false);
    r.audio = boolParam(j, "audio", false);
    r.artist = stringParam(j, "artist", "");
    r.site = stringParam(j, "site", "");
    r.page = stringParam(j, "page", "");
    r.source = stringParam(j, "source", "");
    r.kind = stringParam(j, "kind", "");
    r.maxConnections = static_cast<int>(integerParam(j, "maxConnections", 0));
    r.limitRate = integerParam(j, "limitRate", 0);
    r.limitGroup = stringParam(j, "limitGroup", "");
    r.quality = stringParam(j, "quality", "");
    r.cookieFile = stringParam(j, "cookieFile", "");
    r.album = stringParam(j, "album", "");
    r.year = stringParam(j, "year", "");
    r.thumbnail = stringParam(j, "thumbnail", "");
    r.title = stringParam(j, "title", "");
    r.audioFormat = stringParam(j, "audioFormat", "");
    // An empty audioFormat is allowed. Only a non-empty name that audioFormatFrom does not know is
    // refused.
    if (AudioFormat f; !r.audioFormat.empty() && !audioFormatFrom(r.audioFormat, f)) throw WrongParam{"audioFormat"};
    if (r.address.empty()) throw WrongParam{"address"};
    // A folder is a whole path without controls: a relative one would be
    // taken from wherever the owner happens to run. (A name is made safe by
    // the adder, which answers with the name it really uses.)
    if (r.folder.empty() || r.folder.front() != '/' || holdsControl(r.folder)) throw WrongParam{"folder"};
    // 0 is allowed here, as it is maxConnections' default above.
    if (r.maxConnections < 0 || r.maxConnections > 16) throw WrongParam{"maxConnections"};
    if (r.limitRate < 0 || r.limitRate > kMaxLimitRate) throw WrongParam{"limitRate"};
    // The size limit counts bytes, not characters, so a UTF-8 group name reaches the limit sooner.
    if (r.limitGroup.size() > 64 || holdsControl(r.limitGroup)) throw WrongParam{"limitGroup"};
    if (!knownQuality(r.quality)) throw WrongParam{"quality"};
    // A cookie file is a whole path, as the folder is.
    if (!validCookieFile(r.cookieFile)) throw WrongParam{"cookieFile"};
    return r;
  } catch (const WrongParam& w) {
    wrong = w.field;
    return std::nullopt;
  }
}

}  // namespace zumelo::protocol
