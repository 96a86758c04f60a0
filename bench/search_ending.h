#pragma once
// A session listener that wakes a benchmark the moment a search ends, and
// counts the hits it listed; each page of hits can also be handed to
// `onPage` as it arrives (as the window asks for a page's marks), whose
// counts are summed.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>

#include "core/session/session.h"

namespace zumelo::bench {

class SearchEnding : public SessionListener {
 public:
  using PageCount = std::function<std::size_t(std::span<const ResultRow> hits)>;
  explicit SearchEnding(PageCount onPage = {}) : onPage_(std::move(onPage)) {}

  void hitsAdded(JobId, std::size_t, std::span<const ResultRow> hits) override {
    const std::size_t counted = onPage_ ? onPage_(hits) : 0;
    std::lock_guard lock(m_);
    hits_ += hits.size();
    counted_ += counted;
  }
  void searchEnded(JobId, const SearchEnd&) override {
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(m_);
    done_ = false;
    hits_ = counted_ = 0;
  }
  // The hits listed, and what onPage counted, once the search has ended.
  std::pair<std::size_t, std::size_t> wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return done_; });
    return {hits_, counted_};
  }

 private:
  const PageCount onPage_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::size_t hits_ = 0, counted_ = 0;
};

}  // namespace zumelo::bench
