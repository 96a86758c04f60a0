/*
 * Ties the settings, the searches, the resolutions and the download list together behind one
 * object that front ends call. The list is either a local DownloadQueue, which may also serve
 * other processes through a ListServer, or a RemoteList connected to the process that owns the
 * list. openList chooses between them, and ownerLost opens the list again when that owner goes
 * away. Events from the list and from the desks reach every listener through tell(), and the
 * listeners include the service that passes events to clients. list_ and server_ change only under
 * listMutex_, mutex_ guards ended_, the owned ids and the raise handler, and end() stops
 * everything once.
 */
#include "app/session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <utility>

#include "app/file_placement.h"
#include "app/folder_file.h"
#include "app/search_job.h"
#include "app/session_service.h"
#include "app/texts.h"
#include "app/thunder.h"
#include "net/address.h"
#include "net/curl_handle.h"
#include "net/net_settings.h"
#include "net/size_probe.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "text/text_rules.h"

namespace zumelo {

// Carries the queue's reports and a search's events to the session's
// listeners.
class Session::Relay : public DownloadListener {
 public:
  explicit Relay(Session& session) : session_(session) {}
  // The owner's events go to its clients too.
  void downloadChanged(const DownloadRecord& record) override {
    {
      // A report reaches the server's clients under listMutex_, so a takeover cannot swap the
      // server during the call. The local listeners are told afterwards, outside that lock.
      std::lock_guard lock(session_.listMutex_);
      if (session_.server_) session_.server_->changed(record);
    }
    session_.tell([&](SessionListener& l) { l.downloadChanged(record); });
  }
  void downloadRemoved(std::int64_t id) override {
    {
      std::lock_guard lock(session_.listMutex_);
      if (session_.server_) session_.server_->removed(id);
    }
    session_.tell([&](SessionListener& l) { l.downloadRemoved(id); });
  }
  void historyProblem(const HistoryProblem& problem) override {
    {
      std::lock_guard lock(session_.listMutex_);
      if (session_.server_) session_.server_->problem(problem);
    }
    session_.tell([&](SessionListener& l) { l.historyProblem(problem); });
  }

