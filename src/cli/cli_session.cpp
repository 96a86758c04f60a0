/*
 * Builds the command-line session's options and lets the main thread wait for work done elsewhere.
 * SIGINT, SIGTERM and SIGUSR1 are blocked and taken with sigwait: SIGUSR1 means something changed,
 * and the other two mean the user stopped. Waiter keeps search hits, search ends and resolutions
 * under one mutex. Listener calls store their result and then wake the waiting thread, through the
 * condition variable or, when interruptible, with SIGUSR1.
 */
#include "cli/cli_session.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "core/downloads/download_queue.h"
#include "cli/cli_texts.h"

namespace zumelo::cli {

SessionOptions cliSessionOptions(const RunOptions& run) {
  SessionOptions options;
  options.downloads = userQueueOptions();
  options.downloads.progressEvery = std::chrono::milliseconds(250);
  // A command runs its own downloads: what another run left waits for the
  // window or for `resume`.
  options.downloads.runLeft = false;
  // One list for every front end: through its owner where one runs.
  options.listChannel = listChannelPath(options.downloads.databasePath);
  options.settingsPath = settingsPath();
  SettingsProblem problem;
  Settings settings = readSettings(options.settingsPath, &problem);
  // A settings problem is said and the command goes on with what was read; options given on the
  // command line then override it.
  if (problem) say(settingsProblemLine(problem));
  if (run.proxy) settings.proxy = *run.proxy;
  if (run.cookies) settings.cookieFile = *run.cookies;
  if (run.jobs) settings.jobs = *run.jobs;
  options.settings = settings;
  return options;
}

sigset_t waitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  return set;
}

void blockWaitedSignals() {
  const sigset_t set = waitedSignals();
  // Must come before the session's threads start: they inherit this mask, so each waited signal
  // stays pending for sigwait instead of taking its default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool waitForWake() {
  const sigset_t set = waitedSignals();
  for (;;) {
    int signal = 0;
    // SIGUSR1 is a wake (true); SIGINT or SIGTERM is the user's stop (false). A failed sigwait is
    // tried again.
    if (sigwait(&set, &signal) == 0) return signal == SIGUSR1;
  }
}

// With the signal blocked, it stays pending until a sigwait takes it.
void wakeMainThread() { ::kill(::getpid(), SIGUSR1); }

void ChannelWarning::listChannelRefused(const SocketRefusal& refusal) {
  say(channelRefusedLine(refusal));
}

void Waiter::woken() {
  changed_.notify_all();
  if (interruptible_) wakeMainThread();
}

void Waiter::hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) {
  std::lock_guard lock(mutex_);
  auto& kept = hits_[search];
  // A position past the end is clamped: at 10 with 3 hits kept, the new ones go after the third.
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(std::min(at, kept.size())), hits.begin(), hits.end());
}

void Waiter::searchEnded(JobId search, const SearchEnd& end) {
  {
    std::lock_guard lock(mutex_);
    ends_.emplace(search, end);
  }
  woken();
}

void Waiter::resolutionEnded(const Resolution& resolution) {
  {
    std::lock_guard lock(mutex_);
    resolutions_.emplace(resolution.id, resolution);
  }
  woken();
}

bool Waiter::waitUntil(const std::function<bool()>& ready) {
  if (!interruptible_) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, ready);
    return true;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock before each sigwait; a wake sent in between stays pending, so it is
      // not lost.
      if (ready()) return true;
    }
    if (!waitForWake()) return false;
  }
}

std::optional<SearchEnd> Waiter::waitForSearch(JobId search, std::vector<ResultRow>& hits) {
  if (!waitUntil([&] { return ends_.count(search) > 0; })) return std::nullopt;
  std::lock_guard lock(mutex_);
  hits = hits_[search];
  return ends_[search];
}

std::optional<Resolution> Waiter::waitForResolution(JobId id) {
  if (!waitUntil([&] { return resolutions_.count(id) > 0; })) return std::nullopt;
  std::lock_guard lock(mutex_);
  return resolutions_[id];
}

}  // namespace zumelo::cli
