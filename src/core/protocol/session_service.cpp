/*
 * Serves the protocol's methods to other processes by mapping each method name to a handler over
 * the shared session, and routes search and resolution events back to the client that started
 * them. call() looks the name up in a table built once by the add*Methods functions. Handlers
 * check every parameter before touching the session, and turn bad input into an error through
 * Call::fail or a thrown WrongParam. The search and resolve handlers record the job's client in
 * clientOf_. hitsAdded, searchEnded and resolutionEnded then look that client up through
 * tellClient and drop the entry on the job's last event. clientOf_ and server_ are shared with the
 * listener threads under mutex_.
 */
#include "core/protocol/session_service.h"

#include <algorithm>

#include "core/window/download_view.h"
#include "text/visible_text.h"

namespace zumelo {

using protocol::boolParam;
using protocol::integerParam;
using protocol::Json;
using protocol::member;
using protocol::stringParam;
using protocol::WrongParam;

namespace {

// Indexed by AddOutcome::kind, so the order of these words must match the order of that enum's
// values.
const char* const kOutcomes[] = {"added", "continued", "already", "refused", "lost"};

}  // namespace

void SessionService::setServer(ListServer* server) {
  std::lock_guard lock(mutex_);
  server_ = server;
}

bool SessionService::keepsHistory() { return session_.keepsHistory(); }

Json SessionService::downloads() {
  Json out = Json::array();
  for (const DownloadRecord& r : session_.downloads()) out.push_back(protocol::recordJson(r));
  return out;
}

// The client's entries are removed under the lock, so its later notifications, resolutions
// included, are dropped by tellClient. stopSearch runs only after the lock is released, so the
// stop never runs while holding mutex_, which tellClient also takes.
void SessionService::clientGone(ClientId client) {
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

// Nothing is sent for a job with no recorded client, such as one started outside this service or
// already ended. With `last`, the entry is erased even while no server is set. The notify happens
// under mutex_, so setServer cannot swap the server mid-send.
void SessionService::tellClient(JobId id, const std::string& method, const Json& params, bool last) {
  std::lock_guard lock(mutex_);
  const auto it = clientOf_.find(id);
  if (it == clientOf_.end()) return;
  if (server_) server_->notify(it->second, method, params);
  if (last) clientOf_.erase(it);
}

// `at` is passed through unchanged as the position of the first hit in this batch.
void SessionService::hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
  Json list = Json::array();
  for (const ResultRow& h : hits) list.push_back(protocol::hitJson(h));
  tellClient(search, "search.hits", {{"search", search}, {"at", at}, {"hits", list}}, false);
}

void SessionService::searchEnded(JobId search, const SearchEnd& end) {
  tellClient(search, "search.ended", {{"search", search}, {"end", protocol::searchEndJson(end)}}, true);
}

void SessionService::resolutionEnded(const Resolution& r) {
  // Indexed by the cause's enum value, so these words follow the order of ResolveFailure's first
  // values.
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
  tellClient(r.id, "resolve.ended",
             {{"resolution", r.id}, {"resolved", resolved}, {"failed", failed}, {"stopped", r.stopped}}, true);
}

// The failure of a call: its error set, and no result.
Json SessionService::Call::fail(int code, const std::string& detail, Json data) const {
  // The message is built in the caller's language. The null Json returned is the result that
  // call() hands back alongside the error.
  error = {code, protocol::errorMessage(code, language, detail), std::move(data)};
  return Json();
}

namespace {

// Each name here becomes its own method in addDownloadMethods; download.retry maps to
// ListAction::restart.
const std::map<std::string, ListAction> kActions = {
    {"download.pause", ListAction::pause},   {"download.resume", ListAction::resume},
    {"download.cancel", ListAction::cancel}, {"download.retry", ListAction::restart},
    {"download.remove", ListAction::remove}};

}  // namespace

// The protocol's methods, each a function of the call: its parameters are
// checked before anything changes. (hello and downloads.subscribe belong to
// the connection and are the server's.)
const SessionService::Methods& SessionService::methods() {
  // Built on first use; C++ makes this static's initialisation thread-safe, so concurrent first
  // calls share one table.
  static const Methods table = [] {
    Methods methods;
    addDownloadMethods(methods);
    addHistoryMethods(methods);
    addSettingsMethods(methods);
    addSearchMethods(methods);
    return methods;
  }();
  return table;
}

// Adding a download, reading one and the list, and the actions on one.
void SessionService::addDownloadMethods(Methods& methods) {
  using namespace protocol;
  // Shared by the five action methods. An unknown id gives noSuchDownload; an action the
  // download's current phase does not allow gives notPossibleNow, with the phase's name in the
  // data. Only then does session.act run. `withFile` is passed through and defaults to false.
  const auto act = [](Call& c, ListAction action) -> Json {
    ServedSession& session = c.service.session_;
    const std::int64_t id = integerParam(c.params, "id");
    const bool withFile = boolParam(c.params, "withFile", false);
    const std::optional<DownloadRecord> r = session.download(id);
    if (!r) return c.fail(noSuchDownload, std::to_string(id), {{"id", id}});
    if (!actionSuits(action, *r)) {
      return c.fail(notPossibleNow, std::to_string(id) + " (" + phaseWord(*r, c.language) + ")",
                    {{"id", id}, {"phase", jobPhaseName(r->phase)}});
    }
    session.act(action, id, withFile);
    return Json::object();
  };
  methods.insert({
    {"download.add",
     [](Call& c) -> Json {
       std::string wrong;
       // requestOf reports in `wrong` the field it rejected, which is prefixed with "download."
       // for the error.
       std::optional<DownloadRequest> request = requestOf(member(c.params, "download"), wrong);
       if (!request) return c.fail(invalidParams, "download." + wrong, {{"field", "download." + wrong}});
       const std::string naming = stringParam(c.params, "naming", "exact");
       const std::string earlier = stringParam(c.params, "earlier", "ignore");
       // These checks come after requestOf but before session_.add, so a bad choice rejects the
       // call without adding anything.
       if (naming != "exact" && naming != "numbered") throw WrongParam{"naming"};
       if (earlier != "ignore" && earlier != "continue") throw WrongParam{"earlier"};
       const AddOutcome o = c.service.session_.add(
           std::move(*request), naming == "numbered" ? TakenName::numbered : TakenName::exact,
           earlier == "continue" ? Earlier::goOn : Earlier::ignore);
       // A refusal carries the session's own text and marks the folder as the cause in the data; a
       // lost outcome is reported as an internal error.
       if (o.kind == AddOutcome::refused) return c.fail(notPossibleNow, o.text, {{"folder", true}});
       if (o.kind == AddOutcome::lost) return c.fail(internalError, "");
       return {{"outcome", kOutcomes[o.kind]}, {"id", o.id}, {"fileName", o.fileName}, {"savedPath", o.savedPath}};
     }},
    {"download.get",
     [](Call& c) -> Json {
       const std::int64_t id = integerParam(c.params, "id");
       const std::optional<DownloadRecord> r = c.service.session_.download(id);
       if (!r) return c.fail(noSuchDownload, std::to_string(id), {{"id", id}});
       return {{"download", recordJson(*r)}};
     }},
    {"download.tempPath",
     [](Call& c) -> Json {
       const std::int64_t id = integerParam(c.params, "id");
       // Checks that the id exists before asking for its temporary path, so an unknown id is an
       // error rather than an answer.
       if (!c.service.session_.download(id)) return c.fail(noSuchDownload, std::to_string(id), {{"id", id}});
       return {{"path", c.service.session_.tempPath(id)}};
     }},
    {"downloads.list", [](Call& c) -> Json { return {{"downloads", c.service.downloads()}}; }},
    {"downloads.page",
     [](Call& c) -> Json {
       ServedSession& session = c.service.session_;
       const std::int64_t after = integerParam(c.params, "after", 0);
       const std::int64_t limit = integerParam(c.params, "limit", 500);
       // A limit of 0 is allowed and skips the read below, giving an empty page that still carries
       // "last".
       if (limit < 0 || limit > 10000) throw WrongParam{"limit"};
       std::vector<DownloadRecord> rows;
       HistoryProblem problem;
       // With limit 0, `read` is true without calling downloadsAfter. Otherwise a failed read
       // still returns whatever rows were filled, plus the problem.
       const bool read = limit == 0 || session.downloadsAfter(after, limit, rows, &problem);
       Json list = Json::array();
       for (const DownloadRecord& r : rows) list.push_back(recordJson(r));
       // "last" is the newest download id, so the client can tell whether pages after `after`
       // remain.
       Json result = {{"downloads", list}, {"last", session.lastDownloadId()}};
       if (!read) result["problem"] = problemJson(problem);
       return result;
     }},
  });
  // The actions on one download, one method each.
  for (const auto& [name, action] : kActions) {
    methods.emplace(name, [act, action = action](Call& c) { return act(c, action); });
  }
}

// The history, a page at a time, and the latest download of a hit.
void SessionService::addHistoryMethods(Methods& methods) {
  using namespace protocol;
  methods.insert({
    {"history.page",
     [](Call& c) -> Json {
       ServedSession& session = c.service.session_;
       // `end` is returned with every page, so a client can pass it back as upTo and keep later
       // pages on the same snapshot while new downloads arrive.
       const std::int64_t end = session.historyEnd();
       const std::int64_t upTo = integerParam(c.params, "upTo", end);
       const std::int64_t offset = integerParam(c.params, "offset", 0);
       const std::int64_t limit = integerParam(c.params, "limit", 100);
       if (offset < 0) throw WrongParam{"offset"};
       if (limit < 0 || limit > 10000) throw WrongParam{"limit"};
       std::vector<std::int64_t> without;
       // `without` is optional; when present, every element must be an integer id, and the ids are
       // left out of both the page and the count.
       if (c.params.contains("without")) {
         if (!c.params["without"].is_array()) throw WrongParam{"without"};
         for (const Json& id : c.params["without"]) {
           if (!id.is_number_integer()) throw WrongParam{"without"};
           without.push_back(id.get<std::int64_t>());
         }
       }
       Json rows = Json::array();
       for (const DownloadRecord& r : session.historyPage(upTo, without, offset, limit)) {
         rows.push_back(recordJson(r));
       }
       // The count uses the same upTo and exclusions as the page, so offset + rows.size() < count
       // means more pages follow.
       return {{"end", end}, {"count", session.historyCount(upTo, without)}, {"downloads", rows}};
     }},
    {"history.saved",
     [](Call& c) -> Json {
       const Json& given = member(c.params, "keys");
       // At most 10000 keys per call, each a string; anything else rejects the whole call.
       if (!given.is_array() || given.size() > 10000) throw WrongParam{"keys"};
       std::vector<std::string> keys;
       for (const Json& k : given) {
         if (!k.is_string()) throw WrongParam{"keys"};
         keys.push_back(k.get<std::string>());
       }
       Json saved = Json::array();
       // Each match is sent as a two-element array [key, path].
       for (const auto& [key, path] : c.service.session_.savedFilesOf(keys)) saved.push_back({key, path});
       return {{"saved", saved}};
     }},
    {"history.latest",
     [](Call& c) -> Json {
       const auto latest = c.service.session_.latestDownloadOf(
           stringParam(c.params, "page", ""), stringParam(c.params, "address", ""), stringParam(c.params, "folder"),
           boolParam(c.params, "audio", false));
       // A hit with no earlier download answers a null "download" rather than an error.
       return {{"download", latest ? recordJson(*latest) : Json()}};
     }},
  });
}

// The settings, read and set.
void SessionService::addSettingsMethods(Methods& methods) {
  using namespace protocol;
  methods.insert({
    {"settings.get", [](Call& c) -> Json { return {{"settings", settingsJson(c.service.session_.settings())}}; }},
    {"settings.set",
     [](Call& c) -> Json {
       ServedSession& session = c.service.session_;
       std::string wrong;
       // settingsOf applies the given members over the current settings, so a partial object
       // changes only what it names. `wrong` names the rejected field.
       const std::optional<Settings> s = settingsOf(member(c.params, "settings"), session.settings(), wrong);
       if (!s) return c.fail(invalidParams, "settings." + wrong, {{"field", "settings." + wrong}});
       session.applySettings(*s);
       // Answers the settings as the session holds them after applying, not the given object.
       return {{"settings", settingsJson(session.settings())}};
     }},
  });
}

// The sites, searches and resolutions, each told to the client that asked.
void SessionService::addSearchMethods(Methods& methods) {
  using namespace protocol;
  methods.insert({
    {"sites.list",
     [](Call& c) -> Json {
       Json sites = Json::array();
       for (const auto& site : c.service.session_.sites().all()) {
         sites.push_back({{"id", site->id()}, {"name", site->name()}});
       }
       return {{"sites", sites}};
     }},
    {"search",
     [](Call& c) -> Json {
       ServedSession& session = c.service.session_;
       const std::string site = stringParam(c.params, "site");
       const std::string keyword = stringParam(c.params, "keyword");
       // The site must be registered and the keyword non-empty before a search is started.
       if (!session.sites().find(site)) throw WrongParam{"site"};
       if (keyword.empty()) throw WrongParam{"keyword"};
       // Told to this client alone from the first hit on.
       std::lock_guard lock(c.service.mutex_);
       const JobId id = session.search(site, keyword, false);
       c.service.clientOf_[id] = c.client;
       return {{"search", id}};
     }},
    {"search.stop",
     [](Call& c) -> Json {
       const JobId id = integerParam(c.params, "search");
       {
         std::lock_guard lock(c.service.mutex_);
         const auto it = c.service.clientOf_.find(id);
         // Only the client that started a search may stop it; an unknown id or another client's
         // search is reported as a bad "search" parameter.
         if (it == c.service.clientOf_.end() || it->second != c.client) throw WrongParam{"search"};
       }
       c.service.session_.stopSearch(id);
       return Json::object();
     }},
    {"resolve",
     [](Call& c) -> Json {
       std::vector<ResultRow> hits;
       std::vector<std::string> addresses;
       // "hits" takes precedence; "addresses" is read only when "hits" is absent. Each hit is
       // parsed by hitOf, and the field it rejects is reported under "hits.".
       if (c.params.contains("hits")) {
         if (!c.params["hits"].is_array()) throw WrongParam{"hits"};
         for (const Json& h : c.params["hits"]) {
           std::string wrong;
           std::optional<ResultRow> hit = hitOf(h, wrong);
           if (!hit) throw WrongParam{"hits." + wrong};
           hits.push_back(std::move(*hit));
         }
       } else {
         const Json& list = member(c.params, "addresses");
         if (!list.is_array()) throw WrongParam{"addresses"};
         for (const Json& a : list) {
           if (!a.is_string()) throw WrongParam{"addresses"};
           addresses.push_back(a.get<std::string>());
         }
       }
       ServedSession& session = c.service.session_;
       // Locked for the same reason as in search, so resolutionEnded finds the client recorded.
       std::lock_guard lock(c.service.mutex_);
       // An empty "hits" array leaves both lists empty, so resolveAddresses is called with no
       // addresses.
       const JobId id = hits.empty() ? session.resolveAddresses(addresses) : session.resolveForDownload(hits);
       c.service.clientOf_[id] = c.client;
       return {{"resolution", id}};
     }},
    {"window.raise", [](Call& c) -> Json { return {{"raised", c.service.session_.raiseWindow()}}; }},
  });
}

std::vector<std::string> SessionService::methodNames() {
  std::vector<std::string> names;
  // The names come out in the map's key order, that is, sorted.
  for (const auto& [name, method] : methods()) names.push_back(name);
  return names;
}

Json SessionService::call(ClientId client, Language language, const std::string& method, const Json& params,
                            protocol::Error& error) {
  Call c{*this, client, language, params, error};
  const auto it = methods().find(method);
  // An unknown name fails before any parameter is read.
  if (it == methods().end()) return c.fail(protocol::unknownMethod, method);
  try {
    return it->second(c);
  } catch (const WrongParam& w) {
    return c.fail(protocol::invalidParams, w.field, {{"field", w.field}});
  } catch (const Json::exception&) {
    return c.fail(protocol::invalidParams, "");
  }
}

}  // namespace zumelo