 private:
  Session& session_;
};

namespace {

// Turns a thread's stop token into the StopCheck that site code polls.
StopCheck stopCheckOf(std::stop_token stop) {
  return [stop] { return stop.stop_requested(); };
}

}  // namespace

// Ids start at 1 and rise across every session of the process, which leaves 0 free to mean no job.
JobId newJobId() {
  static std::atomic<JobId> next{1};
  return next++;
}

Session::Session(SessionOptions options, std::vector<SessionListener*> listeners)
    : options_(std::move(options)),
      listeners_(std::move(listeners)),
      relay_(std::make_unique<Relay>(*this)),
      service_(std::make_unique<Service>(*this)),
      settings_(options_.settingsPath, options_.settings, &settingsProblem_, options_.clock),
      searches_(options_.sites, options_.lookInterval, options_.clock, [this](const auto& event) { tell(event); },
                [this] { return settings().proxy; }),
      resolutions_(options_.sites, options_.clock, [this](const auto& event) { tell(event); },
                   [this] { return settings().proxy; }) {
  // The clients' searches and resolutions are told to them.
  listeners_.push_back(service_.get());
  // A problem found while loading the settings is told to the listeners given at construction and
  // to the service.
  if (settingsProblem_) tell([&](SessionListener& l) { l.settingsProblem(settingsProblem_); });
  // Without downloads, list_ stays empty and every download call finds no list.
  if (!options_.withDownloads) return;
  // The list is opened before listMutex_ is taken, because openList may wait up to two seconds for
  // another process.
  OpenedList opened = openList(std::chrono::seconds(2));
  std::lock_guard lock(listMutex_);
  list_ = std::move(opened.list);
  server_ = std::move(opened.server);
  // Once the service knows the server, its clients' calls can reach it.
  service_->setServer(server_.get());
}

// Builds the queue options from the current settings. It then connects to the owner on the
// channel, or else takes the history's file lock and becomes the owner itself. patience bounds how
// long a lock that is held but not served is waited on.
Session::OpenedList Session::openList(std::chrono::milliseconds patience) {
  DownloadQueueOptions q = options_.downloads;
  q.maxRunning = settings().jobs;
  q.overall = settings_.bandwidth();
  // The proxy is read from the settings on each use, so a proxy applied later is seen by the
  // queue.
  q.proxy = [this] { return settings().proxy; };
  {
    std::lock_guard lock(mutex_);
    // The ids this session already owns carry over into a queue opened later, as after ownerLost.
    q.ownIds.insert(ownIds_.begin(), ownIds_.end());
  }
  q.clock = options_.clock;
  // An address the server refuses is resolved again from the hit.
  q.resolveAgain = [this, sites = options_.sites](const DownloadRecord& r, std::stop_token stop) {
    const std::shared_ptr<const Site> site = sites.find(r.site);
    if (!site) return std::string();
    ResultRow hit;
    hit.site = r.site;
    hit.pageAddress = r.page;
    hit.source = r.source;
    hit.kind = r.kind;
    return site->downloadTarget(hit, {stopCheckOf(stop), settings().proxy}).address;
  };
  OpenedList opened;
  const std::string& channel = options_.listChannel;
  // With no channel or no database path, the session gets a plain local queue that serves nobody.
  if (channel.empty() || q.databasePath.empty()) {
    opened.list = std::make_shared<DownloadQueue>(q, relay_.get());
    return opened;
  }
  Clock& clock = *options_.clock;
  // until is taken once, so every try below shares the same deadline.
  const auto until = clock.now() + patience;
  for (;;) {
    SocketRefusal refusal;
    CallFailure failure;
    // An owner that answers wins, and its loss is bound to ownerLost.
    if (auto remote = RemoteList::connect(channel, relay_.get(), [this] { ownerLost(); }, true, &refusal, &failure)) {
      opened.list = std::move(remote);
      return opened;
    }
    // An owner speaking another protocol version counts as a refusal of the channel.
    if (failure.code == protocol::otherVersion) refusal = {SocketDistrust::otherVersion, channel};
    if (refusal) {
      bool tell = false;
      {
        std::lock_guard lock(mutex_);
        // The exchange makes the refusal be told once per session, however often openList runs.
        tell = !std::exchange(channelRefusalTold_, true);
      }
      if (tell) this->tell([&](SessionListener& l) { l.listChannelRefused(refusal); });
    }
    int error = 0;
    // A negative result with EWOULDBLOCK means another process holds the lock; any other result is
    // handed to the queue below.
    const int lock = takeFileLock(q.databasePath + ".lock", &error);
    // Another process holds the list but does not serve it (yet): it is
    // starting, or ending. Asked again for a while; past that this process
    // keeps its downloads to itself, as a queue without the lock does.
    if (lock < 0 && error == EWOULDBLOCK && clock.now() < until) {
      // A pause on the session's clock before asking again.
      std::mutex pause;
      std::condition_variable never;
      std::unique_lock held(pause);
      // The predicate never holds and nothing notifies never, so this waits the full 50 ms on the
      // session's clock. With two seconds of patience that allows about 40 tries.
      clock.waitUntil(held, never, clock.now() + std::chrono::milliseconds(50), [] { return false; });
      continue;
    }
    // A local queue is made whether or not the lock was taken, but only a taken lock also serves
    // the channel.
    q.heldLock = lock;
    auto queue = std::make_shared<DownloadQueue>(q, relay_.get());
    if (lock >= 0) opened.server = ListServer::start(channel, *service_);
    opened.list = std::move(queue);
    return opened;
  }
}

void Session::ownerLost() {
  // On a thread of its own: the lost owner's reader thread is joined by the
  // takeover.
  takeover_.spawn([this](std::stop_token stop) {
    // Ten seconds of patience, since the old owner may still be ending.
    OpenedList opened = openList(std::chrono::seconds(10));
    std::shared_ptr<DownloadList> old;
    std::unique_ptr<ListServer> oldServer;
    {
      std::lock_guard lock(mutex_);
      // If the session ended while the list was opening, the new list is dropped here instead of
      // being installed.
      if (ended_ || stop.stop_requested()) return;
    }
    {
      std::lock_guard lock(listMutex_);
      // The list and server are swapped under listMutex_, and the old ones are released after it.
      // Their shutdown therefore runs without the lock that Relay takes.
      old = std::exchange(list_, opened.list);
      oldServer = std::exchange(server_, std::move(opened.server));
      service_->setServer(server_.get());
    }
    oldServer.reset();
    old.reset();
    // Every record of the new list is told as changed, so listeners rebuild their view from it.
    for (const DownloadRecord& r : opened.list->snapshot()) {
      tell([&](SessionListener& l) { l.downloadChanged(r); });
    }
  });
}

std::shared_ptr<DownloadList> Session::list() const {
  std::lock_guard lock(listMutex_);
  return list_;
}

// True only for a local queue; a RemoteList, or no list at all, gives false.
bool Session::ownsList() const { return dynamic_cast<DownloadQueue*>(list().get()) != nullptr; }

void Session::setRaiseHandler(std::function<bool()> raise) {
  std::lock_guard lock(mutex_);
  raise_ = std::move(raise);
}

// The handler is copied under the lock and called outside it. No handler gives false.
bool Session::raiseWindow() {
  std::function<bool()> raise;
  {
    std::lock_guard lock(mutex_);
    raise = raise_;
  }
  return raise && raise();
}

std::shared_ptr<RemoteList> Session::remote() const {
  return std::dynamic_pointer_cast<RemoteList>(list());
}

bool Session::raiseOwnerWindow(const std::string& channel) {
  // The connection has no listener and no loss handler, and an empty channel is never connected
  // to.
  const auto owner = channel.empty() ? nullptr : RemoteList::connect(channel, nullptr, nullptr, false);
  return owner && owner->raiseWindow();
}

Session::~Session() { end(); }

void Session::addListener(SessionListener* listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(listener);
}

// The listeners are copied under their lock and called outside it, so a listener may add another.
// A listener added during a tell hears only later events.
void Session::tell(const std::function<void(SessionListener&)>& event) {
  std::vector<SessionListener*> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners = listeners_;
  }
  for (SessionListener* l : listeners) event(*l);
}

