#include "app/app_state.h"

namespace zumelo {

std::string AppState::text(Text field) const {
  std::lock_guard lock(mutex_);
  return texts_[static_cast<int>(field)];
}

void AppState::setText(Text field, std::string value) {
  {
    std::lock_guard lock(mutex_);
    texts_[static_cast<int>(field)].swap(value);
  }
  // `value` now holds the old text and is freed here, outside the lock.
}

std::uint64_t AppState::newSearch() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = ++searchGeneration;
    rowsAdded = 0;
    rowsExpected = 0;
    retryCount = 0;
  }
  pageArrived_.notify_all();
  return generation;
}

bool AppState::countRows(std::uint64_t generation, std::int32_t n) {
  std::lock_guard lock(mutex_);
  if (generation != searchGeneration.load()) return false;
  rowsAdded += n;
  return true;
}

void AppState::storeSearchPage(std::uint64_t generation, std::string page) {
  {
    std::lock_guard lock(mutex_);
    if (generation != searchGeneration.load()) return;  // `page` is freed on return, outside the lock
    texts_[static_cast<int>(Text::searchPageHtml)].swap(page);
    pageGeneration_ = generation;
  }
  pageArrived_.notify_all();
}

std::string AppState::waitForSearchPage(std::uint64_t generation, std::chrono::steady_clock::time_point deadline) {
  const std::string& page = texts_[static_cast<int>(Text::searchPageHtml)];
  std::unique_lock lock(mutex_);
  const auto arrived = [&] { return pageGeneration_ == generation && !page.empty(); };
  pageArrived_.wait_until(lock, deadline, [&] { return searchGeneration.load() != generation || arrived(); });
  return searchGeneration.load() == generation && arrived() ? page : std::string();
}

void AppState::pauseUnlessReplaced(std::uint64_t generation, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  pageArrived_.wait_until(lock, deadline, [&] { return searchGeneration.load() != generation; });
}

void AppState::releaseAppState() {
  if (released_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  for (std::string& t : texts_) std::string().swap(t);
}

}  // namespace zumelo
