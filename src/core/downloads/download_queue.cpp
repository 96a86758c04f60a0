#include "core/downloads/download_queue.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/history/download_store.h"
#include "core/downloads/naming.h"
#include "core/downloads/recovery.h"
#include "core/downloads/phase_rules.h"
#include "core/downloads/temp_file.h"
#include "net/transfer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "text/codepage.h"

namespace zumelo {

struct DownloadQueue::Command {
  enum Kind {
    adding, pausing, resuming, cancelling, restarting, removing, checkpoint, ended, placing, placed, rescheduling,
    readdressed, claiming, streamFound
  } kind = adding;
  std::int64_t id = 0;
  DownloadRecord record;  // add: the new download
  TransferPoint point;    // checkpoint, ended: what the file holds
  TransferResult result = TransferResult::failed;
  bool noSpace = false;
  bool fileLost = false;  // ended: the temporary file was deleted or replaced
  bool otherFile = false;  // ended: the server has another version of the file
  long httpStatus = 0;     // ended: the status of the answer that refused the file
  // ended, placed: the cause where it is not the transfer's own, with its
  // detail and variant (see DownloadRecord)
  FailureCode code = FailureCode::none;
  std::string detail;
  int variant = 0;
  bool withFile = false;  // removing: the saved file goes too
  // placed: where the file went ("" nowhere); readdressed: the new address;
  // streamFound: the file's name (detail: the stream's format)
  std::string path;
  std::string notice;  // placed: what the user is to be told about it
  std::string tagNote;  // placed: why the file lacks a tag or its cover
  bool keepBytes = false;  // placed nowhere: the whole file stays in the cache for another try
  std::shared_ptr<std::promise<void>> persisted;  // placing, claiming: fulfilled once recorded
  FileIdentity claimed;  // claiming: the file about to take the name `path`
};

// A command of `kind` about download `id`, the rest to be filled in.
DownloadQueue::Command commandFor(int kind, std::int64_t id);

struct DownloadQueue::Job {
  std::jthread thread;
  std::atomic<bool> done{false};
};

// What only the queue's own thread touches.
struct DownloadQueue::Private {
  explicit Private(const std::string& path) : store(path) {}
  DownloadStore store;
  std::map<std::int64_t, std::shared_ptr<Job>> jobs;
  // What the user asked of a running download, done once its transfer stopped.
  std::map<std::int64_t, Command::Kind> intents;
  // Files whole but not yet in place when the program last ended: placed
  // once more at start. (A file being placed now is its job's alone.)
  std::vector<std::int64_t> unplaced;
  // History writes not yet taken by the database, in the order made (the
  // latest state of each download; none: remove it).
  std::vector<DownloadStore::Change> pending;
};

namespace {

// How often writes the history did not take are tried again.
constexpr std::chrono::milliseconds kHistoryRetry{200};

// How every temporary file of a download is named: "download-ID.part", or
// "download-PID-ID.part" in a program without the history.
constexpr std::string_view kTempName = "download-";

}  // namespace

DownloadQueueOptions userQueueOptions() {
  DownloadQueueOptions o;
  o.databasePath = historyDatabasePath();
  if (o.databasePath.empty()) o.noDatabase = historyFolderProblem();
  o.tempFolder = tempFolder();
  return o;
}

DownloadQueue::DownloadQueue(DownloadQueueOptions options, DownloadListener* listener)
    : options_(std::move(options)), listener_(listener) {
  // One program keeps the history at a time; another one running beside it
  // keeps its downloads to itself.
  int lockError = 0;
  lockFd_ = options_.heldLock >= 0      ? options_.heldLock
            : options_.databasePath.empty() ? -1
                                            : takeFileLock(options_.databasePath + ".lock", &lockError);
  // Another program keeps the history only when it holds the lock; a lock
  // that cannot be had at all (a read-only or foreign data folder) is a
  // problem of the history, said as such.
  keepsHistory_ = lockFd_ >= 0 || options_.databasePath.empty() || lockError != EWOULDBLOCK;
  tempPrefix_ = std::string(kTempName) + (lockFd_ >= 0 ? "" : std::to_string(::getpid()) + "-");
  if (lockFd_ >= 0) removeDeadProgramsFiles(options_.tempFolder, kTempName);
  own_ = std::make_unique<Private>(lockFd_ >= 0 ? options_.databasePath : DownloadStore::kInMemory);
  storeOk_ = own_->store.ok();
  if (options_.noDatabase) {
    reportProblem(options_.noDatabase);
  } else if (!options_.databasePath.empty() && lockFd_ < 0 && lockError != EWOULDBLOCK) {
    reportProblem({HistoryProblem::Kind::cannotOpen, options_.databasePath + ".lock",
                   std::error_code(lockError, std::generic_category()).message()});
  } else if (own_->store.problem()) {
    reportProblem(own_->store.problem());
  }
  // What is settled (finished or cancelled) stays in the history, read a
  // page at a time by those who show it; what runs, waits, is paused or
  // failed is held here.
  std::optional<std::vector<DownloadRecord>> stored = own_->store.unsettled();
  if (!stored) {
    // What was read is not the whole history: nothing of it is trusted, and
    // nothing is written over it.
    if (own_->store.problem()) reportProblem(own_->store.problem());
    storeOk_ = false;
    stored.emplace();
  }
  Recovered recovered = recoverDownloads(std::move(*stored), own_->store.lastId(), options_,
                                         [this](std::int64_t id) { return tempPath(id); });
  nextId_ = std::max(nextId_, recovered.nextId);
  own_->unplaced = std::move(recovered.unplaced);
  for (DownloadRecord& r : recovered.records) {
    const std::int64_t id = r.id;
    list_[id] = std::move(r);
  }
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

DownloadQueue::~DownloadQueue() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // What the history did not take is lost: said. Without a history nothing
  // can go on with the bytes of an unfinished download: they go too.
  if (!own_->pending.empty() && storeOk_) {
    reportProblem({HistoryProblem::Kind::lost, options_.databasePath, ""});
  }
  if (!storeOk_ && lockFd_ >= 0) {
    for (const DownloadRecord& r : snapshot()) {
      if (r.phase != JobPhase::finished) deleteDownloadBytes(tempPath(r.id));
    }
  }
  own_.reset();
  releaseFileLock(lockFd_);
}

HistoryProblem DownloadQueue::historyProblem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void DownloadQueue::reportProblem(const HistoryProblem& problem) {
  {
    std::lock_guard lock(mutex_);
    if (problem_ == problem) return;
    problem_ = problem;
  }
  if (listener_) listener_->historyProblem(problem);
}

// While another process holds the database's lock, a write waits for the
// next retry instead of waiting on the lock once more.
void DownloadQueue::persist(const DownloadRecord& record) {
  own_->pending.push_back({record.id, record});
  if (!own_->store.busy()) flushHistory();
}

void DownloadQueue::unpersist(std::int64_t id) {
  own_->pending.push_back({id, std::nullopt});
  if (!own_->store.busy()) flushHistory();
}

void DownloadQueue::flushHistory() {
  std::vector<DownloadStore::Change>& pending = own_->pending;
  if (!storeOk_) {
    pending.clear();
    return;
  }
  if (pending.empty()) return;
  // Only the latest state of each download needs writing, in the order made.
  std::vector<DownloadStore::Change> latest;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const bool seen = std::any_of(latest.begin(), latest.end(), [&](const auto& c) { return c.id == it->id; });
    if (!seen) latest.push_back(*it);
  }
  std::reverse(latest.begin(), latest.end());
  if (own_->store.write(latest)) {
    pending.clear();
    return;
  }
  pending = std::move(latest);
  if (!own_->store.busy() && own_->store.problem()) reportProblem(own_->store.problem());
}

