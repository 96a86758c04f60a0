#pragma once
// The local channel through which every front end of one user shares one
// download list: the process that holds the list (its owner: the window,
// or a command line when no window runs) serves it on a Unix socket; any
// other process connects and drives the same list as a client, and hears
// its events.
//
// Lines of tab-separated fields ('\\', tab, CR and LF escaped). A client
// sends a request and reads its answer ("=" lines); the owner sends every
// change of the list as it happens ("!" lines) on the same connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "app/download_list.h"
#include "app/download_store.h"
#include "platform/local_socket.h"

namespace zumelo {

class DownloadListener;

// Where the owner of the list kept in `databasePath` listens:
// $XDG_RUNTIME_DIR/zumelo/ (else beside the database), named after the
// database, so that two lists never share a socket. "" when there is no
// room for such a path.
std::string listChannelPath(const std::string& databasePath);

// The owner's side: serves `list` to every client that connects.
class ListServer {
 public:
  // Listens at `path`; null when it cannot. `raise` brings the owner's
  // window to the front (false when it has none); any thread.
  static std::unique_ptr<ListServer> start(const std::string& path, DownloadList& list, std::function<bool()> raise);
  // Closes every connection and joins its threads; the socket goes.
  ~ListServer();
  ListServer(const ListServer&) = delete;
  ListServer& operator=(const ListServer&) = delete;

  // The list's events, for every client (any thread; never waits on one).
  void changed(const DownloadRecord& record);
  void removed(std::int64_t id);
  void problem(const HistoryProblem& problem);

  struct Connection;

 private:
  ListServer(std::string path, int fd, DownloadList& list, std::function<bool()> raise);
  void accept();
  void serve(const std::shared_ptr<Connection>& connection);
  void answer(Connection& connection, const std::vector<std::string>& request);
  void broadcast(const std::string& line);

  std::string path_;
  int fd_;
  DownloadList& list_;
  std::function<bool()> raise_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;  // under mutex_
  std::thread acceptor_;
};

// A client's side: the owner's list, driven from here. The owner sends
// every download at once and then every change; they are kept here (so a
// snapshot asks nothing of the owner) and reach `listener` (from the
// client's reader thread). `lost` is called once if the owner goes away
// (it ended, or was killed), never after destruction.
class RemoteList final : public DownloadList {
 public:
  // Without `watch` nothing of the list is sent (for a question alone).
  // Null when nobody serves the list there, or when the socket cannot be
  // trusted: then `refused` says why (see connectLocal).
  static std::unique_ptr<RemoteList> connect(const std::string& path, DownloadListener* listener,
                                             std::function<void()> lost, bool watch = true,
                                             SocketRefusal* refused = nullptr);
  ~RemoteList() override;

  // Asks the owner to bring its window to the front; false when it has
  // none (a command line owns the list) or did not answer.
  bool raiseWindow();

  std::int64_t add(DownloadRecord fresh) override;
  void pause(std::int64_t id) override;
  void resume(std::int64_t id) override;
  void cancel(std::int64_t id) override;
  void restart(std::int64_t id) override;
  void remove(std::int64_t id, bool withFile = false) override;
  void setMaxRunning(int count) override;
  std::vector<DownloadRecord> snapshot() const override;
  bool keepsHistory() const override;
  std::string tempPath(std::int64_t id) const override;

  struct State;

 private:
  explicit RemoteList(std::shared_ptr<State> state);
  // Sends a request and returns its answer (one line's fields); none when
  // the owner is gone or does not answer.
  std::vector<std::vector<std::string>> ask(const std::vector<std::string>& request) const;

  std::shared_ptr<State> state_;
};

// The wire form of a record, and back (for the channel and its tests).
std::string encodeRecord(const DownloadRecord& record);
bool decodeRecord(const std::vector<std::string>& fields, std::size_t from, DownloadRecord& record);

}  // namespace zumelo