void Session::end() {
  {
    // Only the first call goes on, so the destructor's call after an explicit end() returns here.
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
  }
  // Everything is told to stop first, then waited for, so the waits overlap.
  resolutions_.requestStop();
  searches_.end();
  resolutions_.end();
  // The takeover thread is asked to stop and is joined after the desks end. A takeover that
  // finishes opening after this point returns without installing its list, because ended_ is
  // already set.
  takeover_.requestStop();
  takeover_.stopAndJoin();
  // The clients are let go first; then every transfer stops (bytes and
  // records kept) and is joined.
  std::unique_ptr<ListServer> server;
  std::shared_ptr<DownloadList> list;
  {
    std::lock_guard lock(listMutex_);
    server = std::move(server_);
    list = std::move(list_);
    // The service forgets the server before the server is destroyed outside the lock.
    service_->setServer(nullptr);
  }
  server.reset();
  list.reset();
}

// ---- Searches ----

JobId Session::search(const std::string& siteId, const std::string& keyword, bool replaceOlder) {
  return searches_.search(siteId, keyword, replaceOlder);
}

void Session::stopSearch(JobId search) { searches_.stop(search); }
std::int32_t Session::expectedHits(JobId search) const { return searches_.expectedHits(search); }
bool Session::searchFetching(JobId search) const { return searches_.fetching(search); }
std::optional<ResultRow> Session::hit(JobId search, std::size_t index) const { return searches_.hit(search, index); }
std::vector<ResultRow> Session::hits(JobId search) const { return searches_.hits(search); }

// ---- Resolutions ----

JobId Session::play(const ResultRow& hit) { return resolutions_.play(hit); }

JobId Session::resolveForDownload(std::vector<ResultRow> hits) {
  return resolutions_.resolveForDownload(std::move(hits));
}

JobId Session::resolveAddresses(const std::vector<std::string>& addresses) {
  return resolutions_.resolveAddresses(addresses);
}

bool Session::acceptsAddress(const std::string& line) const { return resolutions_.acceptsAddress(line); }

std::string Session::fileNameOfAddress(const std::string& address) {
  return ResolutionDesk::fileNameOfAddress(address);
}

JobId Session::handOffToThunder(const std::string& address) { return resolutions_.handOffToThunder(address); }

