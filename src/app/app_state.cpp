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

void AppState::releaseAppState() {
  if (released_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  for (std::string& t : texts_) std::string().swap(t);
}

}  // namespace zumelo
