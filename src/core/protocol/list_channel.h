#pragma once
// The local channel through which every front end of one user shares one
// download list and one session: the process that holds the list (its
// owner: the window, or a command line when no window runs) serves its
// session's API on a Unix socket; any other process connects and drives
// it as a client, and hears its events. The protocol is JSON-RPC 2.0, one
// object a line (protocol.h; docs/protocol.md).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/downloads/download_list.h"
#include "core/protocol/channel_path.h"
#include "core/history/download_store.h"
#include "core/protocol/protocol.h"
#include "platform/local_socket.h"

namespace zumelo {

class DownloadListener;

// One connection to the owner, as the owner's service knows it.
using ClientId = std::int64_t;

// What the owner serves: its session's methods. The server itself answers
// hello and the subscription; every other request comes here.
class ListService {
 public:
  virtual ~ListService() = default;
  // The result of `method`, or an error in `error` (code set) with nothing
  // changed. Called on the client's reader thread.
  virtual protocol::Json call(ClientId client, Language language, const std::string& method,
                              const protocol::Json& params, protocol::Error& error) = 0;
  // Every download the list holds now, for a new subscriber.
  virtual protocol::Json downloads() = 0;
  virtual bool keepsHistory() = 0;
  // The client is gone: what it started may stop.
  virtual void clientGone(ClientId client) { (void)client; }
};

// The owner's side: serves `service` to every client that connects.
class ListServer {
 public:
  // Listens at `path`; null when it cannot.
  static std::unique_ptr<ListServer> start(const std::string& path, ListService& service);
  // Closes every connection and joins its threads; the socket goes.
  ~ListServer();
  ListServer(const ListServer&) = delete;
  ListServer& operator=(const ListServer&) = delete;

  // The list's events, for every subscribed client (any thread; never
  // waits on one).
  void changed(const DownloadRecord& record);
  void removed(std::int64_t id);
  void problem(const HistoryProblem& problem);
  // A notification for one client (its search's hits, its resolution).
  void notify(ClientId client, const std::string& method, const protocol::Json& params);

  // The methods a connection answers itself: the greeting, and the
  // subscription to the list's events. Every other is the service's.
  static constexpr std::string_view kHello = "hello";
  static constexpr std::string_view kSubscribe = "downloads.subscribe";

  struct Connection;

 private:
  ListServer(std::string path, int fd, ListService& service);
  void accept();
  void serve(const std::shared_ptr<Connection>& connection);
  void answer(Connection& connection, const std::string& line);
  void broadcast(const std::string& line);

  std::string path_;
  int fd_;
  ListService& service_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Connection>> connections_;  // under mutex_
  ClientId nextClient_ = 1;                               // under mutex_
  std::thread acceptor_;
};

// Why a call to the owner failed: its error (code and message), or no
// answer at all (code 0: the owner is gone).
struct CallFailure {
  int code = 0;
  std::string message;
};

// A client's side: the owner's list and session, driven from here. The
// owner sends every download at once and then every change; they are kept
// here (so a snapshot asks nothing of the owner) and reach `listener`
// (from the client's reader thread). `lost` is called once if the owner
// goes away (it ended, or was killed), never after destruction.
class RemoteList final : public DownloadList {
 public:
  // Without `watch` nothing of the list is sent (for a question alone).
  // Null when nobody serves the list there, or when the socket cannot be
  // trusted: then `refused` says why (see connectLocal), or when the owner
  // speaks another version of the protocol: then `failure` says so.
  static std::unique_ptr<RemoteList> connect(const std::string& path, DownloadListener* listener,
                                             std::function<void()> lost, bool watch = true,
                                             SocketRefusal* refused = nullptr, CallFailure* failure = nullptr);
  ~RemoteList() override;

  // Calls `method` of the owner and returns its result; none on an error
  // (said in `failure`) or without an answer.
  std::optional<protocol::Json> call(const std::string& method, const protocol::Json& params,
                                     CallFailure* failure = nullptr) const;
  // Notifications other than the list's (a search's hits, a resolution's
  // end) reach `handler` (reader thread).
  void onNotification(std::function<void(const std::string& method, const protocol::Json& params)> handler);

  // Asks the owner to bring its window to the front; false when it has
  // none (a command line owns the list) or did not answer.
  bool raiseWindow();

  // The history the owner keeps, named where it cannot be asked (the
  // problem downloadsAfter says). Before the list is shared.
  void setHistoryPath(std::string path) { historyPath_ = std::move(path); }

  std::int64_t add(DownloadRecord fresh) override;
  // A download the owner adds by the naming rule and the rule on earlier
  // downloads, among every client's downloads.
  AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier) override;
  void pause(std::int64_t id) override;
  void resume(std::int64_t id) override;
  void cancel(std::int64_t id) override;
  void restart(std::int64_t id) override;
  void remove(std::int64_t id, bool withFile = false) override;
  void setMaxRunning(int count) override;
  std::vector<DownloadRecord> snapshot() const override;
  bool keepsHistory() const override;
  std::string tempPath(std::int64_t id) const override;
  std::optional<DownloadRecord> download(std::int64_t id) const override;
  std::optional<DownloadRecord> latestOf(const std::string& page, const std::string& address,
                                         const std::string& folder, bool audio) const override;
  std::vector<std::pair<std::string, std::string>> savedFiles(const std::vector<std::string>& keys) const override;
  std::int64_t historyEnd() const override;
  std::int64_t historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const override;
  std::vector<DownloadRecord> historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                          std::int64_t offset, std::int64_t limit) const override;
  bool downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                      HistoryProblem* problem) const override;
  std::int64_t lastId() const override;

  // The owner's words for its errors are in this process's language.
  struct State;

 private:
  explicit RemoteList(std::shared_ptr<State> state);
  // A page of the history as the owner answers it (none: nothing).
  std::optional<protocol::Json> historyAnswer(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                              std::int64_t offset, std::int64_t limit) const;

  std::shared_ptr<State> state_;
  std::string historyPath_;
};

}  // namespace zumelo