void prepareCore() { ensureCurlReady(); }

// Spaces are escaped first, so an address typed with spaces can still pass isWebAddress.
std::optional<std::string> webAddressOf(const std::string& text) {
  std::string address = escapeSpaces(text);
  if (!isWebAddress(address)) return std::nullopt;
  return address;
}

// ---- Downloads ----

DownloadRequest requestFor(const ResolvedHit& resolved, const std::string& folder) {
  DownloadRequest r;
  r.address = resolved.target.address;
  r.folder = folder;
  r.fileName = resolved.target.fileName;
  r.size = resolved.size;
  r.site = resolved.hit.site;
  // A resolved hit without a site keeps no page and no kind, so resolveAgain finds no site for it.
  r.page = resolved.hit.site.empty() ? std::string() : resolved.hit.pageAddress;
  r.source = resolved.hit.source;
  r.kind = resolved.hit.site.empty() ? std::string() : resolved.hit.kind;
  return r;
}

// Uses the remembered folder, or the desktop when nothing is remembered.
std::string Session::proposedFolder() {
  const std::string remembered = readFolderFile();
  return remembered.empty() ? specialFolders().desktop : remembered;
}

AddDecision Session::decideDownload(DownloadRequest request, TakenName rule) const {
  AddDecision d;
  // The folder gets its trailing separator first, so the refusal check, the taken names and the
  // returned request all use one form.
  request.folder = withTrailingSeparator(request.folder);
  const std::string refusal = folderRefusal(request.folder, request.size);
  // A non-empty refusal text refuses the request, and that text is returned as it is.
  if (!refusal.empty()) {
    d.kind = AddDecision::refused;
    d.text = refusal;
    d.request = std::move(request);
    return d;
  }
  const std::string safe = safeFileName(request.fileName, texts().untitledFileName);
  if (rule == TakenName::numbered) {
    // Never over a file that is there, nor over another download's.
    std::vector<std::string> taken;
    // Only downloads in the same folder that are neither finished nor cancelled hold a name.
    for (const DownloadRecord& r : downloads()) {
      if (r.folder == request.folder && r.phase != JobPhase::finished && r.phase != JobPhase::cancelled) {
        taken.push_back(safeFileName(r.fileName, texts().untitledFileName));
      }
    }
    request.fileName = numberedFileName(request.folder, safe, taken);
  } else if (!request.replace && fileExists(request.folder + safe)) {
    // Yes keeps the old file until the new one has arrived whole.
    d.kind = AddDecision::askReplace;
    d.text = texts().fileExists;
  }
  d.request = std::move(request);
  return d;
}

namespace {

// Only the listed request fields go into the new record; id and phase keep DownloadRecord's
// defaults.
DownloadRecord freshRecord(const DownloadRequest& request) {
  DownloadRecord r;
  r.address = request.address;
  r.folder = request.folder;
  r.fileName = request.fileName;
  r.replace = request.replace;
  r.openAfter = request.openAfter;
  r.audio = request.audio;
  r.artist = request.artist;
  r.shownTotal = request.shownTotal;
  r.site = request.site;
  r.page = request.page;
  r.source = request.source;
  r.kind = request.kind;
  r.maxConnections = request.maxConnections;
  r.limitRate = request.limitRate;
  return r;
}

}  // namespace

void Session::own(std::int64_t id) {
  // Zero or negative ids, as from an add that was lost, are not recorded.
  if (id <= 0) return;
  std::lock_guard lock(mutex_);
  ownIds_.insert(id);
}

std::int64_t Session::addDownload(const DownloadRequest& request) {
  const auto l = list();
  // With no list the id is 0, which own() ignores.
  const std::int64_t id = l ? l->add(freshRecord(request)) : 0;
  own(id);
  return id;
}