std::string DownloadQueue::tempPath(std::int64_t id) const {
  return options_.tempFolder + tempPrefix_ + std::to_string(id) + ".part";
}

std::int64_t DownloadQueue::add(const std::string& address, const std::string& folder, const std::string& fileName,
                                bool replace, bool openAfter, std::int64_t shownTotal) {
  DownloadRecord r;
  r.address = address;
  r.folder = folder;
  r.fileName = fileName;
  r.replace = replace;
  r.openAfter = openAfter;
  r.shownTotal = shownTotal;
  return add(std::move(r));
}

std::int64_t DownloadQueue::add(DownloadRecord fresh) {
  Command c;
  c.kind = Command::adding;
  c.record.address = std::move(fresh.address);
  c.record.folder = std::move(fresh.folder);
  c.record.fileName = std::move(fresh.fileName);
  c.record.replace = fresh.replace;
  c.record.openAfter = fresh.openAfter;
  c.record.audio = fresh.audio;
  c.record.artist = std::move(fresh.artist);
  c.record.shownTotal = fresh.shownTotal;
  c.record.site = std::move(fresh.site);
  c.record.page = std::move(fresh.page);
  c.record.source = std::move(fresh.source);
  c.record.kind = std::move(fresh.kind);
  c.record.maxConnections = fresh.maxConnections;
  c.record.limitRate = fresh.limitRate;
  c.record.limitGroup = std::move(fresh.limitGroup);
  c.record.quality = std::move(fresh.quality);
  c.record.cookieFile = std::move(fresh.cookieFile);
  c.record.album = std::move(fresh.album);
  c.record.year = std::move(fresh.year);
  c.record.thumbnail = std::move(fresh.thumbnail);
  c.record.title = std::move(fresh.title);
  c.record.audioFormat = std::move(fresh.audioFormat);
  c.record.addedMs = std::stoll("0" + currentTimeMillisText());
  std::int64_t id = 0;
  {
    // In the list at once (a snapshot taken next has it); the scheduler
    // leaves it until it is in the history.
    std::lock_guard lock(mutex_);
    id = c.record.id = c.id = nextId_++;
    list_[id] = c.record;
    unstored_.insert(id);
    commands_.push_back(std::move(c));
  }
  wake_.notify_all();
  return id;
}

