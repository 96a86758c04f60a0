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
  if (field == Text::searchPageHtml) pageArrived_.notify_all();
  // `value` now holds the old text and is freed here, outside the lock.
}

bool AppState::waitForSearchPage(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return pageArrived_.wait_until(lock, deadline,
                                 [this] { return !texts_[static_cast<int>(Text::searchPageHtml)].empty(); });
}

void AppState::releaseAppState() {
  if (released_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  for (std::string& t : texts_) std::string().swap(t);
}

std::uint64_t nextThreadSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

}  // namespace zumelo