AddOutcome Session::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  const std::shared_ptr<RemoteList> owner = remote();
  if (!owner) {
    AddOutcome o = addHere(std::move(request), rule, earlier);
    // Only added or continued downloads become this session's own; already and refused do not.
    if (o.kind == AddOutcome::added || o.kind == AddOutcome::continued) own(o.id);
    return o;
  }
  // The owner decides, among every client's downloads.
  AddOutcome o;
  CallFailure failure;
  const auto answer = owner->call("download.add", {{"download", requestJson(request)},
                                                   {"naming", rule == TakenName::numbered ? "numbered" : "exact"},
                                                   {"earlier", earlier == Earlier::goOn ? "continue" : "ignore"}},
                                  &failure);
  // A missing answer leaves the outcome at its default. Only notPossibleNow becomes a refusal
  // carrying the owner's message.
  if (!answer || !answer->is_object()) {
    if (failure.code == protocol::notPossibleNow) {
      o.kind = AddOutcome::refused;
      o.text = failure.message;
    }
    return o;
  }
  const std::string kind = answer->value("outcome", std::string());
  // Any outcome word other than these three counts as lost.
  o.kind = kind == "added"       ? AddOutcome::added
           : kind == "continued" ? AddOutcome::continued
           : kind == "already"   ? AddOutcome::already
                                 : AddOutcome::lost;
  o.id = answer->value("id", std::int64_t{0});
  o.fileName = answer->value("fileName", std::string());
  o.savedPath = answer->value("savedPath", std::string());
  if (o.kind == AddOutcome::added || o.kind == AddOutcome::continued) own(o.id);
  return o;
}

AddOutcome Session::addHere(DownloadRequest request, TakenName rule, Earlier earlier) {
  AddOutcome o;
  const auto l = list();
  if (!l) return o;
  // addMutex_ is held through the whole decision and the add, so two adds to one folder cannot
  // pick the same numbered name.
  std::lock_guard one(addMutex_);
  if (earlier == Earlier::goOn) {
    // The newest record of this hit and folder: one under way or failed
    // goes on from its bytes; one finished whose file is still there is
    // not fetched again.
    const std::string folder = withTrailingSeparator(request.folder);
    if (const auto r = latestDownloadOf(request.page, request.address, folder, request.audio)) {
      if (r->phase == JobPhase::finished) {
        // (An audio file is not the length of the video it came from.)
        if (fileExists(r->savedPath) && (r->audio || r->total < 0 || fileSize(r->savedPath) == r->total)) {
          o.kind = AddOutcome::already;
          o.id = r->id;
          o.fileName = r->fileName;
          o.savedPath = r->savedPath;
          return o;
        }
      } else {
        // A waiting or running download needs no call and is reported as continued as it stands.
        if (r->phase == JobPhase::paused || r->phase == JobPhase::failed) l->resume(r->id);
        o.kind = AddOutcome::continued;
        o.id = r->id;
        o.fileName = r->fileName;
        return o;
      }
    }
  }
  // Exact naming keeps the given name, with no refusal check and no replace question here.
  if (rule == TakenName::exact) {
    request.folder = withTrailingSeparator(request.folder);
  } else {
    const std::string asked = request.fileName;
    AddDecision d = decideDownload(std::move(request), rule);
    if (d.kind == AddDecision::refused) {
      o.kind = AddOutcome::refused;
      o.text = d.text;
      return o;
    }
    request = std::move(d.request);
    // An audio file is named when it is saved, with its codec's extension:
    // a video of the same name does not take its name.
    if (request.audio) request.fileName = asked;
  }
  o.id = l->add(freshRecord(request));
  // A list that returns 0 or less did not add the download, and the outcome is lost.
  o.kind = o.id > 0 ? AddOutcome::added : AddOutcome::lost;
  o.fileName = request.fileName;
  return o;
}

std::string Session::addNumbered(std::vector<DownloadRequest> requests) {
  if (requests.empty()) return "";
  // Every request goes into the first request's folder. The folder is checked once for the sum of
  // all sizes, with negative sizes counted as 0; for example, sizes 100, -1 and 50 ask for 150
  // bytes. A later refusal stops the loop and leaves the earlier adds in place.
  const std::string folder = withTrailingSeparator(requests.front().folder);
  std::int64_t bytes = 0;
  for (const DownloadRequest& r : requests) bytes += std::max<std::int64_t>(r.size, 0);
  const std::string refusal = folderRefusal(folder, bytes);
  if (!refusal.empty()) return refusal;
  for (DownloadRequest& r : requests) {
    r.folder = folder;
    // Each name is chosen with the ones added before it taken.
    const AddOutcome o = add(std::move(r), TakenName::numbered, Earlier::ignore);
    if (o.kind == AddOutcome::refused) return o.text;
  }
  return "";
}