void DownloadQueue::post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  wake_.notify_all();
}

DownloadQueue::Command commandFor(int kind, std::int64_t id) {
  DownloadQueue::Command c;
  c.kind = static_cast<DownloadQueue::Command::Kind>(kind);
  c.id = id;
  return c;
}

void DownloadQueue::pause(std::int64_t id) { post(commandFor(Command::pausing, id)); }
void DownloadQueue::resume(std::int64_t id) { post(commandFor(Command::resuming, id)); }
void DownloadQueue::cancel(std::int64_t id) { post(commandFor(Command::cancelling, id)); }
void DownloadQueue::restart(std::int64_t id) { post(commandFor(Command::restarting, id)); }
void DownloadQueue::remove(std::int64_t id, bool withFile) {
  Command c = commandFor(Command::removing, id);
  c.withFile = withFile;
  post(std::move(c));
}

void DownloadQueue::setMaxRunning(int count) {
  {
    std::lock_guard lock(mutex_);
    options_.maxRunning = std::max(1, count);
  }
  // The queue's thread looks again at what may start.
  post(commandFor(Command::rescheduling, 0));
}

std::vector<DownloadRecord> DownloadQueue::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<DownloadRecord> out;
  out.reserve(list_.size());
  for (const auto& [id, r] : list_) out.push_back(r);
  return out;
}


std::map<std::int64_t, DownloadRecord>::iterator DownloadQueue::broughtFromHistory(std::int64_t id) {
  // A settled download stays in the history until something is done to it.
  // One whose removal is not written yet is gone already.
  for (const DownloadStore::Change& change : own_->pending) {
    if (change.id == id && !change.record) return list_.end();
  }
  std::optional<DownloadRecord> stored = own_->store.read(id);
  if (!stored || (stored->phase != JobPhase::finished && stored->phase != JobPhase::cancelled)) return list_.end();
  return list_.emplace(id, std::move(*stored)).first;
}

