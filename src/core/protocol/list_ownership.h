#pragma once
// Who holds the download list: this process (its queue runs here, and it
// serves the list and its session to the program's other processes), or
// another process, which this one drives as a client. Should that owner go
// away, the list is taken over (or the one who took it is connected to)
// and every download is told as changed.
//
// Threads: any thread. The list's events reach `tell` from the queue's or
// the connection's threads, and go to the subscribed clients first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/downloads/download_list.h"
#include "core/downloads/download_queue.h"
#include "core/downloads/local_list.h"
#include "core/protocol/list_channel.h"
#include "platform/clock.h"
#include "platform/thread_group.h"

namespace zumelo {

class ListOwnership final : public DownloadListener {
 public:
  // `queueOptions` gives what a queue of this process is made with, each
  // time one is (at the start, and at a take-over); `channel` is where the
  // owner listens ("" for nowhere: the list is this process's when it can
  // take it, else kept in memory only). `service` is what this process
  // serves as the owner; `serverChanged` is told the server whenever it
  // changes (null once there is none).
  ListOwnership(std::function<DownloadQueueOptions()> queueOptions, std::string channel,
                std::shared_ptr<Clock> clock, ListService& service, std::function<void(ListServer*)> serverChanged,
                TellListListeners tell);
  ~ListOwnership() override;
  ListOwnership(const ListOwnership&) = delete;
  ListOwnership& operator=(const ListOwnership&) = delete;

  // Connects to the owner, else takes the history's lock and serves the
  // list, asking again for a while where another process holds the lock
  // without serving yet. Once, at the start.
  void open();

  // The list (this process's queue, or the owner's over the channel); null
  // before open() and after end().
  std::shared_ptr<DownloadList> list() const;
  // The owner's list over the channel; null when this process owns it.
  std::shared_ptr<RemoteList> remote() const;
  // The list to read the downloads and their history from: the list, else,
  // where this process opened none, the owner connected for the questions,
  // else (no owner runs) the history itself, read-only. Never null.
  std::shared_ptr<DownloadList> reader() const;
  bool owns() const;

  // The downloads this process added or resumed: its own, which run here
  // should it take the list over.
  void own(std::int64_t id);

  // What brings this process's window to the front when another start of
  // the window asks (any thread; true when it did).
  void setRaiseHandler(std::function<bool()> raise);
  bool raiseWindow();

  // Lets the clients go, then stops every transfer (bytes and records
  // kept) and joins them, and any take-over under way. Once.
  void end();

  // The list's events, to the clients and then to the listeners.
  void downloadChanged(const DownloadRecord& record) override;
  void downloadRemoved(std::int64_t id) override;
  void historyProblem(const HistoryProblem& problem) override;

 private:
  struct Opened {
    std::shared_ptr<DownloadList> list;
    std::unique_ptr<ListServer> server;  // when this process owns the list
  };
  Opened openList(std::chrono::milliseconds patience);
  void ownerLost();

  const std::function<DownloadQueueOptions()> queueOptions_;
  const std::string channel_;
  const std::shared_ptr<Clock> clock_;
  ListService& service_;
  const std::function<void(ListServer*)> serverChanged_;
  const TellListListeners tell_;

  mutable std::mutex mutex_;
  bool ended_ = false;                    // under mutex_
  std::set<std::int64_t> ownIds_;         // under mutex_
  std::function<bool()> raise_;           // under mutex_
  bool channelRefusalTold_ = false;       // under mutex_

  mutable std::mutex listMutex_;
  std::shared_ptr<DownloadList> list_;          // under listMutex_
  std::unique_ptr<ListServer> server_;          // under listMutex_
  mutable std::shared_ptr<RemoteList> asked_;   // under listMutex_: see reader
  mutable bool askedTried_ = false;             // under listMutex_
  mutable std::shared_ptr<LocalList> history_;  // under listMutex_: see reader
  ThreadGroup takeover_;
};

}  // namespace zumelo
