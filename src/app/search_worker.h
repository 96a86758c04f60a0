#pragma once
// The two site search workers and what they share: the first-page wait, the
// time-out handling with retries, and the endings.
//
// A worker runs for one search job and ends by returning. It reports only
// through the job's listener and counts only in the job. A worker whose job
// has been replaced by a newer search stops at its next step without
// reporting anything more.
#include <memory>

namespace zumelo {

class SearchJob;

// The worker bodies, run on the calling thread (SearchJob::start runs them
// on a thread of their own).
void yinyuetaiSearchWorker(const std::shared_ptr<SearchJob>& job);
void iqiyiSearchWorker(const std::shared_ptr<SearchJob>& job);

}  // namespace zumelo
