#pragma once
// Fetches the pictures of hits for the result list, off the window thread:
// from the cache when it has them, otherwise from their sites (with the
// site's header lines, the user's cookies and the proxy), made small, and
// kept. The list says which pictures it wants now (the rows in sight);
// those it no longer wants are not fetched.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/thumbnails/thumbnail_cache.h"
#include "net/stop_check.h"

namespace zumelo {

struct ThumbnailWant {
  std::string address;  // the picture's
  std::string site;     // the id of the hit's site, whose lines it is asked with
};

struct ThumbnailOptions {
  std::string folder = thumbnailFolder();  // "" keeps nothing
  std::uint64_t capBytes = kThumbnailCacheCap;
  // The box a picture is made to fit in (twice what the list shows, for
  // screens of two pixels to a point).
  int maxWidth = 72;
  int maxHeight = 40;
  // What a picture of a site is asked with: the proxy, the cookies and the
  // site's lines (the loader adds its own stop).
  std::function<RequestScope(const std::string& site)> scope;
  int workers = 2;
};

class ThumbnailLoader {
 public:
  // Told on a loader thread, once for each picture wanted and finished:
  // its PNG, or "" when the hit has no picture that can be shown.
  using Done = std::function<void(const std::string& address, const std::string& png)>;

  ThumbnailLoader(ThumbnailOptions options, Done done);
  // Stops the fetches under way and joins the threads.
  ~ThumbnailLoader();
  ThumbnailLoader(const ThumbnailLoader&) = delete;
  ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

  // The pictures wanted now, the first first. Those wanted before and not
  // started are dropped. One under way is not started twice, and one that
  // could not be had is not asked for again until forgetFailures (one
  // that came is asked again from the cache).
  void want(std::vector<ThumbnailWant> wants);
  // Those that could not be had may be asked for again (a new search: the
  // network may be back).
  void forgetFailures();

 private:
  void work(std::stop_token stop);
  std::string load(const ThumbnailWant& want, const std::stop_token& stop);

  const ThumbnailOptions options_;
  const Done done_;
  ThumbnailCache cache_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<ThumbnailWant> pending_;  // under mutex_
  std::set<std::string> underWay_;     // under mutex_
  std::set<std::string> failed_;       // under mutex_
  std::vector<std::jthread> workers_;
};

}  // namespace zumelo
