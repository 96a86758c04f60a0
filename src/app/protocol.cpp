/*
 * Builds the protocol's JSON-RPC 2.0 lines and converts downloads, settings, hits, search endings
 * and history problems to JSON and back. Encoders write every member. Decoders start from default
 * values and take each member only when it is present and not null. recordOf, settingsOf and hitOf
 * report through `wrong` the member of the wrong type, so a caller can name the bad parameter.
 * Error texts come in English or Chinese for each code.
 */
#include "app/protocol.h"

#include "net/address.h"

namespace zumelo::protocol {

// Major and minor joined by a dot; for example, 1 and 4 give "1.4".
std::string versionText() { return std::to_string(kMajor) + "." + std::to_string(kMinor); }

// Any code not listed reads as an internal error. For otherVersion, `detail` is the other side's
// version and the closing bracket follows it.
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
    case notHere: return (en ? "not possible in this process: " : "这个进程做不到：") + detail;
    default: return en ? "internal error" : "内部错误";
  }
}

namespace {

// An indent of -1 dumps the message on one line with no newline inside, which the line-based
// transport needs. Non-ASCII text stays unescaped, and invalid UTF-8 is replaced instead of
// throwing.
std::string envelope(Json message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string requestLine(std::int64_t id, const std::string& method, const Json& params) {
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

// Has no id, so per JSON-RPC no reply comes back.
std::string notificationLine(const std::string& method, const Json& params) {
  return envelope({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

std::string resultLine(const Json& id, const Json& result) {
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string errorLine(const Json& id, const Error& error) {
  Json e = {{"code", error.code}, {"message", error.message}};
  // A null `data` is left out entirely rather than sent as null.
  if (!error.data.is_null()) e["data"] = error.data;
  return envelope({{"jsonrpc", "2.0"}, {"id", id}, {"error", e}});
}

// ---- Values ----

Json recordJson(const DownloadRecord& r) {
  // The address is masked as clients are shown it, and the speed goes as a whole number.
  Json j = {
      {"id", r.id},
      {"address", shownAddress(r.address)},
      {"folder", r.folder},
      {"fileName", r.fileName},
      {"phase", jobPhaseName(r.phase)},
      {"bytes", r.bytes},
      {"liveBytes", r.liveBytes},
      {"total", r.total},
      {"shownTotal", r.shownTotal},
      {"bytesPerSecond", static_cast<std::int64_t>(r.bytesPerSecond)},
      {"connections", r.connections},
      {"maxConnections", r.maxConnections},
      {"limitRate", r.limitRate},
      {"replace", r.replace},
      {"openAfter", r.openAfter},
      {"opening", r.opening},
      {"held", r.held},
      {"audio", r.audio},
      {"artist", r.artist},
      {"validator", r.validator},
      {"failure", r.failure},
      {"failureCode", failureCodeName(r.failureCode)},
      {"httpStatus", r.httpStatus},
      {"savedPath", r.savedPath},
      {"notice", r.notice},
      {"addedMs", r.addedMs},
      {"site", r.site},
      {"page", r.page},
      {"source", r.source},
      {"kind", r.kind},
  };
  return j;
}

namespace {

// Reads the member `key` of `j` into `out` where it is there; false (with
// `wrong` set) where it is of another type.
template <typename T>
bool take(const Json& j, const char* key, T& out, std::string& wrong) {
  const auto it = j.find(key);
  // A missing or null member leaves `out` unchanged and counts as success, so defaults survive.
  if (it == j.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return wrong = key, false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return wrong = key, false;
  } else {
    // Any other T needs an integer, so a number with a fraction is refused rather than rounded.
    if (!it->is_number_integer()) return wrong = key, false;
  }
  out = it->get<T>();
  return true;
}

}  // namespace

std::optional<DownloadRecord> recordOf(const Json& j, std::string& wrong) {
  // Members not named below are ignored.
  if (!j.is_object()) {
    wrong = "download";
    return std::nullopt;
  }
  DownloadRecord r;
  // The phase and failure code are read as names into locals that start as the defaults' names, so
  // an absent member maps back to the default.
  std::string phase = jobPhaseName(r.phase);
  std::string code = failureCodeName(r.failureCode);
  // Speed, connections and status are read into locals of the types take() checks, then converted
  // after all reads succeed.
  std::int64_t speed = 0;
  int connections = 0;
  long status = 0;
  // Stops at the first member of the wrong type, leaving that key in `wrong`.
  if (!take(j, "id", r.id, wrong) || !take(j, "address", r.address, wrong) || !take(j, "folder", r.folder, wrong) ||
      !take(j, "fileName", r.fileName, wrong) || !take(j, "phase", phase, wrong) || !take(j, "bytes", r.bytes, wrong) ||
      !take(j, "liveBytes", r.liveBytes, wrong) || !take(j, "total", r.total, wrong) ||
      !take(j, "shownTotal", r.shownTotal, wrong) || !take(j, "bytesPerSecond", speed, wrong) ||
      !take(j, "connections", connections, wrong) || !take(j, "maxConnections", r.maxConnections, wrong) ||
      !take(j, "limitRate", r.limitRate, wrong) || !take(j, "replace", r.replace, wrong) ||
      !take(j, "openAfter", r.openAfter, wrong) || !take(j, "opening", r.opening, wrong) ||
      !take(j, "held", r.held, wrong) ||
      !take(j, "audio", r.audio, wrong) || !take(j, "artist", r.artist, wrong) ||
      !take(j, "validator", r.validator, wrong) || !take(j, "failure", r.failure, wrong) ||
      !take(j, "failureCode", code, wrong) || !take(j, "httpStatus", status, wrong) ||
      !take(j, "savedPath", r.savedPath, wrong) || !take(j, "notice", r.notice, wrong) ||
      !take(j, "addedMs", r.addedMs, wrong) || !take(j, "site", r.site, wrong) || !take(j, "page", r.page, wrong) ||
      !take(j, "source", r.source, wrong) || !take(j, "kind", r.kind, wrong)) {
    return std::nullopt;
  }
  r.phase = jobPhaseFromName(phase);
  r.failureCode = failureCodeFromName(code);
  r.bytesPerSecond = static_cast<double>(speed);
  r.connections = connections;
  r.httpStatus = status;
  return r;
}

Json settingsJson(const Settings& s) {
  return {{"proxy", s.proxy}, {"limitRate", s.limitRate}, {"jobs", s.jobs}};
}

// `wrong` must come in empty, because any text in it makes the result null. A type error stops at
// once. After that, each range check and then each unknown key overwrites `wrong`, so the last
// failure found is the one named. Example: {"jobs": 2, "color": 1}, with 2 in range, gives null
// and wrong = "color".
std::optional<Settings> settingsOf(const Json& j, const Settings& base, std::string& wrong) {
  if (!j.is_object()) {
    wrong = "settings";
    return std::nullopt;
  }
  // Members left out keep the value from `base`, so a partial object changes only what it names.
  Settings s = base;
  if (!take(j, "proxy", s.proxy, wrong) || !take(j, "limitRate", s.limitRate, wrong) || !take(j, "jobs", s.jobs, wrong)) {
    return std::nullopt;
  }
  if (s.jobs < kMinJobs || s.jobs > kMaxJobs) wrong = "jobs";
  if (s.limitRate < 0 || s.limitRate > kMaxLimitRate) wrong = "limitRate";
  // An empty proxy skips the address check.
  if (!s.proxy.empty() && !isProxyAddress(s.proxy)) wrong = "proxy";
  for (const auto& [key, value] : j.items()) {
    if (key != "proxy" && key != "limitRate" && key != "jobs") wrong = key;
  }
  if (!wrong.empty()) return std::nullopt;
  return s;
}

Json hitJson(const ResultRow& h) {
  return {{"number", h.rowNumber}, {"title", h.title},   {"detail", h.detail},
          {"page", h.pageAddress}, {"source", h.source}, {"site", h.site}, {"kind", h.kind}};
}

std::optional<ResultRow> hitOf(const Json& j, std::string& wrong) {
  if (!j.is_object()) {
    wrong = "hit";
    return std::nullopt;
  }
  ResultRow h;
  // The wire names "number" and "page" carry rowNumber and pageAddress.
  if (!take(j, "number", h.rowNumber, wrong) || !take(j, "title", h.title, wrong) ||
      !take(j, "detail", h.detail, wrong) || !take(j, "page", h.pageAddress, wrong) ||
      !take(j, "source", h.source, wrong) || !take(j, "site", h.site, wrong) ||
      !take(j, "kind", h.kind, wrong)) {
    return std::nullopt;
  }
  return h;
}

namespace {

// Indexed by the enumerator values of SearchEnding and SearchFailure, so these orders must follow
// the enums.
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
  // Absent or unknown names leave SearchEnd's defaults in place. The loop bounds 4 and 3 are the
  // sizes of the two tables.
  const std::string how = j.value("how", "done");
  const std::string cause = j.value("cause", "none");
  for (int i = 0; i < 4; ++i) {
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
      // Each trouble object is read by this same function, which takes its how and cause. Its hits
      // and any nested troubles are dropped, and entries that are not objects are skipped.
      const SearchEnd inner = searchEndOf(one);
      trouble.how = inner.how;
      trouble.cause = inner.cause;
      end.troubles.push_back(std::move(trouble));
    }
  }
  return end;
}

Json problemJson(const HistoryProblem& p) {
  return {{"kind", static_cast<int>(p.kind)}, {"path", p.path}, {"detail", p.detail}, {"code", p.code}};
}

HistoryProblem problemOf(const Json& j) {
  HistoryProblem p;
  const int kind = j.value("kind", 0);
  // A kind outside 0 through lost becomes none; for example, 99 or -1 gives none.
  p.kind = kind >= 0 && kind <= static_cast<int>(HistoryProblem::Kind::lost) ? static_cast<HistoryProblem::Kind>(kind)
                                                                              : HistoryProblem::Kind::none;
  p.path = j.value("path", "");
  p.detail = j.value("detail", "");
  p.code = j.value("code", 0);
  return p;
}

}  // namespace zumelo::protocol
