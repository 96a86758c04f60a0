#include "app/session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "app/file_placement.h"
#include "app/folder_file.h"
#include "app/search_job.h"
#include "app/texts.h"
#include "app/thunder.h"
#include "net/address.h"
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

class SearchRelay : public SearchEvents {
 public:
  SearchRelay(std::function<void(const std::function<void(SessionListener&)>&)> tell, JobId id)
      : tell_(std::move(tell)), id_(id) {}
  void hitsAdded(std::span<const ResultRow> rows) override {
    tell_([&](SessionListener& l) { l.hitsAdded(id_, rows); });
  }
  void retrying() override {
    tell_([&](SessionListener& l) { l.searchRetrying(id_); });
  }
  void ended(const SearchEnd& end) override {
    tell_([&](SessionListener& l) { l.searchEnded(id_, end); });
  }

 private:
  std::function<void(const std::function<void(SessionListener&)>&)> tell_;
  JobId id_;
};

// Job ids are unique in the process, also across sessions, so a listener
// that outlives one session never mistakes a job of the next for it.
JobId newJobId() {
  static std::atomic<JobId> next{1};
  return next++;
}

StopCheck stopCheckOf(std::stop_token stop) {
  return [stop] { return stop.stop_requested(); };
}

// The settings as they reach every request.
void applyToRequests(const Settings& s) {
  setProxy(s.proxy);
  sharedBandwidth().setLimit(s.limitRate);
}

}  // namespace

Session::Session(SessionOptions options, std::vector<SessionListener*> listeners)
    : options_(std::move(options)), listeners_(std::move(listeners)), relay_(std::make_unique<Relay>(*this)) {
  SettingsProblem problem;
  settings_ = options_.settings ? *options_.settings : readSettings(options_.settingsPath, &problem);
  if (problem) tell([&](SessionListener& l) { l.settingsProblem(problem); });
  applyToRequests(settings_);
  if (!options_.withDownloads) return;
  OpenedList opened = openList(std::chrono::seconds(2));
  std::lock_guard lock(listMutex_);
  list_ = std::move(opened.list);
  server_ = std::move(opened.server);
}

Session::OpenedList Session::openList(std::chrono::milliseconds patience) {
  DownloadQueueOptions q = options_.downloads;
  q.maxRunning = settings().jobs;
  q.clock = options_.clock;
  // An address the server refuses is resolved again from the hit.
  q.resolveAgain = [sites = options_.sites](const DownloadRecord& r, std::stop_token stop) {
    const std::shared_ptr<const Site> site = sites.find(r.site);
    if (!site) return std::string();
    ResultRow hit;
    hit.site = r.site;
    hit.pageAddress = r.page;
    hit.source = r.source;
    return site->downloadTarget(hit, stopCheckOf(stop)).address;
  };
  OpenedList opened;
  const std::string& channel = options_.listChannel;
  if (channel.empty() || q.databasePath.empty()) {
    opened.list = std::make_shared<DownloadQueue>(q, relay_.get());
    return opened;
  }
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    SocketRefusal refusal;
    if (auto remote = RemoteList::connect(channel, relay_.get(), [this] { ownerLost(); }, true, &refusal)) {
      opened.list = std::move(remote);
      return opened;
    }
    if (refusal) {
      bool tell = false;
      {
        std::lock_guard lock(mutex_);
        tell = !std::exchange(channelRefusalTold_, true);
      }
      if (tell) this->tell([&](SessionListener& l) { l.listChannelRefused(refusal); });
    }
    int error = 0;
    const int lock = takeFileLock(q.databasePath + ".lock", &error);
    // Another process holds the list but does not serve it (yet): it is
    // starting, or ending. Asked again for a while; past that this process
    // keeps its downloads to itself, as a queue without the lock does.
    if (lock < 0 && error == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    q.heldLock = lock;
    auto queue = std::make_shared<DownloadQueue>(q, relay_.get());
    if (lock >= 0) {
      opened.server = ListServer::start(channel, *queue, [this] {
        std::function<bool()> raise;
        {
          std::lock_guard own(mutex_);
          raise = raise_;
        }
        return raise && raise();
      });
    }
    opened.list = std::move(queue);
    return opened;
  }
}

