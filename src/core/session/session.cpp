#include "core/session/session.h"

#include <atomic>
#include <utility>

#include "core/downloads/folder_file.h"
#include "core/session/session_service.h"
#include "net/address.h"
#include "net/curl_handle.h"
#include "platform/folders.h"
#include "text/text_rules.h"

namespace zumelo {

namespace {

StopCheck stopCheckOf(std::stop_token stop) {
  return [stop] { return stop.stop_requested(); };
}

}  // namespace

Session::Session(SessionOptions options, std::vector<SessionListener*> listeners)
    : options_(std::move(options)),
      listeners_(std::move(listeners)),
      service_(std::make_unique<Service>(*this)),
      settings_(options_.settingsPath, options_.settings, &settingsProblem_, options_.clock),
      searches_(options_.sites, options_.lookInterval, options_.clock, [this](const auto& event) { tell(event); },
                [this] { return settings().proxy; }),
      resolutions_(options_.sites, options_.clock, [this](const auto& event) { tell(event); },
                   [this] { return settings().proxy; }),
      lists_([this] { return queueOptions(); }, options_.listChannel, options_.clock, *service_,
             [this](ListServer* server) { service_->setServer(server); }, [this](const auto& event) { tell(event); }),
      history_(lists_, options_.downloads.databasePath, options_.downloads.noDatabase),
      adder_(lists_, history_) {
  // The clients' searches and resolutions are told to them.
  listeners_.push_back(service_.get());
  if (settingsProblem_) tell([&](SessionListener& l) { l.settingsProblem(settingsProblem_); });
  if (options_.withDownloads) lists_.open();
}

DownloadQueueOptions Session::queueOptions() {
  DownloadQueueOptions q = options_.downloads;
  q.maxRunning = settings().jobs;
  q.overall = settings_.bandwidth();
  q.proxy = [this] { return settings().proxy; };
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
  return q;
}

bool Session::ownsList() const { return lists_.owns(); }
void Session::setRaiseHandler(std::function<bool()> raise) { lists_.setRaiseHandler(std::move(raise)); }
bool Session::raiseWindow() { return lists_.raiseWindow(); }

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
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
  }
  // Everything is told to stop first, then waited for, so the waits overlap.
  resolutions_.requestStop();
  searches_.end();
  resolutions_.end();
  // The clients go, then every transfer stops (bytes and records kept).
  lists_.end();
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

std::string Session::playAddress(const ResultRow& hit) const {
  const std::shared_ptr<const Site> site = sites().find(hit.site);
  return site ? site->playTarget(hit, {{}, settings().proxy}).address : std::string();
}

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

bool startsAsWebAddress(const std::string& text) {
  const std::string start = lowerAscii(text.substr(0, 8));
  return start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0;
}

std::optional<std::string> webAddressOf(const std::string& text) {
  std::string address = escapeSpaces(text);
  if (!wellFormedWebAddress(address)) return std::nullopt;
  return address;
}

// ---- Downloads ----

std::string Session::proposedFolder() {
  const std::string remembered = readFolderFile();
  return remembered.empty() ? specialFolders().desktop : remembered;
}

AddDecision Session::decideDownload(DownloadRequest request, TakenName rule) const {
  return adder_.decide(std::move(request), rule);
}
std::int64_t Session::addDownload(const DownloadRequest& request) { return adder_.addAsIs(request); }
AddOutcome Session::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  return adder_.add(std::move(request), rule, earlier);
}
std::string Session::addNumbered(std::vector<DownloadRequest> requests) {
  return adder_.addNumbered(std::move(requests));
}

void Session::pause(std::int64_t id) {
  if (const auto l = lists_.list()) l->pause(id);
}
void Session::resume(std::int64_t id) {
  lists_.own(id);
  if (const auto l = lists_.list()) l->resume(id);
}
void Session::cancel(std::int64_t id) {
  if (const auto l = lists_.list()) l->cancel(id);
}
void Session::restart(std::int64_t id) {
  lists_.own(id);
  if (const auto l = lists_.list()) l->restart(id);
}
void Session::remove(std::int64_t id, bool withFile) {
  if (const auto l = lists_.list()) l->remove(id, withFile);
}

std::vector<DownloadRecord> Session::downloads() const { return history_.listed(); }
std::optional<DownloadRecord> Session::download(std::int64_t id) const { return history_.download(id); }

std::optional<DownloadRecord> Session::latestDownloadOf(const std::string& page, const std::string& address,
                                                        const std::string& folder, bool audio) const {
  return history_.latestOf(page, address, folder, audio);
}

std::string Session::singerOf(const ResultRow& hit) const {
  const std::shared_ptr<const Site> site = sites().find(hit.site);
  return site && site->detailKind() == "singer" ? hit.detail : "";
}

std::int64_t Session::historyEnd() const { return history_.end(); }
std::int64_t Session::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  return history_.count(upTo, without);
}
std::vector<DownloadRecord> Session::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                 std::int64_t offset, std::int64_t limit) const {
  return history_.page(upTo, without, offset, limit);
}
bool Session::downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                             HistoryProblem* problem) const {
  return history_.after(after, limit, rows, problem);
}
bool Session::eachDownload(const std::function<bool(const DownloadRecord&)>& each, HistoryProblem* problem) const {
  return history_.each(each, problem);
}
std::int64_t Session::lastDownloadId() const { return history_.lastId(); }

bool Session::downloadsUnfinished() const {
  // Downloads another program runs go on when this one ends.
  if (!ownsList()) return false;
  for (const DownloadRecord& r : downloads()) {
    if (r.phase == JobPhase::waiting || r.phase == JobPhase::running || r.phase == JobPhase::placing) return true;
  }
  return false;
}

bool Session::keepsHistory() const {
  const auto l = lists_.list();
  return l && l->keepsHistory();
}

std::string Session::tempPath(std::int64_t id) const {
  const auto l = lists_.list();
  return l ? l->tempPath(id) : std::string();
}

// ---- Settings ----

Settings Session::settings() const { return settings_.get(); }

void Session::applySettings(const Settings& s) {
  const Settings applied = settings_.set(s);
  if (const auto l = lists_.list()) l->setMaxRunning(applied.jobs);
}

}  // namespace zumelo
