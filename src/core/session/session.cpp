/*
 * Implements the session as a thin front over the parts it builds (settings, searches, resolutions
 * and lists), each wired back to the session through lambdas for events, request scopes and queue
 * options. Events reach listeners through tell(), which copies the listener list under its mutex
 * and calls each listener outside it. Download commands go to whichever list the lists part hands
 * out at that moment, and do nothing or return empty values where there is none. Reads of records
 * and history go through the lists part's reader instead. end() stops the jobs in a fixed order
 * and runs only once.
 */
#include "core/session/session.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/downloads/folder_file.h"
#include "core/downloads/local_list.h"
#include "core/downloads/naming.h"
#include "core/session/session_parts.h"
#include "net/address.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "text/text_rules.h"

namespace zumelo {

namespace {

// Captures the token by value, so the check still works after the lambda that made it has
// returned.
StopCheck stopCheckOf(std::stop_token stop) {
  return [stop] { return stop.stop_requested(); };
}

}  // namespace

// Appended to the listeners in the constructor, so the service hears the same search and
// resolution events every other listener does.
class Session::ServiceEvents final : public SessionListener {
 public:
  explicit ServiceEvents(SessionService& service) : service_(service) {}
  void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) override {
    service_.hitsAdded(search, at, hits);
  }
  void searchEnded(JobId search, const SearchEnd& end) override { service_.searchEnded(search, end); }
  void resolutionEnded(const Resolution& resolution) override { service_.resolutionEnded(resolution); }

 private:
  SessionService& service_;
};

// Member order matters here: service_ is built before serviceEvents_, which takes *service_, and
// both come before parts_, whose constructor reads options_, settingsProblem_ and service_.
Session::Session(SessionOptions options, std::vector<SessionListener*> listeners)
    : options_(std::move(options)),
      listeners_(std::move(listeners)),
      service_(std::make_unique<SessionService>(*this)),
      serviceEvents_(std::make_unique<ServiceEvents>(*service_)),
      parts_(std::make_unique<Parts>(*this)) {
  // The clients' searches and resolutions are told to them.
  listeners_.push_back(serviceEvents_.get());
  // settingsProblem_ was filled while Parts loaded the settings; it is told only now, once the
  // given listeners and the service's are all in place.
  if (settingsProblem_) tell([&](SessionListener& l) { l.settingsProblem(settingsProblem_); });
  // Without downloads the lists part is never opened.
  if (options_.withDownloads) parts_->lists.open();
}

// Each lambda captures the session by reference, so requestBase and queueOptions run anew on every
// call and see the settings as they are then. The lists part reports its server through a callback
// that hands it to service_.
Session::Parts::Parts(Session& s)
    : settings(s.options_.settingsPath, s.options_.settings, &s.settingsProblem_, s.options_.clock),
      searches(s.options_.sites, s.options_.lookInterval, s.options_.clock, [&s](const auto& event) { s.tell(event); },
               [&s] { return s.requestBase(); }),
      resolutions(s.options_.sites, s.options_.clock, [&s](const auto& event) { s.tell(event); },
                  [&s] { return s.requestBase(); }),
      lists([&s] { return s.queueOptions(); }, s.options_.listChannel, s.options_.clock, *s.service_,
            [&s](ListServer* server) { s.service_->setServer(server); }, [&s](const auto& event) { s.tell(event); }) {}

// The given cookie file wins over the settings' one. With both empty, no cookies are read. For
// example, a cookieFile of "" and a settings file of a.txt reads a.txt.
RequestScope Session::requestBase(const std::string& cookieFile) const {
  const Settings now = settings();
  RequestScope scope({}, now.proxy);
  const std::string& file = cookieFile.empty() ? now.cookieFile : cookieFile;
  if (!file.empty()) scope.access.cookies = CookieJar::read(file);
  return scope;
}

// The lambda captures this, which is why the session must outlive the loader. An empty site name
// skips the lookup, and an unknown site leaves the headers empty.
ThumbnailOptions Session::thumbnailOptions() const {
  ThumbnailOptions o;
  o.scope = [this](const std::string& site) {
    RequestScope scope = requestBase();
    if (const std::shared_ptr<const Site> s = site.empty() ? nullptr : sites().find(site)) {
      scope.access.headers = s->headers();
    }
    return scope;
  };
  return o;
}

const std::string& Session::settingsPath() const { return parts_->settings.path(); }