void Session::ownerLost() {
  // On a thread of its own: the lost owner's reader thread is joined by the
  // takeover.
  takeover_.spawn([this](std::stop_token stop) {
    OpenedList opened = openList(std::chrono::seconds(10));
    std::shared_ptr<DownloadList> old;
    std::unique_ptr<ListServer> oldServer;
    {
      std::lock_guard lock(mutex_);
      if (ended_ || stop.stop_requested()) return;
    }
    {
      std::lock_guard lock(listMutex_);
      old = std::exchange(list_, opened.list);
      oldServer = std::exchange(server_, std::move(opened.server));
    }
    oldServer.reset();
    old.reset();
    for (const DownloadRecord& r : opened.list->snapshot()) {
      tell([&](SessionListener& l) { l.downloadChanged(r); });
    }
  });
}

std::shared_ptr<DownloadList> Session::list() const {
  std::lock_guard lock(listMutex_);
  return list_;
}

bool Session::ownsList() const { return dynamic_cast<DownloadQueue*>(list().get()) != nullptr; }

void Session::setRaiseHandler(std::function<bool()> raise) {
  std::lock_guard lock(mutex_);
  raise_ = std::move(raise);
}

bool Session::raiseOwnerWindow(const std::string& channel) {
  const auto owner = channel.empty() ? nullptr : RemoteList::connect(channel, nullptr, nullptr, false);
  return owner && owner->raiseWindow();
}

Session::~Session() { end(); }

void Session::addListener(SessionListener* listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.push_back(listener);
}

void Session::tell(const std::function<void(SessionListener&)>& event) {
  std::vector<SessionListener*> listeners;
  {
    std::lock_guard lock(listenersMutex_);
    listeners = listeners_;
  }
  for (SessionListener* l : listeners) event(*l);
}

void Session::end() {
  std::map<JobId, std::shared_ptr<SearchJob>> searches;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    searches.swap(searches_);
  }
  // Everything is told to stop first, then waited for, so the waits overlap.
  for (auto& [id, job] : searches) job->replace();
  resolutions_.requestStop();
  resolutions_.stopAndJoin();
  for (auto& [id, job] : searches) job->join();
  searches.clear();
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
  }
  server.reset();
  list.reset();
}

// ---- Searches ----

JobId Session::search(const std::string& siteId, const std::string& keyword) {
  const std::shared_ptr<const Site> site = options_.sites.find(siteId);
  if (!site) return 0;
  std::vector<std::shared_ptr<SearchJob>> finished;
  std::shared_ptr<SearchJob> job;
  JobId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    // The older search first: its workers stop writing and counting, and
    // its requests are abandoned. Searches replaced earlier whose threads
    // have all ended are let go (outside the lock).
    for (auto it = searches_.begin(); it != searches_.end();) {
      it->second->replace();
      if (!it->second->busy()) {
        finished.push_back(std::move(it->second));
        it = searches_.erase(it);
      } else {
        ++it;
      }
    }
    id = newJobId();
    auto relay = std::make_shared<SearchRelay>([this](const auto& event) { tell(event); }, id);
    job = std::make_shared<SearchJob>(site, keyword, relay, options_.lookInterval, options_.clock);
    searches_[id] = job;
  }
  job->start();
  return id;
}

std::shared_ptr<SearchJob> Session::searchJob(JobId id) const {
  std::lock_guard lock(mutex_);
  const auto it = searches_.find(id);
  return it == searches_.end() ? nullptr : it->second;
}

void Session::stopSearch(JobId search) {
  if (const auto job = searchJob(search)) job->replace();
}

std::int32_t Session::expectedHits(JobId search) const {
  const auto job = searchJob(search);
  return job ? job->rowsExpected.load() : 0;
}

bool Session::searchFetching(JobId search) const {
  const auto job = searchJob(search);
  return job && job->fetching() > 0;
}

std::optional<ResultRow> Session::hit(JobId search, std::size_t index) const {
  const auto job = searchJob(search);
  return job ? job->hit(index) : std::nullopt;
}

std::vector<ResultRow> Session::hits(JobId search) const {
  const auto job = searchJob(search);
  return job ? job->hits() : std::vector<ResultRow>{};
}

// ---- Resolutions ----

JobId Session::play(const ResultRow& hit) {
  JobId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    id = newJobId();
  }
  tell([&](SessionListener& l) { l.resolutionStarted(id, ResolutionKind::play); });
  resolutions_.spawn([this, id, hit](std::stop_token stop) { resolveForPlay(stop, id, hit); });
  return id;
}