void Session::pause(std::int64_t id) {
  if (const auto l = list()) l->pause(id);
}
void Session::resume(std::int64_t id) {
  // Resuming or restarting makes the download this session's own, even one it did not add.
  own(id);
  if (const auto l = list()) l->resume(id);
}
void Session::cancel(std::int64_t id) {
  if (const auto l = list()) l->cancel(id);
}
void Session::restart(std::int64_t id) {
  own(id);
  if (const auto l = list()) l->restart(id);
}
void Session::remove(std::int64_t id, bool withFile) {
  if (const auto l = list()) l->remove(id, withFile);
}

std::vector<DownloadRecord> Session::downloads() const {
  const auto l = list();
  return l ? l->snapshot() : std::vector<DownloadRecord>{};
}

template <typename F>
auto Session::withHistory(F read) const -> decltype(read(std::declval<DownloadStore&>())) {
  // A list that keeps no history (another program's, with no way to reach
  // it) has ids of its own: that program's history is not this list's.
  if (!keepsHistory()) return {};
  std::lock_guard lock(historyMutex_);
  const std::string& path = options_.downloads.databasePath;
  // The store is opened on first use, only once the database file exists, and is then kept. A
  // store that is not ok gives the reader's empty result.
  if (!history_ && !path.empty() && fileExists(path)) history_ = std::make_unique<DownloadStore>(path, true);
  if (!history_ || !history_->ok()) return {};
  return read(*history_);
}

namespace {

std::optional<DownloadRecord> recordIn(const std::optional<protocol::Json>& answer) {
  // A missing answer, or one without a download field, gives nothing.
  if (!answer || !answer->is_object() || !answer->contains("download")) return std::nullopt;
  std::string wrong;
  return protocol::recordOf((*answer)["download"], wrong);
}

}  // namespace

std::optional<DownloadRecord> Session::download(std::int64_t id) const {
  // The live list is searched first, then the owner is asked, and only without an owner is the
  // local history read.
  for (DownloadRecord& r : downloads()) {
    if (r.id == id) return std::move(r);
  }
  if (const auto owner = remote()) return recordIn(owner->call("download.get", {{"id", id}}));
  return withHistory([id](DownloadStore& store) { return store.read(id); });
}

std::optional<DownloadRecord> Session::latestDownloadOf(const std::string& page, const std::string& address,
                                                        const std::string& folder, bool audio) const {
  if (const auto owner = remote()) {
    return recordIn(
        owner->call("history.latest", {{"page", page}, {"address", address}, {"folder", folder}, {"audio", audio}}));
  }
  std::optional<DownloadRecord> latest =
      withHistory([&](DownloadStore& store) { return store.latestOf(page, address, folder, audio); });
  // The list's own are newer than what the history has written of them.
  for (DownloadRecord& r : downloads()) {
    // With no page, records match by address among those that have no page; with a page, they
    // match by page alone.
    const bool same = page.empty() ? r.address == address && r.page.empty() : r.page == page;
    if (same && r.folder == folder && r.audio == audio && r.phase != JobPhase::cancelled &&
        (!latest || r.id >= latest->id)) {
      latest = std::move(r);
    }
  }
  return latest;
}

std::string Session::singerOf(const ResultRow& hit) const {
  const std::shared_ptr<const Site> site = sites().find(hit.site);
  // Only a site whose detail kind is singer gives the hit's detail; any other site gives "".
  return site && site->detailKind() == "singer" ? hit.detail : "";
}

namespace {

// A page of the history as the owner answers it (none: nothing).
std::optional<protocol::Json> historyAnswer(const RemoteList& owner, std::int64_t upTo,
                                            const std::vector<std::int64_t>& without, std::int64_t offset,
                                            std::int64_t limit) {
  protocol::Json params = {{"offset", offset}, {"limit", limit}, {"without", without}};
  // An upTo below 0 is left out of the request, as historyEnd asks with -1.
  if (upTo >= 0) params["upTo"] = upTo;
  auto answer = owner.call("history.page", params);
  if (!answer || !answer->is_object()) return std::nullopt;
  return answer;
}

}  // namespace

