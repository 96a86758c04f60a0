/*
 * Runs worker threads that take wanted pictures off a shared queue, load each from the cache or
 * its site, and report it through the done callback. want replaces the queue under the mutex and
 * wakes the workers. The sets of addresses under way and failed keep a picture from being fetched
 * twice, or again before forgetFailures.
 */
#include "core/thumbnails/thumbnail_loader.h"

#include "media/file_tags.h"
#include "net/http.h"
#include "platform/thread_group.h"

namespace zumelo {

ThumbnailLoader::ThumbnailLoader(ThumbnailOptions options, Done done)
    : options_(std::move(options)), done_(std::move(done)), cache_(options_.folder, options_.capBytes) {
  // At least one worker even when workers is zero or less; workers_ is declared last, so every
  // other member exists before a thread starts.
  for (int i = 0; i < std::max(1, options_.workers); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

ThumbnailLoader::~ThumbnailLoader() {
  // All stops are requested before any join, so the workers wind down together rather than one by
  // one.
  for (std::jthread& w : workers_) w.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

void ThumbnailLoader::want(std::vector<ThumbnailWant> wants) {
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    std::set<std::string> seen;
    for (ThumbnailWant& w : wants) {
      if (w.address.empty() || underWay_.count(w.address) || failed_.count(w.address) || !seen.insert(w.address).second)
        continue;
      pending_.push_back(std::move(w));
    }
  }
  wake_.notify_all();
}

void ThumbnailLoader::forgetFailures() {
  std::lock_guard lock(mutex_);
  failed_.clear();
}

void ThumbnailLoader::work(std::stop_token stop) {
  // Rows arriving and scrolling come first; the pictures fill in behind.
  runBehindOtherWork();
  for (;;) {
    ThumbnailWant next;
    {
      std::unique_lock lock(mutex_);
      // The wait returns false once stop is requested, ending the thread.
      if (!wake_.wait(lock, stop, [this] { return !pending_.empty(); })) return;
      next = std::move(pending_.front());
      pending_.pop_front();
      if (!underWay_.insert(next.address).second) continue;
    }
    const std::string png = load(next, stop);
    if (stop.stop_requested()) return;
    {
      std::lock_guard lock(mutex_);
      underWay_.erase(next.address);
      // An empty result counts as failed, so want skips it until forgetFailures.
      if (png.empty()) failed_.insert(next.address);
    }
    done_(next.address, png);
  }
}

std::string ThumbnailLoader::load(const ThumbnailWant& want, const std::stop_token& stop) {
  if (std::optional<std::string> kept = cache_.read(want.address)) return std::move(*kept);
  RequestScope scope = options_.scope ? options_.scope(want.site) : RequestScope();
  scope.stop = [stop] { return stop.stop_requested(); };
  const FetchedBytes picture = fetchBytes(want.address, scope, kMaxPictureBytes);
  if (!picture.whole || picture.tooLarge || stop.stop_requested()) return "";
  ThumbnailResult small = makeThumbnail(picture.body, options_.maxWidth, options_.maxHeight);
  // Only a thumbnail that was made is cached; otherwise "" is returned and counted as failed.
  if (!small.png.empty()) cache_.write(want.address, small.png);
  return std::move(small.png);
}

}  // namespace zumelo
