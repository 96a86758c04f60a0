#pragma once
// The download list as the session drives it: the queue of this process
// (the list's owner), or the owner's queue in another process reached over
// the local channel (list_channel.h). Calls return at once; what comes of
// them is told to the list's DownloadListener.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/history/download_record.h"
#include "core/history/history_problem.h"
#include "platform/local_socket.h"

namespace zumelo {

class DownloadList {
 public:
  virtual ~DownloadList() = default;
  // Adds a download from the record's address, folder, name, replace,
  // openAfter, shownTotal and the hit it came from; returns its id (0 when
  // it could not be added).
  virtual std::int64_t add(DownloadRecord fresh) = 0;
  virtual void pause(std::int64_t id) = 0;
  virtual void resume(std::int64_t id) = 0;
  virtual void cancel(std::int64_t id) = 0;
  virtual void restart(std::int64_t id) = 0;
  virtual void remove(std::int64_t id, bool withFile = false) = 0;
  virtual void setMaxRunning(int count) = 0;
  // What the list holds: every download not settled, and those acted on
  // or ended in this run. The rest of the history (finished and cancelled
  // downloads of earlier runs) stays in the database, read a page at a time
  // (Session::historyPage); an action on one of them brings it in.
  virtual std::vector<DownloadRecord> snapshot() const = 0;
  virtual bool keepsHistory() const = 0;
  virtual std::string tempPath(std::int64_t id) const = 0;
};

// What a session's list tells its front ends (see SessionListener).
class ListListener {
 public:
  virtual ~ListListener() = default;
  virtual void downloadChanged(const DownloadRecord& record) { (void)record; }
  virtual void downloadRemoved(std::int64_t id) { (void)id; }
  virtual void historyProblem(const HistoryProblem& problem) { (void)problem; }
  // The list's socket cannot be trusted (another user can put one there,
  // or serves it): nothing was sent to it, and this process keeps its
  // downloads itself. Told once a session.
  virtual void listChannelRefused(const SocketRefusal& refusal) { (void)refusal; }
};

using TellListListeners = std::function<void(const std::function<void(ListListener&)>&)>;

}  // namespace zumelo
