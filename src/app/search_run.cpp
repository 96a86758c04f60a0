/*
 * Runs a search without a window and finds a hit's addresses. runSearch builds a job whose
 * listener is a Collector, runs the first attempt on the calling thread and blocks until some
 * thread reports an ending. The collector keeps the hits and the first ending under one mutex.
 * playAddressOf and downloadTargetOf use the hit's source text to choose how its address is found.
 * They accept only a web address, with its spaces escaped.
 */
#include "app/search_run.h"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/search_job.h"
#include "net/address.h"
#include "sites/flvcd.h"
#include "sites/site_texts.h"

namespace zumelo {
namespace {

// Keeps what a search tells and wakes the waiter at its ending.
class Collector : public SearchEvents {
 public:
  int hitsArrived(std::span<const ResultRow> rows, const std::function<bool()>& admit) override {
    std::lock_guard lock(mutex_);
    // admit counts the rows in the job under the job's own lock. A replaced job gets 0, which
    // stops the worker's batching.
    if (!admit()) return 0;
    hits_.insert(hits_.end(), rows.begin(), rows.end());
    return static_cast<int>(rows.size());
  }
  void retrying() override {}
  void ended(const SearchEnd& end) override {
    {
      std::lock_guard lock(mutex_);
      // Only the first ending is kept, so the replaced ending caused by runSearch's own replace()
      // never overwrites a done or a failed.
      if (!end_) end_ = end;
    }
    over_.notify_all();
  }
  SearchOutcome wait() {
    std::unique_lock lock(mutex_);
    // The wait has no deadline and returns only once a worker or replace() has reported an ending.
    over_.wait(lock, [this] { return end_.has_value(); });
    return {*end_, hits_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable over_;
  std::vector<ResultRow> hits_;
  std::optional<SearchEnd> end_;
};

}  // namespace

SearchOutcome runSearch(Engine engine, const std::string& keyword, std::chrono::milliseconds lookInterval) {
  auto collector = std::make_shared<Collector>();
  const auto job = std::make_shared<SearchJob>(engine, keyword, collector, lookInterval);
  // This returns when the first attempt's worker does. A retry it started may still be running,
  // and the wait below covers it.
  job->runWorker();
  SearchOutcome outcome = collector->wait();
  // What is still under way for it (a fetch that timed out) gives up.
  job->replace();
  return outcome;
}

std::string playAddressOf(const ResultRow& hit) {
  // A yinyuetai hit's video address is the first one in the parsing service's answer for its page.
  if (hit.source == siteTexts().sourceYinyuetai) {
    const std::string video = flvcdFirstAddress(flvcdParsePage(hit.pageAddress));
    return isWebAddress(video) ? escapeSpaces(video) : std::string();
  }
  if (hit.source == siteTexts().sourceIqiyi || hit.source == siteTexts().sourcePps) {
    return isWebAddress(hit.pageAddress) ? escapeSpaces(hit.pageAddress) : std::string();
  }
  return "";
}

DownloadTarget downloadTargetOf(const ResultRow& hit) {
  const bool yinyuetai = hit.source == siteTexts().sourceYinyuetai;
  const bool iqiyi = hit.source == siteTexts().sourceIqiyi;
  // An unknown source gives an empty target, with neither an address nor a file name.
  if (!yinyuetai && !iqiyi && hit.source != siteTexts().sourcePps) return {};
  // Only an iqiyi hit follows resolveIqiyiChain; yinyuetai and PPS hits go through
  // resolveByParsePage. The proposed name is the title plus .mp4 for yinyuetai and .flv otherwise;
  // for example, a PPS hit titled A proposes A.flv.
  const std::string address = iqiyi ? resolveIqiyiChain(hit.pageAddress) : resolveByParsePage(hit.pageAddress);
  // Only a web address is downloaded; anything else counts as a failed resolution.
  return {isWebAddress(address) ? escapeSpaces(address) : std::string(), hit.title + (yinyuetai ? ".mp4" : ".flv")};
}

}  // namespace zumelo