// Starts from the options' queue settings, then overrides the running limit and the overall
// bandwidth with the current settings. The lambdas below capture a copy of the site registry.
DownloadQueueOptions Session::queueOptions() {
  DownloadQueueOptions q = options_.downloads;
  q.maxRunning = settings().jobs;
  q.overall = parts_->settings.bandwidth();
  q.scope = [this] { return requestBase(); };
  // A download's requests carry its site's lines (as its definition says
  // them now) and the cookies of the file it was added with.
  q.access = [sites = options_.sites](const DownloadRecord& r) {
    SiteAccess access;
    if (const std::shared_ptr<const Site> site = r.site.empty() ? nullptr : sites.find(r.site)) {
      access.headers = site->headers();
    }
    if (!r.cookieFile.empty()) access.cookies = CookieJar::read(r.cookieFile);
    return access;
  };
  q.clock = options_.clock;
  // An address the server refuses is resolved again from the hit.
  q.resolveAgain = [this, sites = options_.sites](const DownloadRecord& r, std::stop_token stop) {
    const std::shared_ptr<const Site> site = sites.find(r.site);
    // A download whose site is no longer known gets an empty address back.
    if (!site) return std::string();
    ResultRow hit;
    hit.site = r.site;
    hit.pageAddress = r.page;
    hit.source = r.source;
    hit.kind = r.kind;
    RequestScope scope = requestBase(r.cookieFile);
    // The download's stop token becomes the request's stop check, so the resolution gives up when
    // the download is stopped.
    scope.stop = stopCheckOf(stop);
    return site->downloadTarget(hit, scope).address;
  };
  return q;
}

bool Session::ownsList() const { return parts_->lists.owns(); }
void Session::setRaiseHandler(std::function<bool()> raise) { parts_->lists.setRaiseHandler(std::move(raise)); }
bool Session::raiseWindow() { return parts_->lists.raiseWindow(); }

// An empty channel gives false without connecting, and so does a failed connection that returns
// null.
bool Session::raiseOwnerWindow(const std::string& channel) {
  const auto owner = channel.empty() ? nullptr : RemoteList::connect(channel, nullptr, nullptr, false);
  return owner && owner->raiseWindow();
}

// Safe to reach after an explicit end(), because end() returns at once the second time.
Session::~Session() { end(); }

void Session::addListener(SessionListener* listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(listener);
}

// Calling listeners outside the lock lets one of them call addListener without deadlocking. A
// listener added during the loop hears only later events.
void Session::tell(const std::function<void(SessionListener&)>& event) {
  std::vector<SessionListener*> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners = listeners_;
  }
  for (SessionListener* l : listeners) event(*l);
}

// ended_ is checked and set under mutex_, so concurrent or repeated calls do the shutdown only
// once.
void Session::end() {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
  }
  // Everything is told to stop first, then waited for, so the waits overlap.
  parts_->resolutions.requestStop();
  parts_->searches.end();
  parts_->resolutions.end();
  // The clients go, then every transfer stops (bytes and records kept).
  parts_->lists.end();
}

// ---- Searches ----

JobId Session::search(const std::string& siteId, const std::string& keyword, bool replaceOlder) {
  return parts_->searches.search(siteId, keyword, replaceOlder);
}

void Session::stopSearch(JobId search) { parts_->searches.stop(search); }
std::int32_t Session::expectedHits(JobId search) const { return parts_->searches.expectedHits(search); }
bool Session::searchFetching(JobId search) const { return parts_->searches.fetching(search); }
std::optional<ResultRow> Session::hit(JobId search, std::size_t index) const { return parts_->searches.hit(search, index); }
std::vector<ResultRow> Session::hits(JobId search) const { return parts_->searches.hits(search); }

// ---- Resolutions ----

JobId Session::play(const ResultRow& hit) { return parts_->resolutions.play(hit); }

std::string Session::playAddress(const ResultRow& hit) const {
  const std::shared_ptr<const Site> site = sites().find(hit.site);
  return site ? site->playTarget(hit, requestBase()).address : std::string();
}

JobId Session::resolveForDownload(std::vector<ResultRow> hits) {
  return parts_->resolutions.resolveForDownload(std::move(hits));
}

JobId Session::resolveAddresses(const std::vector<std::string>& addresses) {
  return parts_->resolutions.resolveAddresses(addresses);
}

bool Session::acceptsAddress(const std::string& line) const { return parts_->resolutions.acceptsAddress(line); }

std::string Session::fileNameOfAddress(const std::string& address) {
  return zumelo::fileNameOfAddress(address);
}

JobId Session::handOffToThunder(const std::string& address) { return parts_->resolutions.handOffToThunder(address); }