void DownloadQueue::changed(const DownloadRecord& record) {
  {
    std::lock_guard lock(mutex_);
    auto it = list_.find(record.id);
    if (it == list_.end()) return;
    // The live figures belong to the transfer thread; the rest is the record's.
    const std::int64_t live = it->second.liveBytes;
    const double speed = it->second.bytesPerSecond;
    it->second = record;
    if (record.phase == JobPhase::running) {
      it->second.liveBytes = std::max(live, record.bytes);
      it->second.bytesPerSecond = speed;
    } else {
      it->second.liveBytes = record.bytes;
      it->second.bytesPerSecond = 0;
    }
  }
  if (listener_) listener_->downloadChanged(record);
}

void DownloadQueue::run(std::stop_token stop) {
  const auto reap = [this] {
    for (auto it = own_->jobs.begin(); it != own_->jobs.end();) {
      if (it->second->done.load()) {
        it->second->thread.join();
        it = own_->jobs.erase(it);
      } else {
        ++it;
      }
    }
  };
  const auto take = [this](std::chrono::milliseconds wait, std::stop_token* until) {
    std::deque<Command> batch;
    std::unique_lock lock(mutex_);
    if (until) {
      wake_.wait(lock, *until, [this] { return !commands_.empty(); });
    } else {
      wake_.wait_for(lock, wait, [this] { return !commands_.empty(); });
    }
    batch.swap(commands_);
    return batch;
  };
  schedule();
  while (!stop.stop_requested()) {
    // Writes the history did not take are tried again now and then.
    const bool waiting = !own_->pending.empty();
    for (Command& c : take(kHistoryRetry, waiting ? nullptr : &stop)) handle(c);
    if (waiting) flushHistory();
    reap();
    if (!stop.stop_requested()) schedule();
  }
  // Shutting down: every transfer stops; their last words are still heard
  // (a file being placed gets recorded), then they are joined.
  for (auto& [id, job] : own_->jobs) job->thread.request_stop();
  while (!own_->jobs.empty()) {
    for (Command& c : take(std::chrono::milliseconds(20), nullptr)) handle(c);
    reap();
  }
  for (Command& c : take(std::chrono::milliseconds(0), nullptr)) handle(c);
  // A lock held elsewhere gets a last, bounded, chance.
  for (int i = 0; i < 20 && !own_->pending.empty() && own_->store.busy(); ++i) {
    std::this_thread::sleep_for(kHistoryRetry / 4);
    flushHistory();
  }
}

void DownloadQueue::schedule() {
  int running = static_cast<int>(own_->jobs.size());
  std::vector<DownloadRecord> start;
  {
    std::lock_guard lock(mutex_);
    for (const std::int64_t id : own_->unplaced) {
      if (list_.count(id)) start.push_back(list_[id]);
    }
    own_->unplaced.clear();
    for (auto& [id, r] : list_) {
      if (running >= options_.maxRunning) break;
      if (r.phase == JobPhase::waiting && !r.held && !own_->jobs.count(id) && !unstored_.count(id)) {
        start.push_back(r);
        ++running;
      }
    }
  }
  for (DownloadRecord& r : start) startJob(r);
}

std::shared_ptr<Bandwidth> DownloadQueue::limitOf(const DownloadRecord& record) {
  if (record.limitRate <= 0) return nullptr;
  std::lock_guard lock(limitsMutex_);
  // Groups whose downloads have all ended go.
  std::erase_if(groupLimits_, [](const auto& g) { return g.second.expired(); });
  std::shared_ptr<Bandwidth> limit;
  if (!record.limitGroup.empty()) limit = groupLimits_[record.limitGroup].lock();
  if (!limit) {
    limit = std::make_shared<Bandwidth>(options_.clock);
    if (!record.limitGroup.empty()) groupLimits_[record.limitGroup] = limit;
  }
  // The latest download's rate holds for its group (one command gives all
  // its downloads one); an unchanged one keeps the budget as it stands.
  if (limit->limit() != record.limitRate) limit->setLimit(record.limitRate);
  return limit;
}

