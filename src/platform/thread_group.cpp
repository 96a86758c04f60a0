/*
 * Runs each job thread through the group, so stopAndJoin can stop and join all of them. spawn
 * first takes out threads whose done flag is set and joins them outside the lock, then starts the
 * new one with the group's shared stop token. stopAndJoin requests the stop, closes the group, and
 * keeps swapping the list out and joining it until a pass finds it empty.
 */
#include "platform/thread_group.h"

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace zumelo {

bool ThreadGroup::spawn(std::function<void(std::stop_token)> work) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        ended.push_back(std::move(it->thread));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++running_;
    threads_.push_back({std::thread([this, done, token = stop_.get_token(), work = std::move(work)] {
                          work(token);
                          // running_ drops before done is set, so a thread reaped by spawn is
                          // already uncounted.
                          --running_;
                          done->store(true);
                        }),
                        done});
  }
  // Joined outside the lock: each has already left its work.
  for (std::thread& t : ended) t.join();
  return true;
}

void ThreadGroup::stopAndJoin() {
  stop_.request_stop();
  for (;;) {
    std::list<Entry> taken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      taken.swap(threads_);
    }
    if (taken.empty()) return;
    for (Entry& e : taken) {
      if (e.thread.joinable()) e.thread.join();
    }
  }
}

void runBehindOtherWork() {
  // Linux keeps a priority for each thread: the thread's own id names it.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace zumelo
