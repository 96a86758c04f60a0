/*
 * Holds the settings behind a mutex and passes the speed limit to the shared bandwidth budget when
 * they are first taken and on each change. Changes go to the file unless the settings were given
 * for this run.
 */
#include "core/settings/settings_keeper.h"

#include <algorithm>

namespace zumelo {

SettingsKeeper::SettingsKeeper(std::string path, std::optional<Settings> given, SettingsProblem* problem,
                               std::shared_ptr<Clock> clock)
    : path_(std::move(path)), thisRunOnly_(given.has_value()), bandwidth_(std::make_shared<Bandwidth>(std::move(clock))) {
  // Given settings skip the file, so `problem` is left as the caller had it.
  settings_ = given ? *given : readSettings(path_, problem);
  apply(settings_);
}

Settings SettingsKeeper::get() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

Settings SettingsKeeper::set(const Settings& s) {
  Settings applied = s;
  applied.jobs = std::clamp(applied.jobs, kMinJobs, kMaxJobs);
  applied.limitRate = std::clamp<std::int64_t>(applied.limitRate, 0, kMaxLimitRate);
  {
    std::lock_guard lock(mutex_);
    settings_ = applied;
  }
  apply(applied);
  // The write's result is ignored: the applied settings stand even when they cannot be kept.
  if (!thisRunOnly_) writeSettings(path_, applied);
  return applied;
}

void SettingsKeeper::apply(const Settings& s) {
  // (The proxy is read by each job as it starts: see the session.)
  bandwidth_->setLimit(s.limitRate);
}

}  // namespace zumelo