void DownloadQueue::startJob(DownloadRecord& record) {
  if (record.phase != JobPhase::placing) {
    record.phase = JobPhase::running;
    record.clearFailure();
    persist(record);
  }
  changed(record);
  auto job = std::make_shared<Job>();
  own_->jobs[record.id] = job;
  job->thread = std::jthread([this, record, job](std::stop_token stop) {
    // The part file of a copy to another file system is named after the
    // download, so that one left by a killed program is taken up again.
    const RunPlace place{options_, tempPath(record.id),
                         "-" + tempPrefix_.substr(kTempName.size()) + std::to_string(record.id), limitOf(record)};
    runDownload(stop, record, place, *this);
    job->done = true;
    wake_.notify_all();
  });
}

void DownloadQueue::liveChange(std::int64_t id, const std::function<bool(DownloadRecord&)>& change) {
  DownloadRecord report;
  {
    std::lock_guard lock(mutex_);
    auto it = list_.find(id);
    if (it == list_.end() || !change(it->second)) return;
    report = it->second;
  }
  if (listener_) listener_->downloadChanged(report);
}

// ---- What a run tells: commands for the queue's thread ----

void DownloadQueue::onCheckpoint(std::int64_t id, const TransferPoint& point) {
  Command c = commandFor(Command::checkpoint, id);
  c.point = point;
  post(std::move(c));
}

void DownloadQueue::onReaddressed(std::int64_t id, const std::string& address) {
  Command c = commandFor(Command::readdressed, id);
  c.path = address;
  post(std::move(c));
}

void DownloadQueue::onStream(std::int64_t id, const std::string& format, const std::string& fileName) {
  Command c = commandFor(Command::streamFound, id);
  c.detail = format;
  c.path = fileName;
  post(std::move(c));
}

void DownloadQueue::onPlacing(std::int64_t id, const TransferPoint& reached) {
  auto persisted = std::make_shared<std::promise<void>>();
  std::future<void> recorded = persisted->get_future();
  Command c = commandFor(Command::placing, id);
  c.point = reached;
  c.persisted = persisted;
  post(std::move(c));
  recorded.wait();
}

void DownloadQueue::onClaiming(std::int64_t id, const std::string& to, const FileIdentity& file) {
  // In the history before the rename: a crash right after it leaves the
  // name and the file's identity for the next start to find.
  auto persisted = std::make_shared<std::promise<void>>();
  std::future<void> recorded = persisted->get_future();
  Command c = commandFor(Command::claiming, id);
  c.path = to;
  c.claimed = file;
  c.persisted = persisted;
  post(std::move(c));
  recorded.wait();
}

void DownloadQueue::onPlaced(std::int64_t id, RunPlaced placed) {
  Command c = commandFor(Command::placed, id);
  c.path = std::move(placed.path);
  c.notice = std::move(placed.notice);
  c.tagNote = std::move(placed.tagNote);
  c.code = placed.code;
  c.detail = std::move(placed.detail);
  c.variant = placed.variant;
  c.keepBytes = placed.keepBytes;
  post(std::move(c));
}

void DownloadQueue::onEnded(std::int64_t id, RunEnd end) {
  Command c = commandFor(Command::ended, id);
  c.point = std::move(end.point);
  c.result = end.result;
  c.noSpace = end.noSpace;
  c.fileLost = end.fileLost;
  c.otherFile = end.otherFile;
  c.httpStatus = end.httpStatus;
  c.code = end.code;
  c.detail = std::move(end.detail);
  c.variant = end.variant;
  post(std::move(c));
}

void DownloadQueue::changeLive(std::int64_t id, const std::function<bool(DownloadRecord&)>& change) {
  liveChange(id, change);
}

