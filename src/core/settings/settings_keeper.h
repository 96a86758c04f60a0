#pragma once
// The session's settings: read from their file at the start (or taken as
// this run's, from the command line, and then never written), applied to
// every request from then on, and kept when changed. They reach the
// requests as values: the overall speed limit as the budget the transfers
// draw from, the proxy as each job's RequestScope; no setting lives in a
// process global.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/settings/settings.h"
#include "net/net_settings.h"

namespace zumelo {

class SettingsKeeper {
 public:
  // The settings kept at `path` ("" nowhere), or `given` (this run's);
  // a line of the file that was not used is said in `problem`. The
  // overall budget runs on `clock`.
  SettingsKeeper(std::string path, std::optional<Settings> given, SettingsProblem* problem,
                 std::shared_ptr<Clock> clock = steadyClock());

  Settings get() const;
  // Brings `settings` into range, applies them at once (running downloads
  // included) and keeps them unless they are this run's; what was applied.
  Settings set(const Settings& settings);
  const std::string& path() const { return path_; }
  // The budget every transfer draws from, with the overall limit.
  std::shared_ptr<Bandwidth> bandwidth() const { return bandwidth_; }

 private:
  void apply(const Settings& settings);

  const std::string path_;
  const bool thisRunOnly_;
  const std::shared_ptr<Bandwidth> bandwidth_;
  mutable std::mutex mutex_;
  Settings settings_;  // under mutex_
};

}  // namespace zumelo