std::int64_t Session::historyEnd() const {
  if (const auto owner = remote()) {
    // A limit of 0 asks only for the totals, not for rows.
    const auto answer = historyAnswer(*owner, -1, {}, 0, 0);
    return answer ? answer->value("end", std::int64_t{0}) : 0;
  }
  return withHistory([](DownloadStore& store) { return store.lastId(); });
}

std::int64_t Session::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  if (const auto owner = remote()) {
    const auto answer = historyAnswer(*owner, upTo, without, 0, 0);
    return answer ? answer->value("count", std::int64_t{0}) : 0;
  }
  return withHistory([&](DownloadStore& store) { return store.settledCount(upTo, without).value_or(0); });
}

std::vector<DownloadRecord> Session::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                 std::int64_t offset, std::int64_t limit) const {
  if (const auto owner = remote()) {
    std::vector<DownloadRecord> rows;
    const auto answer = historyAnswer(*owner, upTo, without, offset, limit);
    if (!answer) return rows;
    for (const protocol::Json& j : answer->value("downloads", protocol::Json::array())) {
      std::string wrong;
      if (auto r = protocol::recordOf(j, wrong)) rows.push_back(std::move(*r));
    }
    return rows;
  }
  return withHistory([&](DownloadStore& store) {
    return store.settledPage(upTo, without, offset, limit).value_or(std::vector<DownloadRecord>{});
  });
}

std::shared_ptr<RemoteList> Session::ownerToAsk() const {
  if (auto owner = remote()) return owner;
  std::lock_guard lock(listMutex_);
  if (list_ || options_.listChannel.empty()) return nullptr;
  // With no list of its own and a channel set, one connection is tried once and kept, even a
  // failed one. A process without downloads can then ask the owner without a new connection for
  // each call.
  if (!std::exchange(askedTried_, true)) {
    asked_ = RemoteList::connect(options_.listChannel, nullptr, nullptr, false);
  }
  return asked_;
}