JobId Session::resolveForDownload(std::vector<ResultRow> hits) {
  JobId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    id = newJobId();
  }
  tell([&](SessionListener& l) { l.resolutionStarted(id, ResolutionKind::download); });
  resolutions_.spawn(
      [this, id, hits = std::move(hits)](std::stop_token stop) mutable { resolveHits(stop, id, std::move(hits)); });
  return id;
}

void Session::resolveForPlay(std::stop_token stop, JobId id, ResultRow hit) {
  Resolution r;
  r.id = id;
  r.kind = ResolutionKind::play;
  const std::shared_ptr<const Site> site = options_.sites.find(hit.site);
  PlayTarget target;
  if (site) target = site->playTarget(hit, stopCheckOf(stop));
  if (!target.address.empty() && !stop.stop_requested()) {
    openWithDefaultHandler(target.address);
    r.played = target.address;
    if (target.notice.count() > 0) {
      // The notice stays while the handler comes up; an ending session
      // cuts it short.
      waitUnlessStopped(*options_.clock, target.notice, stop);
    }
  }
  if (r.played.empty()) r.playFailure = site ? ResolveFailure::noAddress : ResolveFailure::unknownSite;
  r.stopped = stop.stop_requested();
  tell([&](SessionListener& l) { l.resolutionEnded(r); });
}

void Session::resolveHits(std::stop_token stop, JobId id, std::vector<ResultRow> hits) {
  Resolution r;
  r.id = id;
  r.kind = ResolutionKind::download;
  const int count = static_cast<int>(hits.size());
  for (int i = 0; i < count && !stop.stop_requested(); ++i) {
    const ResultRow& hit = hits[static_cast<std::size_t>(i)];
    if (count > 1) tell([&](SessionListener& l) { l.resolutionProgress(id, i + 1, count); });
    ResolvedHit resolved;
    resolved.hit = hit;
    if (hit.site.empty()) {
      // An address given as it is: the file itself.
      const std::string address = escapeSpaces(trimText(hit.pageAddress));
      if (!isWebAddress(address)) {
        r.failed.push_back({hit, ResolveFailure::notAnAddress});
        continue;
      }
      resolved.target = {address, fileNameOfAddress(address)};
    } else {
      const std::shared_ptr<const Site> site = options_.sites.find(hit.site);
      if (site) resolved.target = site->downloadTarget(hit, stopCheckOf(stop));
      if (resolved.target.address.empty()) {
        r.failed.push_back({hit, site ? ResolveFailure::noAddress : ResolveFailure::unknownSite});
        continue;
      }
    }
    const std::int64_t size = probeDownloadSize(resolved.target.address, stopCheckOf(stop));
    // None (-1) where the probe found none.
    resolved.size = size < 1 ? -1 : size;
    r.resolved.push_back(std::move(resolved));
  }
  r.stopped = stop.stop_requested();
  tell([&](SessionListener& l) { l.resolutionEnded(r); });
}

JobId Session::resolveAddresses(const std::vector<std::string>& addresses) {
  std::vector<ResultRow> hits;
  for (const std::string& line : addresses) {
    const std::string text = trimText(line);
    if (text.empty()) continue;
    if (auto hit = options_.sites.hitOfPage(escapeSpaces(text))) {
      hits.push_back(std::move(*hit));
    } else {
      ResultRow given;
      given.pageAddress = text;
      given.title = text;
      hits.push_back(std::move(given));
    }
  }
  return resolveForDownload(std::move(hits));
}

bool Session::acceptsAddress(const std::string& line) const {
  const std::string address = escapeSpaces(trimText(line));
  return options_.sites.hitOfPage(address).has_value() || isWebAddress(address);
}

std::string Session::fileNameOfAddress(const std::string& address) {
  const std::string name = lastPathPart(address);
  return name.empty() ? texts().untitledFileName + ".mp4" : name;
}

JobId Session::handOffToThunder(const std::string& address) {
  JobId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return 0;
    id = newJobId();
  }
  resolutions_.spawn([this, id, address](std::stop_token) {
    const bool handed = zumelo::handOffToThunder(address);
    tell([&](SessionListener& l) { l.handOffEnded(id, handed); });
  });
  return id;
}

// ---- Downloads ----

