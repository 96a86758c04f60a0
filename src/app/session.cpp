#include "app/session.h"

#include <algorithm>
#include <atomic>

#include "app/file_placement.h"
#include "app/folder_file.h"
#include "app/search_job.h"
#include "app/texts.h"
#include "app/thunder.h"
#include "net/net_settings.h"
#include "net/size_probe.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace zumelo {

// Carries the queue's reports and a search's events to the session's
// listeners.
class Session::Relay : public DownloadListener {
 public:
  explicit Relay(Session& session) : session_(session) {}
  void downloadChanged(const DownloadRecord& record) override {
    session_.tell([&](SessionListener& l) { l.downloadChanged(record); });
  }
  void downloadRemoved(std::int64_t id) override {
    session_.tell([&](SessionListener& l) { l.downloadRemoved(id); });
  }
  void historyProblem(const HistoryProblem& problem) override {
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
  settings_ = options_.settings ? *options_.settings : readSettings(options_.settingsPath);
  applyToRequests(settings_);
  if (!options_.withDownloads) return;
  DownloadQueueOptions queueOptions = options_.downloads;
  queueOptions.maxRunning = settings_.jobs;
  queueOptions.clock = options_.clock;
  queue_ = std::make_unique<DownloadQueue>(queueOptions, relay_.get());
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
  // Stops every transfer (bytes and records kept) and joins them.
  queue_.reset();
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
    const std::shared_ptr<const Site> site = options_.sites.find(hit.site);
    ResolvedHit resolved;
    resolved.hit = hit;
    if (site) resolved.target = site->downloadTarget(hit, stopCheckOf(stop));
    if (resolved.target.address.empty()) {
      r.failed.push_back({hit, site ? ResolveFailure::noAddress : ResolveFailure::unknownSite});
      continue;
    }
    const std::int64_t size = probeDownloadSize(resolved.target.address, stopCheckOf(stop));
    // None (-1) where the probe found none.
    resolved.size = size < 1 ? -1 : size;
    r.resolved.push_back(std::move(resolved));
  }
  r.stopped = stop.stop_requested();
  tell([&](SessionListener& l) { l.resolutionEnded(r); });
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

std::int64_t Session::addDownload(const DownloadRequest& r) {
  return queue_ ? queue_->add(r.address, r.folder, r.fileName, r.replace, r.openAfter, r.shownTotal) : 0;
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
    const AddDecision d = decideDownload(std::move(r), TakenName::numbered);
    if (d.kind == AddDecision::refused) return d.text;
    addDownload(d.request);
  }
  return "";
}

void Session::pause(std::int64_t id) {
  if (queue_) queue_->pause(id);
}
void Session::resume(std::int64_t id) {
  if (queue_) queue_->resume(id);
}
void Session::cancel(std::int64_t id) {
  if (queue_) queue_->cancel(id);
}
void Session::restart(std::int64_t id) {
  if (queue_) queue_->restart(id);
}
void Session::remove(std::int64_t id) {
  if (queue_) queue_->remove(id);
}

std::vector<DownloadRecord> Session::downloads() const {
  return queue_ ? queue_->snapshot() : std::vector<DownloadRecord>{};
}

bool Session::downloadsUnfinished() const {
  for (const DownloadRecord& r : downloads()) {
    if (r.phase == JobPhase::waiting || r.phase == JobPhase::running || r.phase == JobPhase::placing) return true;
  }
  return false;
}

bool Session::keepsHistory() const { return queue_ && queue_->keepsHistory(); }
std::string Session::tempPath(std::int64_t id) const { return queue_ ? queue_->tempPath(id) : std::string(); }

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
  if (queue_) queue_->setMaxRunning(applied.jobs);
  if (!options_.settings) writeSettings(options_.settingsPath, applied);
}

}  // namespace zumelo