void DownloadQueue::handle(Command& c) {
  if (c.kind == Command::rescheduling) return;
  if (c.kind == Command::readdressed || c.kind == Command::streamFound) {
    DownloadRecord r;
    {
      std::lock_guard lock(mutex_);
      auto it = list_.find(c.id);
      if (it == list_.end()) return;
      if (c.kind == Command::readdressed) {
        it->second.address = c.path;
      } else {
        it->second.stream = c.detail;
        it->second.fileName = c.path;
      }
      r = it->second;
    }
    persist(r);
    if (listener_) listener_->downloadChanged(r);
    return;
  }
  if (c.kind == Command::adding) {
    // In the history (or waiting for it) before the scheduler may start it.
    persist(c.record);
    {
      std::lock_guard lock(mutex_);
      unstored_.erase(c.id);
    }
    if (listener_) listener_->downloadChanged(c.record);
    return;
  }
  DownloadRecord r;
  {
    std::lock_guard lock(mutex_);
    auto it = list_.find(c.id);
    if (it == list_.end()) it = broughtFromHistory(c.id);
    if (it == list_.end()) return;
    r = it->second;
  }
  const auto job = own_->jobs.find(c.id);
  const bool running = job != own_->jobs.end() && !job->second->done.load();
  switch (c.kind) {
    case Command::adding:
    case Command::rescheduling:
    case Command::readdressed:
    case Command::streamFound:
      return;
    case Command::pausing:
    case Command::cancelling:
    case Command::restarting:
    case Command::removing:
      applyAction(c, r, running);
      return;
    case Command::resuming:
      applyResume(r);
      return;
    case Command::checkpoint:
      if (r.phase != JobPhase::running) return;
      r.bytes = c.point.bytes;
      r.total = c.point.total;
      r.validator = c.point.validator;
      r.segments = c.point.segments;
      persist(r);
      return;
    case Command::placing:
      r.phase = JobPhase::placing;
      r.placingPath.clear();  // nothing claimed yet in this placement
      r.placingDevice = r.placingInode = 0;
      r.connections = 0;
      r.bytes = c.point.bytes;
      r.total = c.point.total < 0 ? c.point.bytes : c.point.total;
      r.validator = c.point.validator;
      r.segments.clear();
      persist(r);
      c.persisted->set_value();
      changed(r);
      return;
    case Command::claiming:
      r.placingPath = c.path;
      r.placingDevice = c.claimed.device;
      r.placingInode = c.claimed.inode;
      {
        std::lock_guard lock(mutex_);
        list_[r.id] = r;
      }
      persist(r);
      c.persisted->set_value();
      return;
    case Command::placed:
      applyPlaced(c, r);
      return;
    case Command::ended:
      applyEnded(c, r, job != own_->jobs.end());
      return;
  }
}

// And the bytes themselves deleted.
void DownloadQueue::forgetBytes(DownloadRecord& r) {
  deleteDownloadBytes(tempPath(r.id));
  forgetPoint(r);
}

// 暂停, 取消, 重新下载 or 从列表中删除 asked of `r`: a running transfer is
// stopped first (its end then applies them); else each changes the record.
void DownloadQueue::applyAction(Command& c, DownloadRecord& r, bool running) {
  // The one table of which actions suit which phase (phase_rules.h) holds
  // here too: what a front end saw may have moved on before its command
  // came.
  const ListAction action = c.kind == Command::pausing      ? ListAction::pause
                            : c.kind == Command::cancelling ? ListAction::cancel
                            : c.kind == Command::restarting ? ListAction::restart
                                                            : ListAction::remove;
  if (!actionSuits(action, r)) return;
  if (running && r.phase == JobPhase::running) {
    own_->intents[r.id] = c.kind;
    own_->jobs.at(r.id)->thread.request_stop();
    return;
  }
  if (c.kind == Command::pausing) {
    // (One whose transfer has ended already is told by that end.)
    if (r.phase != JobPhase::waiting) return;
    r.phase = JobPhase::paused;
  } else if (c.kind == Command::cancelling) {
    forgetBytes(r);
    r.phase = JobPhase::cancelled;
  } else if (c.kind == Command::restarting) {
    // 下载音频 that failed between the video and its audio: the whole
    // video in the cache is not fetched again.
    const bool videoKept = r.audio && r.total > 0 && r.bytes == r.total && fileSize(tempPath(r.id)) == r.total;
    if (!videoKept) forgetBytes(r);
    r.phase = JobPhase::waiting;
    r.clearFailure();
    r.savedPath.clear();
  } else {
    if (r.phase != JobPhase::finished) deleteDownloadBytes(tempPath(r.id));
    if (c.withFile && r.phase == JobPhase::finished && !r.savedPath.empty()) deleteFile(r.savedPath);
    unpersist(r.id);
    {
      std::lock_guard lock(mutex_);
      list_.erase(r.id);
    }
    if (listener_) listener_->downloadRemoved(r.id);
    return;
  }
  persist(r);
  changed(r);
}

