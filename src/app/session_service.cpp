/*
 * Serves the list's clients: call turns a named method with JSON parameters into a call on the
 * owning session and a JSON reply, or fills `error` and returns null. The parameter readers throw
 * WrongParam with the offending key, and call catches it as one invalidParams error naming that
 * field. Each search or resolution a client starts is recorded in clientOf_ under mutex_. The
 * session's events for that job are then sent only to that client through server_, and the job's
 * ending event drops the record. clientGone drops a departed client's records and passes each job
 * id to stopSearch.
 */
#include "app/session_service.h"

#include <algorithm>

#include "app/download_view.h"
#include "text/visible_text.h"

namespace zumelo {

using protocol::Json;

namespace {

// A parameter that is missing or of the wrong type: named in the error.
struct WrongParam {
  // The key as the client wrote it, or a path such as "download.folder" or "hits.x" built by the
  // caller; it becomes both the error's detail and its data's "field".
  std::string field;
};

// Finds a required member; an absent key is reported as that key. The type checks are left to the
// typed readers below.
const Json& member(const Json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) throw WrongParam{key};
  return *it;
}

std::int64_t integerParam(const Json& params, const char* key) {
  const Json& v = member(params, key);
  if (!v.is_number_integer()) throw WrongParam{key};
  return v.get<std::int64_t>();
}

// The default applies only when the key is absent: a present key of the wrong type still throws,
// so {"size": "5"} is an error, not -1.
std::int64_t integerParam(const Json& params, const char* key, std::int64_t otherwise) {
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

// Checks presence before indexing, since params is const and a const lookup of a missing key is
// not allowed.
bool boolParam(const Json& params, const char* key, bool otherwise) {
  if (!params.contains(key)) return otherwise;
  const Json& v = params[key];
  if (!v.is_boolean()) throw WrongParam{key};
  return v.get<bool>();
}

// Indexed by an AddOutcome's kind, so this order has to follow the order of those kinds. Refused
// and lost are turned into errors before indexing, so only the first three reach a reply.
const char* const kOutcomes[] = {"added", "continued", "already", "refused", "lost"};

}  // namespace

// Writes every DownloadRequest field under the key that requestOf reads back.
Json requestJson(const DownloadRequest& r) {
  return {{"address", r.address},     {"folder", r.folder},   {"fileName", r.fileName},
          {"size", r.size},           {"shownTotal", r.shownTotal}, {"openAfter", r.openAfter},
          {"replace", r.replace},     {"audio", r.audio},     {"artist", r.artist},
          {"site", r.site},           {"page", r.page},       {"source", r.source},
          {"kind", r.kind},           {"maxConnections", r.maxConnections}, {"limitRate", r.limitRate},
          {"limitGroup", r.limitGroup}};
}

// Reads fields in order and stops at the first bad one: `wrong` gets its key and the result is
// empty. Optional fields take the defaults seen here, for example size -1 and shownTotal
// kNotShown.
std::optional<DownloadRequest> requestOf(const Json& j, std::string& wrong) {
  try {
    if (!j.is_object()) throw WrongParam{"download"};
    DownloadRequest r;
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
    // The address is checked for emptiness only; whether it can be fetched is left to the adder.
    if (r.address.empty()) throw WrongParam{"address"};
    // A folder is a whole path without controls: a relative one would be
    // taken from wherever the owner happens to run. (A name is made safe by
    // the adder, which answers with the name it really uses.)
    if (r.folder.empty() || r.folder.front() != '/' || holdsControl(r.folder)) throw WrongParam{"folder"};
    // maxConnections accepts 0 to 16, and limitRate accepts 0 to kMaxLimitRate; anything else
    // names the field.
    if (r.maxConnections < 0 || r.maxConnections > 16) throw WrongParam{"maxConnections"};
    if (r.limitRate < 0 || r.limitRate > kMaxLimitRate) throw WrongParam{"limitRate"};
    // The limit group is at most 64 bytes, and free of control characters, like the folder.
    if (r.limitGroup.size() > 64 || holdsControl(r.limitGroup)) throw WrongParam{"limitGroup"};
    return r;
  } catch (const WrongParam& w) {
    wrong = w.field;
    return std::nullopt;
  }
}

// Held under mutex_ because tellClient reads server_ from whichever thread tells an event.
void Session::Service::setServer(ListServer* server) {
  std::lock_guard lock(mutex_);
  server_ = server;
}

bool Session::Service::keepsHistory() { return session_.keepsHistory(); }

Json Session::Service::downloads() {
  Json out = Json::array();
  for (const DownloadRecord& r : session_.downloads()) out.push_back(protocol::recordJson(r));
  return out;
}

// Erases every entry of the client under the lock, so later events for those jobs find no entry
// and are dropped. The jobs are stopped only after the lock is released, so an event told from
// inside stopSearch would not wait on a lock this thread holds.
void Session::Service::clientGone(ClientId client) {
  std::vector<JobId> searches;
  {
    std::lock_guard lock(mutex_);
    for (auto it = clientOf_.begin(); it != clientOf_.end();) {
      if (it->second == client) {
        searches.push_back(it->first);
        it = clientOf_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const JobId id : searches) session_.stopSearch(id);
}

// Jobs with no entry are skipped without error: jobs not started through this service, jobs of a
// departed client, and jobs already ended. With last set, the entry is erased after sending, so an
// ending event is sent at most once.
void Session::Service::tellClient(JobId id, const std::string& method, const Json& params, bool last) {
  std::lock_guard lock(mutex_);
  const auto it = clientOf_.find(id);
  if (it == clientOf_.end()) return;
  // The notification is sent while mutex_ is held, so it cannot run concurrently with setServer
  // changing server_.
  if (server_) server_->notify(it->second, method, params);
  if (last) clientOf_.erase(it);
}

void Session::Service::hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
  Json list = Json::array();
  for (const ResultRow& h : hits) list.push_back(protocol::hitJson(h));
  // `at` is passed through unchanged, so the client inserts the hits at the same place in its own
  // list.
  tellClient(search, "search.hits", {{"search", search}, {"at", at}, {"hits", list}}, false);
}

void Session::Service::searchEnded(JobId search, const SearchEnd& end) {
  tellClient(search, "search.ended", {{"search", search}, {"end", protocol::searchEndJson(end)}}, true);
}

void Session::Service::resolutionEnded(const Resolution& r) {
  // Indexed by the cause's enum value, so its order follows ResolveFailure's.
  static const char* const kCauses[] = {"none", "noAddress", "unknownSite", "notAnAddress"};
  Json resolved = Json::array();
  for (const ResolvedHit& h : r.resolved) {
    resolved.push_back({{"hit", protocol::hitJson(h.hit)},
                        {"address", h.target.address},
                        {"fileName", h.target.fileName},
                        {"size", h.size}});
  }
  Json failed = Json::array();
  for (const FailedHit& f : r.failed) {
    failed.push_back({{"hit", protocol::hitJson(f.hit)}, {"cause", kCauses[static_cast<int>(f.cause)]}});
  }
  // Ends the client's tracking of the resolution: its entry is erased after this message.
  tellClient(r.id, "resolve.ended",
             {{"resolution", r.id}, {"resolved", resolved}, {"failed", failed}, {"stopped", r.stopped}}, true);
}

Json Session::Service::call(ClientId client, Language language, const std::string& method, const Json& params,
                            protocol::Error& error) {
  using namespace protocol;
  // Fills `error` with a message in the client's language, and returns the null reply that call
  // hands back alongside it.
  const auto fail = [&](int code, const std::string& detail, Json data = {}) {
    error = {code, errorMessage(code, language, detail), std::move(data)};
    return Json();
  };
  try {
    // ---- Downloads ----
    static const std::map<std::string, ListAction> kActions = {
        {"download.pause", ListAction::pause},   {"download.resume", ListAction::resume},
        {"download.cancel", ListAction::cancel}, {"download.retry", ListAction::restart},
        {"download.remove", ListAction::remove}};
    // A single path handles all five list actions. The download must exist and be in a phase where
    // actionSuits allows the action; otherwise the error carries the id and the phase name.
    if (const auto action = kActions.find(method); action != kActions.end()) {
      const std::int64_t id = integerParam(params, "id");
      // Read for every action but used only by remove, to delete the file as well.
      const bool withFile = boolParam(params, "withFile", false);
      const std::optional<DownloadRecord> r = session_.download(id);
      if (!r) return fail(noSuchDownload, std::to_string(id), {{"id", id}});
      if (!actionSuits(action->second, *r)) {
        return fail(notPossibleNow, std::to_string(id) + " (" + phaseWord(*r, language) + ")",
                    {{"id", id}, {"phase", jobPhaseName(r->phase)}});
      }
      switch (action->second) {
        case ListAction::pause: session_.pause(id); break;
        case ListAction::resume: session_.resume(id); break;
        case ListAction::cancel: session_.cancel(id); break;
        case ListAction::restart: session_.restart(id); break;
        case ListAction::remove: session_.remove(id, withFile); break;
      }
      return Json::object();
    }
    if (method == "download.add") {
      std::string wrong;
      std::optional<DownloadRequest> request = requestOf(member(params, "download"), wrong);
      if (!request) return fail(invalidParams, "download." + wrong, {{"field", "download." + wrong}});
      const std::string naming = stringParam(params, "naming", "exact");
      const std::string earlier = stringParam(params, "earlier", "ignore");
      // These bad choices are thrown rather than passed to fail, so they surface as invalidParams
      // naming "naming" or "earlier".
      if (naming != "exact" && naming != "numbered") throw WrongParam{"naming"};
      if (earlier != "ignore" && earlier != "continue") throw WrongParam{"earlier"};
      const AddOutcome o = session_.adder_.addHere(std::move(*request),
                                            naming == "numbered" ? TakenName::numbered : TakenName::exact,
                                            earlier == "continue" ? Earlier::goOn : Earlier::ignore);
      // A refused add carries the adder's text, and its data marks the folder as the cause.
      if (o.kind == AddOutcome::refused) return fail(notPossibleNow, o.text, {{"folder", true}});
      if (o.kind == AddOutcome::lost) return fail(internalError, "");
      return {{"outcome", kOutcomes[o.kind]}, {"id", o.id}, {"fileName", o.fileName}, {"savedPath", o.savedPath}};
    }
    if (method == "download.get") {
      const std::int64_t id = integerParam(params, "id");
      const std::optional<DownloadRecord> r = session_.download(id);
      if (!r) return fail(noSuchDownload, std::to_string(id), {{"id", id}});
      return {{"download", recordJson(*r)}};
    }
    if (method == "download.tempPath") {
      const std::int64_t id = integerParam(params, "id");
      if (!session_.download(id)) return fail(noSuchDownload, std::to_string(id), {{"id", id}});
      return {{"path", session_.tempPath(id)}};
    }
    if (method == "downloads.list") return {{"downloads", downloads()}};
    if (method == "downloads.page") {
      const std::int64_t after = integerParam(params, "after", 0);
      const std::int64_t limit = integerParam(params, "limit", 500);
      if (limit < 0 || limit > 10000) throw WrongParam{"limit"};
      std::vector<DownloadRecord> rows;
      HistoryProblem problem;
      // A limit of 0 skips the read and counts as successful, giving an empty list. Even then
      // "last" is still reported. A failed read adds "problem" alongside whatever rows were
      // returned.
      const bool read = limit == 0 || session_.downloadsAfter(after, limit, rows, &problem);
      Json list = Json::array();
      for (const DownloadRecord& r : rows) list.push_back(recordJson(r));
      Json result = {{"downloads", list}, {"last", session_.lastDownloadId()}};
      if (!read) result["problem"] = problemJson(problem);
      return result;
    }
    // ---- The history ----
    if (method == "history.page") {
      // The current end is read once and is the default for upTo. It is returned so that a client
      // can pass it back as upTo to page through the same history while new records arrive.
      const std::int64_t end = session_.historyEnd();
      const std::int64_t upTo = integerParam(params, "upTo", end);
      const std::int64_t offset = integerParam(params, "offset", 0);
      const std::int64_t limit = integerParam(params, "limit", 100);
      if (offset < 0) throw WrongParam{"offset"};
      if (limit < 0 || limit > 10000) throw WrongParam{"limit"};
      // Ids listed in "without" are left out of both the page and the count, so offset and count
      // agree.
      std::vector<std::int64_t> without;
      if (params.contains("without")) {
        if (!params["without"].is_array()) throw WrongParam{"without"};
        for (const Json& id : params["without"]) {
          if (!id.is_number_integer()) throw WrongParam{"without"};
          without.push_back(id.get<std::int64_t>());
        }
      }
      Json rows = Json::array();
      for (const DownloadRecord& r : session_.historyPage(upTo, without, offset, limit)) rows.push_back(recordJson(r));
      return {{"end", end}, {"count", session_.historyCount(upTo, without)}, {"downloads", rows}};
    }
    if (method == "history.latest") {
      const auto latest = session_.latestDownloadOf(stringParam(params, "page", ""), stringParam(params, "address", ""),
                                                    stringParam(params, "folder"), boolParam(params, "audio", false));
      return {{"download", latest ? recordJson(*latest) : Json()}};
    }
    // ---- Settings ----
    if (method == "settings.get") return {{"settings", settingsJson(session_.settings())}};
    if (method == "settings.set") {
      std::string wrong;
      // Built from the posted object together with the current settings. The reply echoes the
      // settings as they stand after applying them.
      const std::optional<Settings> s = settingsOf(member(params, "settings"), session_.settings(), wrong);
      if (!s) return fail(invalidParams, "settings." + wrong, {{"field", "settings." + wrong}});
      session_.applySettings(*s);
      return {{"settings", settingsJson(session_.settings())}};
    }
    // ---- Searches and resolutions ----
    if (method == "sites.list") {
      Json sites = Json::array();
      for (const auto& site : session_.sites().all()) sites.push_back({{"id", site->id()}, {"name", site->name()}});
      return {{"sites", sites}};
    }
    if (method == "search") {
      const std::string site = stringParam(params, "site");
      const std::string keyword = stringParam(params, "keyword");
      if (!session_.sites().find(site)) throw WrongParam{"site"};
      if (keyword.empty()) throw WrongParam{"keyword"};
      // Told to this client alone from the first hit on.
      std::lock_guard lock(mutex_);
      const JobId id = session_.search(site, keyword, false);
      clientOf_[id] = client;
      return {{"search", id}};
    }
    if (method == "search.stop") {
      const JobId id = integerParam(params, "search");
      {
        std::lock_guard lock(mutex_);
        const auto it = clientOf_.find(id);
        // Only the client that started a search may stop it. An ended search has lost its entry,
        // so stopping it is also reported as a bad "search".
        if (it == clientOf_.end() || it->second != client) throw WrongParam{"search"};
      }
      session_.stopSearch(id);
      return Json::object();
    }
    if (method == "resolve") {
      std::vector<ResultRow> hits;
      std::vector<std::string> addresses;
      // When "hits" is present, it wins over "addresses". An empty hits array leads to
      // resolveAddresses with no addresses.
      if (params.contains("hits")) {
        if (!params["hits"].is_array()) throw WrongParam{"hits"};
        for (const Json& h : params["hits"]) {
          std::string wrong;
          std::optional<ResultRow> hit = hitOf(h, wrong);
          if (!hit) throw WrongParam{"hits." + wrong};
          hits.push_back(std::move(*hit));
        }
      } else {
        const Json& list = member(params, "addresses");
        if (!list.is_array()) throw WrongParam{"addresses"};
        for (const Json& a : list) {
          if (!a.is_string()) throw WrongParam{"addresses"};
          addresses.push_back(a.get<std::string>());
        }
      }
      // Like a search, the resolution is recorded under the lock before its events can be told.
      std::lock_guard lock(mutex_);
      const JobId id = hits.empty() ? session_.resolveAddresses(addresses) : session_.resolveForDownload(hits);
      clientOf_[id] = client;
      return {{"resolution", id}};
    }
    if (method == "window.raise") return {{"raised", session_.raiseWindow()}};
  } catch (const WrongParam& w) {
    return fail(invalidParams, w.field, {{"field", w.field}});
  } catch (const Json::exception&) {
    return fail(invalidParams, "");
  }
  // Reached only when no method name matched.
  return fail(unknownMethod, method);
}

}  // namespace zumelo