DownloadRequest requestFor(const ResolvedHit& resolved, const std::string& folder) {
  DownloadRequest r;
  r.address = resolved.target.address;
  r.folder = folder;
  r.fileName = resolved.target.fileName;
  r.size = resolved.size;
  r.site = resolved.hit.site;
  r.page = resolved.hit.site.empty() ? std::string() : resolved.hit.pageAddress;
  r.source = resolved.hit.source;
  return r;
}

std::string Session::proposedFolder() {
  const std::string remembered = readFolderFile();
  return remembered.empty() ? specialFolders().desktop : remembered;
}

AddDecision Session::decideDownload(DownloadRequest request, TakenName rule) const {
  AddDecision d;
  request.folder = withTrailingSeparator(request.folder);
  const std::string refusal = folderRefusal(request.folder, request.size);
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

std::int64_t Session::addDownload(const DownloadRequest& request) {
  const auto l = list();
  if (!l) return 0;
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
  return l->add(std::move(r));
}

std::string Session::addNumbered(std::vector<DownloadRequest> requests) {
  if (requests.empty()) return "";
  const std::string folder = withTrailingSeparator(requests.front().folder);
  std::int64_t bytes = 0;
  for (const DownloadRequest& r : requests) bytes += std::max<std::int64_t>(r.size, 0);
  const std::string refusal = folderRefusal(folder, bytes);
  if (!refusal.empty()) return refusal;
  for (DownloadRequest& r : requests) {
    r.folder = folder;
    // Each name is chosen with the ones added before it taken.
    const std::string asked = r.fileName;
    AddDecision d = decideDownload(std::move(r), TakenName::numbered);
    if (d.kind == AddDecision::refused) return d.text;
    // An audio file is named when it is saved, with its codec's extension:
    // a video of the same name does not take its name.
    if (d.request.audio) d.request.fileName = asked;
    addDownload(d.request);
  }
  return "";
}

void Session::pause(std::int64_t id) {
  if (const auto l = list()) l->pause(id);
}
void Session::resume(std::int64_t id) {
  if (const auto l = list()) l->resume(id);
}
void Session::cancel(std::int64_t id) {
  if (const auto l = list()) l->cancel(id);
}
void Session::restart(std::int64_t id) {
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
  if (!history_ && !path.empty() && fileExists(path)) history_ = std::make_unique<DownloadStore>(path, true);
  if (!history_ || !history_->ok()) return {};
  return read(*history_);
}

std::optional<DownloadRecord> Session::download(std::int64_t id) const {
  for (DownloadRecord& r : downloads()) {
    if (r.id == id) return std::move(r);
  }
  return withHistory([id](DownloadStore& store) { return store.read(id); });
}

std::optional<DownloadRecord> Session::latestDownloadOf(const std::string& page, const std::string& address,
                                                        const std::string& folder, bool audio) const {
  std::optional<DownloadRecord> latest =
      withHistory([&](DownloadStore& store) { return store.latestOf(page, address, folder, audio); });
  // The list's own are newer than what the history has written of them.
  for (DownloadRecord& r : downloads()) {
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
  return site && site->detailKind() == "singer" ? hit.detail : "";
}

std::int64_t Session::historyEnd() const {
  return withHistory([](DownloadStore& store) { return store.lastId(); });
}

std::int64_t Session::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  return withHistory([&](DownloadStore& store) { return store.settledCount(upTo, without).value_or(0); });
}

std::vector<DownloadRecord> Session::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                 std::int64_t offset, std::int64_t limit) const {
  return withHistory([&](DownloadStore& store) {
    return store.settledPage(upTo, without, offset, limit).value_or(std::vector<DownloadRecord>{});
  });
}

bool Session::downloadsUnfinished() const {
  // Downloads another program runs go on when this one ends.
  if (!ownsList()) return false;
  for (const DownloadRecord& r : downloads()) {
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

Settings Session::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void Session::applySettings(const Settings& s) {
  Settings applied = s;
  applied.jobs = std::clamp(applied.jobs, kMinJobs, kMaxJobs);
  applied.limitRate = std::max<std::int64_t>(0, applied.limitRate);
  {
    std::lock_guard lock(mutex_);
    settings_ = applied;
  }
  applyToRequests(applied);
  if (const auto l = list()) l->setMaxRunning(applied.jobs);
  if (!options_.settings) writeSettings(options_.settingsPath, applied);
}

}  // namespace zumelo
