#pragma once
// The command line's session: the user's settings with this run's options
// over them (not written back), and listeners that wake the waiting main
// thread when what it waits for has happened.
#include <signal.h>

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/session/session.h"

namespace zumelo::cli {

// This run's options; unset ones keep the user's settings. The speed limit
// is the command's downloads' own, beside the settings' overall one.
struct RunOptions {
  std::optional<std::string> proxy;
  std::optional<std::string> cookies;  // a cookie file's whole path
  std::optional<std::int64_t> limitRate;
  std::optional<int> jobs;
  // Where an address serves a stream of several qualities: "" (the best),
  // "best", "worst" or a height.
  std::string quality;
  // What --audio saves: "copy", "m4a", "mp3"; "" for the settings'.
  std::string audioFormat;
};

// A session for the command line: the user's download list and settings,
// with `run` over them; `listeners` as the session takes them.
SessionOptions cliSessionOptions(const RunOptions& run);

// SIGINT and SIGTERM (the user's stop) and SIGUSR1 (something the main
// thread waits for has happened): a command that downloads blocks them
// before any thread starts, so every thread inherits the block, and its
// main thread alone takes them, through sigwait.
sigset_t waitedSignals();
void blockWaitedSignals();
// Waits for one of them; true for SIGUSR1, false for the user's stop.
bool waitForWake();
// Wakes the main thread's waitForWake (any thread).
void wakeMainThread();

// Says on standard error why the list's socket was not used.
class ChannelWarning : public SessionListener {
 public:
  void listChannelRefused(const SocketRefusal& refusal) override;
};

// Waits for a search's ending and keeps its hits; and for a resolution's.
class Waiter : public SessionListener {
 public:
  // `interruptible`: the main thread waits through waitForWake, so that
  // the user's stop ends the wait (the waited signals are blocked).
  explicit Waiter(bool interruptible = false) : interruptible_(interruptible) {}
  void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) override;
  void searchEnded(JobId search, const SearchEnd& end) override;
  void resolutionEnded(const Resolution& resolution) override;

  // The search's ending and hits (in the site's order), once it has ended;
  // nothing when the user stopped the wait.
  std::optional<SearchEnd> waitForSearch(JobId search, std::vector<ResultRow>& hits);
  std::optional<Resolution> waitForResolution(JobId id);

 private:
  // Waits until `ready` holds (asked under the lock); false when the user
  // stopped the wait.
  bool waitUntil(const std::function<bool()>& ready);
  void woken();

  const bool interruptible_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<JobId, std::vector<ResultRow>> hits_;
  std::map<JobId, SearchEnd> ends_;
  std::map<JobId, Resolution> resolutions_;
};

}  // namespace zumelo::cli