// 继续: a held download runs now; a paused or failed one waits for its turn.
void DownloadQueue::applyResume(DownloadRecord& r) {
  if (!actionSuits(ListAction::resume, r)) return;
  if (r.held) {
    // Named: it runs now.
    r.held = false;
    changed(r);
    return;
  }
  r.phase = JobPhase::waiting;
  r.clearFailure();
  persist(r);
  changed(r);
}

// The placement's end: the file where it went, or why it went nowhere.
void DownloadQueue::applyPlaced(const Command& c, DownloadRecord& r) {
  r.opening = false;
  r.notice = c.notice;
  r.tagNote = c.tagNote;
  if (c.path.empty()) {
    r.phase = JobPhase::failed;
    // Without a cause of its own, the file could not be moved.
    r.failureCode = c.code == FailureCode::none ? FailureCode::moveFailed : c.code;
    r.failureDetail = c.detail;
    r.failureVariant = c.variant;
    if (c.code != FailureCode::none && !c.keepBytes) forgetBytes(r);
  } else {
    r.phase = JobPhase::finished;
    r.savedPath = c.path;
    // Of 下载音频 the song is what was saved: its size is the one shown,
    // not the video's, which is gone.
    if (r.audio) {
      if (const std::int64_t saved = fileSize(c.path); saved >= 0) r.bytes = r.total = saved;
    }
    // The list, the history and the notification show the name the
    // file got (a numbered one where the name was taken by then).
    if (const std::string got = nameInFolder(r.folder, c.path); !got.empty()) r.fileName = got;
  }
  persist(r);
  changed(r);
}

// A transfer ended short of a whole file: stopped for an action asked
// meanwhile, for the program's end, or failed with its cause.
void DownloadQueue::applyEnded(Command& c, DownloadRecord& r, bool ownJob) {
  r.bytes = c.point.bytes;
  r.total = c.point.total;
  r.validator = c.point.validator;
  r.segments = c.point.segments;
  r.connections = 0;
  const auto intent = own_->intents.find(r.id);
  if (intent != own_->intents.end()) {
    const Command::Kind kind = intent->second;
    own_->intents.erase(intent);
    c.kind = kind;
    // No longer running: the request applies as to a waiting download.
    r.phase = JobPhase::waiting;
    {
      std::lock_guard lock(mutex_);
      list_[r.id] = r;
    }
    persist(r);
    if (ownJob) own_->jobs.at(r.id)->done = true;
    handle(c);
    return;
  }
  if (c.result == TransferResult::stopped) {
    // The queue is shutting down: the record stays running, with its
    // bytes, and the next start goes on.
    persist(r);
    return;
  }
  r.phase = JobPhase::failed;
  r.httpStatus = c.httpStatus;
  r.failureDetail = c.detail;
  r.failureVariant = c.variant;
  if (c.code != FailureCode::none) {
    // The address's (no video, refused again), the cache folder's or
    // the proxy's.
    r.failureCode = c.code;
  } else if (c.fileLost) {
    // The bytes went with the file: what is at the path now is not ours.
    forgetPoint(r);
    r.failureCode = FailureCode::partLost;
    r.failureDetail = tempPath(r.id);
  } else if (c.noSpace) {
    forgetBytes(r);
    r.failureCode = FailureCode::noSpace;
    r.failureDetail = options_.tempFolder;
  } else {
    // The window's words stay 下载失败; the cause is kept beside them
    // for the list, the command line and the notification.
    r.failureCode = c.httpStatus != 0 ? FailureCode::http
                    : c.otherFile     ? FailureCode::fileChanged
                                      : FailureCode::network;
  }
  persist(r);
  changed(r);
}

}  // namespace zumelo
