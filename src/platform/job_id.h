#pragma once
// Ids of a process's jobs (searches, resolutions).
#include <atomic>
#include <cstdint>

namespace zumelo {

using JobId = std::int64_t;

// A new job id: unique in the process, also across sessions, so a listener
// that outlives one session never mistakes a job of the next for it.
inline JobId newJobId() {
  static std::atomic<JobId> next{1};
  return next++;
}

}  // namespace zumelo
