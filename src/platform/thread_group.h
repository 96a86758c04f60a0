#pragma once
// Threads that belong to a job: started through the group, stopped through
// its stop source, and joined by whoever ends the job. Nothing the program
// starts runs detached, so an ending program knows every thread is gone.
//
// spawn() and requestStop() may be called from any thread, also from a
// thread of the group (a search's retry starts its next worker from its
// last one). stopAndJoin() must not be called from a thread of the group.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zumelo {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { stopAndJoin(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `work` on a thread of its own with the group's stop token. False
  // (and nothing runs) once the group is being joined. Threads that have
  // ended are joined here, so a long-lived group does not collect them.
  bool spawn(std::function<void(std::stop_token)> work);
  // Asks every thread of the group, present and future, to stop.
  void requestStop() { stop_.request_stop(); }
  std::stop_token token() const { return stop_.get_token(); }
  // Asks the group to stop and joins every thread, also those started by
  // its threads meanwhile. Later spawns run nothing.
  void stopAndJoin();
  // Threads of the group that have not ended yet.
  int running() const { return running_.load(); }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Entry> threads_;  // under mutex_
  bool closed_ = false;       // under mutex_
  std::stop_source stop_;
  std::atomic<int> running_{0};
};

// Makes the calling thread yield to the program's others (a nicer
// priority, as the system counts it): for work nobody waits on, which
// should not slow what someone does.
void runBehindOtherWork();

}  // namespace zumelo