void prepareCore() { ensureCurlReady(); }

bool startsAsWebAddress(const std::string& text) {
  const std::string start = lowerAscii(text.substr(0, 8));
  return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

std::optional<std::string> webAddressOf(const std::string& text) {
  // Spaces are escaped before the check, so the escaped form is the one judged and returned.
  std::string address = escapeSpaces(text);
  if (!wellFormedWebAddress(address)) return std::nullopt;
  return address;
}

// ---- Downloads ----

std::string Session::proposedFolder() {
  // An empty remembered folder falls back to the desktop.
  const std::string remembered = readFolderFile();
  return remembered.empty() ? specialFolders().desktop : remembered;
}

// Decides against what downloads() holds now, which is empty when there is no list.
AddDecision Session::decideDownload(DownloadRequest request, TakenName rule) const {
  return decideAdd(std::move(request), rule, downloads());
}

// Fills in the cookie file and the audio format from the settings where the request left them
// empty. The id is 0 when there is no list.
std::int64_t Session::addDownload(const DownloadRequest& request) {
  const auto l = parts_->lists.list();
  DownloadRecord record = freshRecord(request);
  if (record.cookieFile.empty()) record.cookieFile = settings().cookieFile;
  if (record.audio && record.audioFormat.empty()) record.audioFormat = settings().audioFormat;
  const std::int64_t id = l ? l->add(std::move(record)) : 0;
  parts_->lists.own(id);
  return id;
}

AddOutcome Session::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  // Where another process owns the list, that owner decides (among every
  // client's downloads).
  const auto l = parts_->lists.list();
  // With no list the outcome is default-constructed.
  if (!l) return {};
  // The cookies its requests are to carry: the settings' file where the
  // asker named none (another process owning the list keeps its own).
  if (request.cookieFile.empty()) request.cookieFile = settings().cookieFile;
  // 下载音频's format: the settings' where the asker chose none.
  if (request.audio && request.audioFormat.empty()) request.audioFormat = settings().audioFormat;
  const AddOutcome o = l->add(std::move(request), rule, earlier);
  // Only an added or continued download is passed to own(); every other outcome is returned as it
  // is.
  if (o.kind == AddOutcome::added || o.kind == AddOutcome::continued) parts_->lists.own(o.id);
  return o;
}

// Every request is moved into the first request's folder, with a trailing separator. The folder is
// checked once against the summed sizes.
std::string Session::addNumbered(std::vector<DownloadRequest> requests) {
  if (requests.empty()) return "";
  const std::string folder = withTrailingSeparator(requests.front().folder);
  std::int64_t bytes = 0;
  // Negative sizes count as 0. For example, sizes 100, -1 and 50 check 150 bytes.
  for (const DownloadRequest& r : requests) bytes += std::max<std::int64_t>(r.size, 0);
  const std::string refusal = folderRefusal(folder, bytes);
  if (!refusal.empty()) return refusal;
  for (DownloadRequest& r : requests) {
    r.folder = folder;
    // Each name is chosen with the ones added before it taken.
    const AddOutcome o = add(std::move(r), TakenName::numbered, Earlier::ignore);
    // The first refusal stops the loop, and the requests added before it stay added.
    if (o.kind == AddOutcome::refused) return o.text;
  }
  return "";
}

void Session::pause(std::int64_t id) {
  if (const auto l = parts_->lists.list()) l->pause(id);
}
// resume and restart pass the id to own() before acting; pause, cancel and remove do not.
void Session::resume(std::int64_t id) {
  parts_->lists.own(id);
  if (const auto l = parts_->lists.list()) l->resume(id);
}
void Session::cancel(std::int64_t id) {
  if (const auto l = parts_->lists.list()) l->cancel(id);
}
void Session::restart(std::int64_t id) {
  parts_->lists.own(id);
  if (const auto l = parts_->lists.list()) l->restart(id);
}
void Session::remove(std::int64_t id, bool withFile) {
  if (const auto l = parts_->lists.list()) l->remove(id, withFile);
}

void Session::act(ListAction action, std::int64_t id, bool withFile) {
  switch (action) {
    case ListAction::pause: pause(id); break;
    case ListAction::resume: resume(id); break;
    case ListAction::cancel: cancel(id); break;
    case ListAction::restart: restart(id); break;
    case ListAction::remove: remove(id, withFile); break;
  }
}

std::vector<DownloadRecord> Session::downloads() const {
  const auto l = parts_->lists.list();
  return l ? l->snapshot() : std::vector<DownloadRecord>{};
}
std::optional<DownloadRecord> Session::download(std::int64_t id) const {
  return parts_->lists.reader()->download(id);
}

