/*
 * Every session callback stores its event under one mutex, in a per-job or per-download map or in
 * an ordered list, and then wakes all waiters. Tests block in waitFor or in the helpers built on
 * it, whose predicates read the stores directly because the condition variable already holds the
 * lock. The plain accessors take the lock through read and return copies, so a test never sees a
 * store while an event thread changes it. Nothing is ever removed except a download's current
 * state, so collected events stay available for the whole test.
 */
#pragma once
// A session listener that keeps every event, for tests to assert on and to
// wait for (each event wakes the waiters; no polling of the program).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/session/session.h"

namespace zumelo::test {

class RecordingListener : public SessionListener {
  // Helpers first: the accessors below deduce their types from them.
  template <class F>
  void change(F f) {
    {
      // The lock is released before notify_all, so woken waiters need not block at once on a mutex
      // that is still held.
      std::lock_guard lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  template <class F>
  auto read(F f) const {
    std::lock_guard lock(mutex_);
    return f();
  }
  template <class M, class K>
  static typename M::mapped_type at(const M& map, const K& key) {
    const auto it = map.find(key);
    return it == map.end() ? typename M::mapped_type{} : it->second;
  }


 public:
  void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) override {
    change([&] {
      auto& kept = hits_[search];
      // The position is clamped to the rows kept so far: with 2 rows kept and at = 5, the hits are
      // appended at index 2.
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(at, kept.size())), hits.begin(), hits.end());
    });
  }
  void searchRetrying(JobId search) override {
    change([&] { ++retries_[search]; });
  }
  void searchEnded(JobId search, const SearchEnd& end) override {
    change([&] { ends_[search].push_back(end); });
  }
  void resolutionStarted(JobId id, ResolutionKind) override {
    change([&] { started_.push_back(id); });
  }
  void resolutionProgress(JobId id, int current, int count) override {
    change([&] { progress_[id].push_back(std::to_string(current) + "/" + std::to_string(count)); });
  }
  void resolutionEnded(const Resolution& r) override {
    // emplace keeps the first resolution for an id; a later one with the same id is ignored.
    change([&] { resolutions_.emplace(r.id, r); });
  }
  void handOffEnded(JobId id, bool handedOver) override {
    change([&] { handOffs_[id] = handedOver; });
  }
  void downloadChanged(const DownloadRecord& r) override {
    change([&] {
      // downloads_ holds only the latest state of each download, while changes_ keeps every state
      // in arrival order.
      downloads_[r.id] = r;
      changes_.push_back(r);
    });
  }
  void downloadRemoved(std::int64_t id) override {
    // Only the current state goes; the download's past states stay in changes_.
    change([&] { downloads_.erase(id); });
  }
  void historyProblem(const HistoryProblem& problem) override {
    change([&] { problems_.push_back(problem); });
  }

  // Waits until `ready` holds (asked under the listener's lock, after each
  // event; it must not call the accessors below, which take that lock);
  // false when the deadline passed first.
  bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so an event that already came returns true at once.
    return changed_.wait_for(lock, deadline, ready);
  }
  // Waits until download `id` is in `phase`.
  bool downloadReaches(std::int64_t id, JobPhase phase, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return waitFor(
        [&] {
          const auto it = downloads_.find(id);
          return it != downloads_.end() && it->second.phase == phase;
        },
        deadline);
  }
  bool searchEnded(JobId search, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    // True once at least one end has come for the search; ends() returns all of them.
    return waitFor([&] { return ends_.count(search) > 0; }, deadline);
  }
  // The resolution's ending, once it has come (within the deadline).
  std::optional<Resolution> resolution(JobId id, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    if (!waitFor([&] { return resolutions_.count(id) > 0; }, deadline)) return std::nullopt;
    // The lock is dropped between the wait and this read, but nothing erases from resolutions_, so
    // at() finds the id.
    std::lock_guard lock(mutex_);
    return resolutions_.at(id);
  }

  std::vector<ResultRow> hits(JobId search) const { return read([&] { return at(hits_, search); }); }
  std::vector<SearchEnd> ends(JobId search) const { return read([&] { return at(ends_, search); }); }
  int retries(JobId search) const { return read([&] { return at(retries_, search); }); }
  std::vector<std::string> progress(JobId id) const { return read([&] { return at(progress_, id); }); }
  std::vector<JobId> started() const { return read([&] { return started_; }); }
  std::optional<DownloadRecord> download(std::int64_t id) const {
    return read([&]() -> std::optional<DownloadRecord> {
      const auto it = downloads_.find(id);
      // nullopt means never reported or since removed, as distinct from any recorded phase.
      return it == downloads_.end() ? std::nullopt : std::optional(it->second);
    });
  }
  std::vector<DownloadRecord> changes() const { return read([&] { return changes_; }); }
  std::vector<HistoryProblem> problems() const { return read([&] { return problems_; }); }
  std::optional<bool> handOff(JobId id) const {
    return read([&]() -> std::optional<bool> {
      const auto it = handOffs_.find(id);
      // nullopt tells a hand-off that never ended apart from one that ended with false.
      return it == handOffs_.end() ? std::nullopt : std::optional(it->second);
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<JobId, std::vector<ResultRow>> hits_;
  std::map<JobId, int> retries_;
  std::map<JobId, std::vector<SearchEnd>> ends_;
  std::map<JobId, std::vector<std::string>> progress_;
  std::vector<JobId> started_;
  std::map<JobId, Resolution> resolutions_;
  std::map<JobId, bool> handOffs_;
  std::map<std::int64_t, DownloadRecord> downloads_;
  std::vector<DownloadRecord> changes_;
  std::vector<HistoryProblem> problems_;
};

}  // namespace zumelo::test
