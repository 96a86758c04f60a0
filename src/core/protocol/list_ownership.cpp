/*
 * Decides whether this process holds the download list or drives another process's list through
 * the channel, and switches when that owner goes. Both open and the takeover thread started by
 * ownerLost run openList, which first tries to connect as a client and otherwise takes the
 * database lock and serves the list. The result is swapped in under listMutex_, while mutex_
 * guards the owned ids, the flags and the raise handler. The queue's events come back here and
 * reach the server's clients before local listeners, and end stops the takeover before releasing
 * the server and list.
 */
#include "core/protocol/list_ownership.h"

#include <cerrno>
#include <condition_variable>
#include <utility>

#include "platform/files.h"

namespace zumelo {

ListOwnership::ListOwnership(std::function<DownloadQueueOptions()> queueOptions, std::string channel,
                             std::shared_ptr<Clock> clock, ListService& service,
                             std::function<void(ListServer*)> serverChanged, TellListListeners tell)
    : queueOptions_(std::move(queueOptions)),
      channel_(std::move(channel)),
      clock_(std::move(clock)),
      service_(service),
      serverChanged_(std::move(serverChanged)),
      tell_(std::move(tell)) {}

ListOwnership::~ListOwnership() { end(); }

void ListOwnership::open() {
  // The first open waits up to two seconds for an owner that is starting or ending; a takeover
  // waits ten.
  Opened opened = openList(std::chrono::seconds(2));
  std::lock_guard lock(listMutex_);
  list_ = std::move(opened.list);
  server_ = std::move(opened.server);
  if (serverChanged_) serverChanged_(server_.get());
}

ListOwnership::Opened ListOwnership::openList(std::chrono::milliseconds patience) {
  DownloadQueueOptions q = queueOptions_();
  {
    std::lock_guard lock(mutex_);
    // Ids recorded by own go into every queue opened, including one opened by a takeover.
    q.ownIds.insert(ownIds_.begin(), ownIds_.end());
  }
  Opened opened;
  // Without a channel or a database there is nothing to share: a plain local list, with no lock
  // taken and no server.
  if (channel_.empty() || q.databasePath.empty()) {
    opened.list = std::make_shared<LocalList>(std::make_shared<DownloadQueue>(q, this), q.databasePath, q.noDatabase);
    return opened;
  }
  const auto until = clock_->now() + patience;
  for (;;) {
    SocketRefusal refusal;
    CallFailure failure;
    // Connecting is tried first on every pass, since a client needs no lock.
    if (auto remote = RemoteList::connect(channel_, this, [this] { ownerLost(); }, true, &refusal, &failure)) {
      remote->setHistoryPath(q.databasePath);
      opened.list = std::move(remote);
      return opened;
    }
    // An owner speaking another protocol version is reported as a refusal, so listeners hear of it
    // the same way.
    if (failure.code == protocol::otherVersion) refusal = {SocketDistrust::otherVersion, channel_};
    if (refusal) {
      bool first = false;
      {
        std::lock_guard lock(mutex_);
        // The exchange lets only the first refusal in this object's life reach the listeners,
        // however many retries or takeovers follow.
        first = !std::exchange(channelRefusalTold_, true);
      }
      if (first) tell_([&](ListListener& l) { l.listChannelRefused(refusal); });
    }
    int error = 0;
    const int lock = takeFileLock(q.databasePath + ".lock", &error);
    // Another process holds the list but does not serve it (yet): it is
    // starting, or ending. Asked again for a while; past that this process
    // keeps its downloads to itself, as a queue without the lock does.
    if (lock < 0 && error == EWOULDBLOCK && clock_->now() < until) {
      // A pause on the clock before asking again.
      std::mutex pause;
      // The wait goes through the clock with a predicate that never holds, so only the 50 ms
      // deadline ends it.
      std::condition_variable never;
      std::unique_lock held(pause);
      clock_->waitUntil(held, never, clock_->now() + std::chrono::milliseconds(50), [] { return false; });
      continue;
    }
    // On any other lock failure the queue gets lock -1 and no server starts, so this process keeps
    // its downloads to itself.
    q.heldLock = lock;
    auto queue = std::make_shared<DownloadQueue>(q, this);
    if (lock >= 0) opened.server = ListServer::start(channel_, service_);
    opened.list = std::make_shared<LocalList>(std::move(queue), q.databasePath, q.noDatabase);
    return opened;
  }
}

void ListOwnership::ownerLost() {
  // On a thread of its own: the lost owner's reader thread is joined by the
  // takeover.
  takeover_.spawn([this](std::stop_token stop) {
    Opened opened = openList(std::chrono::seconds(10));
    std::shared_ptr<DownloadList> old;
    std::unique_ptr<ListServer> oldServer;
    {
      std::lock_guard lock(mutex_);
      // Checked after openList, which can take seconds: if end ran meanwhile, the newly opened
      // list is dropped.
      if (ended_ || stop.stop_requested()) return;
    }
    {
      std::lock_guard lock(listMutex_);
      old = std::exchange(list_, opened.list);
      oldServer = std::exchange(server_, std::move(opened.server));
      if (serverChanged_) serverChanged_(server_.get());
    }
    // The old server and list are released outside listMutex_, server first as in end, so their
    // teardown does not block list() callers.
    oldServer.reset();
    old.reset();
    // The new list may differ from the old, so listeners hear each of its downloads as changed.
    for (const DownloadRecord& r : opened.list->snapshot()) {
      tell_([&](ListListener& l) { l.downloadChanged(r); });
    }
  });
}

std::shared_ptr<DownloadList> ListOwnership::list() const {
  std::lock_guard lock(listMutex_);
  return list_;
}

std::shared_ptr<RemoteList> ListOwnership::remote() const { return std::dynamic_pointer_cast<RemoteList>(list()); }

bool ListOwnership::owns() const {
  // A history-only LocalList, made with a null queue, does not count as owning.
  const auto* local = dynamic_cast<const LocalList*>(list().get());
  return local && local->holdsQueue();
}

std::shared_ptr<DownloadList> ListOwnership::reader() const {
  if (auto l = list()) return l;
  // Made outside the list's lock: the queue's options ask the settings.
  const DownloadQueueOptions q = queueOptions_();
  std::lock_guard lock(listMutex_);
  if (list_) return list_;
  // askedTried_ limits the question-only connection to one attempt; after a failure, readers get a
  // history-only local list.
  if (!channel_.empty() && !std::exchange(askedTried_, true)) {
    if ((asked_ = RemoteList::connect(channel_, nullptr, nullptr, false))) asked_->setHistoryPath(q.databasePath);
  }
  if (asked_) return asked_;
  if (!history_) history_ = std::make_shared<LocalList>(nullptr, q.databasePath, q.noDatabase);
  return history_;
}

void ListOwnership::own(std::int64_t id) {
  // Zero and negative ids are ignored.
  if (id <= 0) return;
  std::lock_guard lock(mutex_);
  ownIds_.insert(id);
}

void ListOwnership::setRaiseHandler(std::function<bool()> raise) {
  std::lock_guard lock(mutex_);
  raise_ = std::move(raise);
}

bool ListOwnership::raiseWindow() {
  std::function<bool()> raise;
  {
    std::lock_guard lock(mutex_);
    raise = raise_;
  }
  // False when no handler has been set.
  return raise && raise();
}

void ListOwnership::end() {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
  }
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
    if (serverChanged_) serverChanged_(nullptr);
  }
  server.reset();
  list.reset();
}

// The owner's events go to its clients too.
void ListOwnership::downloadChanged(const DownloadRecord& record) {
  {
    std::lock_guard lock(listMutex_);
    // Called under listMutex_, so a takeover or end cannot destroy the server during the call.
    if (server_) server_->changed(record);
  }
  tell_([&](ListListener& l) { l.downloadChanged(record); });
}

void ListOwnership::downloadRemoved(std::int64_t id) {
  {
    std::lock_guard lock(listMutex_);
    if (server_) server_->removed(id);
  }
  tell_([&](ListListener& l) { l.downloadRemoved(id); });
}

void ListOwnership::historyProblem(const HistoryProblem& problem) {
  {
    std::lock_guard lock(listMutex_);
    if (server_) server_->problem(problem);
  }
  tell_([&](ListListener& l) { l.historyProblem(problem); });
}

}  // namespace zumelo