std::vector<std::pair<std::string, std::string>> Session::savedFilesOf(const std::vector<std::string>& keys) const {
  return parts_->lists.reader()->savedFiles(keys);
}

// Each hit is keyed by its page address, and each slot starts as "".
std::vector<std::string> Session::downloadedFiles(const std::vector<ResultRow>& hits) const {
  std::vector<std::string> keys;
  keys.reserve(hits.size());
  for (const ResultRow& h : hits) keys.push_back(h.pageAddress);
  std::vector<std::string> files(hits.size());
  if (hits.empty()) return files;
  // Newest last: a later download of a hit that is still there wins.
  std::map<std::string, std::string> there;
  for (const auto& [key, path] : savedFilesOf(keys)) {
    // Later pairs overwrite earlier ones, and a missing file overwrites nothing. If a key has
    // old.mp4 then new.mp4, new.mp4 wins; if new.mp4 is gone, old.mp4 is kept.
    if (fileExists(path)) there[key] = path;
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Hits that share a page get the same file.
    if (const auto it = there.find(keys[i]); it != there.end()) files[i] = it->second;
  }
  return files;
}

std::optional<DownloadRecord> Session::latestDownloadOf(const std::string& page, const std::string& address,
                                                        const std::string& folder, bool audio) const {
  return parts_->lists.reader()->latestOf(page, address, folder, audio);
}

std::string Session::singerOf(const ResultRow& hit) const {
  const std::shared_ptr<const Site> site = sites().find(hit.site);
  // An unknown site, or one whose detail kind is anything but "singer", gives "".
  return site && site->detailKind() == "singer" ? hit.detail : "";
}

std::int64_t Session::historyEnd() const { return parts_->lists.reader()->historyEnd(); }
std::int64_t Session::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  return parts_->lists.reader()->historyCount(upTo, without);
}
std::vector<DownloadRecord> Session::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                 std::int64_t offset, std::int64_t limit) const {
  return parts_->lists.reader()->historyPage(upTo, without, offset, limit);
}
bool Session::downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                             HistoryProblem* problem) const {
  return parts_->lists.reader()->downloadsAfter(after, limit, rows, problem);
}
bool Session::eachDownload(const std::function<bool(const DownloadRecord&)>& each, HistoryProblem* problem) const {
  // A page at a time, from one reader (the list, or the owner, or the
  // history) for all of them.
  const auto reader = parts_->lists.reader();
  // Each page starts after the last id of the previous one, which relies on rows coming in
  // ascending id order. With 1200 downloads the pages hold 500, 500 and 200; the third is short,
  // so the call returns true. With exactly 1000, a third, empty page ends it.
  constexpr std::int64_t kPage = 500;
  std::int64_t from = 0;
  for (;;) {
    std::vector<DownloadRecord> rows;
    const bool read = reader->downloadsAfter(from, kPage, rows, problem);
    for (const DownloadRecord& r : rows) {
      // A stop asked for by `each` counts as a successful read.
      if (!each(r)) return true;
    }
    // Rows read before a failure are still given to `each` before false is returned.
    if (!read) return false;
    if (static_cast<std::int64_t>(rows.size()) < kPage) return true;
    from = rows.back().id;
  }
}
std::int64_t Session::lastDownloadId() const { return parts_->lists.reader()->lastId(); }

bool Session::downloadsUnfinished() const {
  // Downloads another program runs go on when this one ends.
  if (!ownsList()) return false;
  for (const DownloadRecord& r : downloads()) {
    // Paused, failed, finished and cancelled downloads do not count.
    if (r.phase == JobPhase::waiting || r.phase == JobPhase::running || r.phase == JobPhase::placing) return true;
  }
  return false;
}

bool Session::keepsHistory() const {
  // False when there is no list.
  const auto l = parts_->lists.list();
  return l && l->keepsHistory();
}

std::string Session::tempPath(std::int64_t id) const {
  const auto l = parts_->lists.list();
  return l ? l->tempPath(id) : std::string();
}

// ---- Settings ----

Settings Session::settings() const { return parts_->settings.get(); }

void Session::applySettings(const Settings& s) {
  const Settings applied = parts_->settings.set(s);
  // The running limit is taken from what set() returns, not from the settings passed in. Other
  // settings are picked up on later requests, because requestBase and the queue's lambdas read
  // them anew each time.
  if (const auto l = parts_->lists.list()) l->setMaxRunning(applied.jobs);
}

}  // namespace zumelo