bool Session::downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                             HistoryProblem* problem) const {
  if (const auto owner = ownerToAsk()) {
    const auto answer = owner->call("downloads.page", {{"after", after}, {"limit", limit}});
    if (!answer || !answer->is_object()) {
      // No answer is reported as a history that could not be opened, naming this session's
      // database path.
      if (problem) *problem = {HistoryProblem::Kind::cannotOpen, options_.downloads.databasePath, "no answer"};
      return false;
    }
    for (const protocol::Json& j : answer->value("downloads", protocol::Json::array())) {
      std::string wrong;
      if (auto r = protocol::recordOf(j, wrong)) rows.push_back(std::move(*r));
    }
    // The rows that were received are kept even when the owner adds a problem, and the call still
    // reports failure.
    if (answer->contains("problem")) {
      if (problem) *problem = protocol::problemOf((*answer)["problem"]);
      return false;
    }
    return true;
  }
  const auto l = list();
  const std::string& path = options_.downloads.databasePath;
  // With neither a history path nor a list, the options' noDatabase problem is reported.
  if (path.empty() && !l) {
    if (problem) *problem = options_.downloads.noDatabase;
    return false;
  }
  std::vector<DownloadRecord> page;
  bool read = true;
  // A list that keeps no history has ids of its own: the history's are
  // another list's.
  if (!path.empty() && (!l || l->keepsHistory())) {
    std::lock_guard lock(historyMutex_);
    if (!history_ && fileExists(path)) history_ = std::make_unique<DownloadStore>(path, true);
    if (history_) {
      // A failed read sets the problem. read stays true when no store could be opened.
      read = history_->ok() && history_->pageAfter(after, limit, page);
      if (!read && problem) *problem = history_->problem();
    }
  }
  if (l) {
    // The list's own records: their states now, and those not written yet.
    std::map<std::int64_t, DownloadRecord> held;
    for (DownloadRecord& r : l->snapshot()) {
      if (r.id > after) held.emplace(r.id, std::move(r));
    }
    // last means the history ran out within this page, so list records beyond it belong to this
    // page as well.
    const bool last = read && static_cast<std::int64_t>(page.size()) < limit;
    // through is the highest id the history page covered, or after when the page is empty.
    const std::int64_t through = page.empty() ? after : page.back().id;
    for (DownloadRecord& r : page) {
      // The list's current state replaces the history's record for the same id.
      if (const auto it = held.find(r.id); it != held.end()) r = it->second;
    }
    for (const auto& entry : held) {
      const std::int64_t id = entry.first;
      // A held record joins the page if it lies beyond the history once the history has ended, or
      // inside the covered range but absent from the page, as one not yet written. For example,
      // with after 0 and limit 2, history ids 1 and 2 (not last) and list ids 2 and 3: id 2 takes
      // the list's state, and id 3 waits for the next page.
      if ((id > through && last) || (id <= through && !std::any_of(page.begin(), page.end(),
                                                                    [id](const auto& p) { return p.id == id; }))) {
        page.push_back(entry.second);
      }
    }
    std::sort(page.begin(), page.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Only a page that is not the last is cut back to limit, so the next call goes on after its
    // last id.
    if (static_cast<std::int64_t>(page.size()) > limit && !last) page.resize(static_cast<std::size_t>(limit));
  } else if (!path.empty() && !fileLockHeld(path + ".lock")) {
    // A download the history calls running runs only while a program
    // holds the history's lock; otherwise that program ended during it,
    // and the download waits for the next start to go on.
    for (DownloadRecord& r : page) {
      if (r.phase == JobPhase::running) r.phase = JobPhase::waiting;
    }
  }
  // Addresses as they may be shown (a password in one masked).
  for (DownloadRecord& r : page) r.address = shownAddress(r.address);
  // The rows are appended, so a caller may gather several pages into one vector.
  rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  return read;
}

bool Session::eachDownload(const std::function<bool(const DownloadRecord&)>& each, HistoryProblem* problem) const {
  constexpr std::int64_t kPage = 500;
  std::int64_t after = 0;
  // Pages of 500 are read after the last id seen. When each returns false the walk ends with true.
  // A failed read still delivers its rows, then ends with false.
  for (;;) {
    std::vector<DownloadRecord> rows;
    const bool read = downloadsAfter(after, kPage, rows, problem);
    for (const DownloadRecord& r : rows) {
      if (!each(r)) return true;
    }
    if (!read) return false;
    // A page shorter than 500 is the last one.
    if (static_cast<std::int64_t>(rows.size()) < kPage) return true;
    after = rows.back().id;
  }
}

std::int64_t Session::lastDownloadId() const {
  if (const auto owner = ownerToAsk()) {
    // A limit of 0 asks only for the last id.
    const auto answer = owner->call("downloads.page", {{"after", 0}, {"limit", 0}});
    return answer && answer->is_object() ? answer->value("last", std::int64_t{0}) : 0;
  }
  std::int64_t last = 0;
  const std::string& path = options_.downloads.databasePath;
  const auto l = list();
  if (!path.empty() && (!l || l->keepsHistory())) {
    std::lock_guard lock(historyMutex_);
    if (!history_ && fileExists(path)) history_ = std::make_unique<DownloadStore>(path, true);
    if (history_ && history_->ok()) last = history_->lastId();
  }
  if (l) {
    // List records not yet written may have ids above the history's last.
    for (const DownloadRecord& r : l->snapshot()) last = std::max(last, r.id);
  }
  return last;
}

bool Session::downloadsUnfinished() const {
  // Downloads another program runs go on when this one ends.
  if (!ownsList()) return false;
  for (const DownloadRecord& r : downloads()) {
    // Paused, failed, finished and cancelled downloads do not keep the program waiting.
    if (r.phase == JobPhase::waiting || r.phase == JobPhase::running || r.phase == JobPhase::placing) return true;
  }
  return false;
}

bool Session::keepsHistory() const {
  const auto l = list();
  return l && l->keepsHistory();
}

std::string Session::tempPath(std::int64_t id) const {
  const auto l = list();
  return l ? l->tempPath(id) : std::string();
}

// ---- Settings ----

Settings Session::settings() const { return settings_.get(); }

void Session::applySettings(const Settings& s) {
  const Settings applied = settings_.set(s);
  // The running limit follows the settings that set() returns, not s itself.
  if (const auto l = list()) l->setMaxRunning(applied.jobs);
}

}  // namespace zumelo
