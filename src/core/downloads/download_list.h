#pragma once
// The download list as every front end asks of it, through the session:
// adds with their naming rules, the actions, the gets and the history's
// pages. One interface, two implementations: this process's list (its
// queue and its history, local_list.h), or the owner's list in another
// process reached over the local channel (RemoteList, list_channel.h).
// Actions return at once; what comes of them is told to the list's
// DownloadListener.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/downloads/download_request.h"
#include "core/history/download_record.h"
#include "core/history/history_problem.h"
#include "platform/local_socket.h"

namespace zumelo {

class DownloadList {
 public:
  virtual ~DownloadList() = default;

  // ---- Adds ----
  // Adds a download from the record's address, folder, name, replace,
  // openAfter, shownTotal and the hit it came from, as it is (the caller
  // decided its name); returns its id (0 when it could not be added).
  virtual std::int64_t add(DownloadRecord fresh) = 0;
  // Adds a download by the naming rule and the rule on earlier downloads,
  // in one step that no other add comes between (see Session::add).
  virtual AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier) = 0;

  // ---- Actions ----
  virtual void pause(std::int64_t id) = 0;
  virtual void resume(std::int64_t id) = 0;
  virtual void cancel(std::int64_t id) = 0;
  virtual void restart(std::int64_t id) = 0;
  virtual void remove(std::int64_t id, bool withFile = false) = 0;
  virtual void setMaxRunning(int count) = 0;

  // ---- Gets ----
  // What the list holds: every download not settled, and those acted on
  // or ended in this run. The rest of the history (finished and cancelled
  // downloads of earlier runs) stays in the database, read a page at a time
  // (historyPage); an action on one of them brings it in.
  virtual std::vector<DownloadRecord> snapshot() const = 0;
  virtual bool keepsHistory() const = 0;
  virtual std::string tempPath(std::int64_t id) const = 0;
  // The download `id`: the list's, else the history's; none where neither has it.
  virtual std::optional<DownloadRecord> download(std::int64_t id) const = 0;
  // The newest download, not cancelled, of the hit's page (or, for an
  // address given as it is, of the address) into `folder`: the list's,
  // else the history's; of the audio alone or of the video, as `audio` says.
  virtual std::optional<DownloadRecord> latestOf(const std::string& page, const std::string& address,
                                                 const std::string& folder, bool audio) const = 0;
  // The files the finished downloads of these hits went to (see
  // DownloadStore::savedFiles), the list's own included: key and path.
  virtual std::vector<std::pair<std::string, std::string>> savedFiles(const std::vector<std::string>& keys) const = 0;

  // ---- The history, a page at a time ----
  // The history's settled (finished or cancelled) downloads with ids up to
  // `upTo`, leaving out `without` (those the list holds): how many, and
  // `limit` of them from `offset`, oldest first.
  virtual std::int64_t historyEnd() const = 0;  // the highest id in the history (0 none)
  virtual std::int64_t historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const = 0;
  virtual std::vector<DownloadRecord> historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                  std::int64_t offset, std::int64_t limit) const = 0;
  // Up to `limit` downloads with ids above `after`, the list's and the
  // history's, into `rows`, addresses as they may be shown (a password
  // masked); false when the history cannot be read (`problem`; `rows` has
  // what was read before).
  virtual bool downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                              HistoryProblem* problem) const = 0;
  // The highest id the list or its history has given (0 none).
  virtual std::int64_t lastId() const = 0;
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
