#pragma once
// The pictures of hits as the result list shows them, kept on disk so that
// a hit seen again is not fetched again: one PNG per picture address, named
// by a hash of it, in the user's cache. The folder is kept within a size
// cap: past it, the pictures least recently used go first.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zumelo {

// What the cache may hold: about 6 000 of the list's small pictures.
inline constexpr std::uint64_t kThumbnailCacheCap = std::uint64_t{32} << 20;

// $XDG_CACHE_HOME/zumelo/thumbnails/
std::string thumbnailFolder();

class ThumbnailCache {
 public:
  // `folder` ("" for none: nothing is kept) is made when first written.
  ThumbnailCache(std::string folder, std::uint64_t capBytes);

  // The picture kept for `address`; reading it counts as a use.
  std::optional<std::string> read(const std::string& address);
  // Keeps `png` for `address` (written whole beside it, then renamed, so a
  // reader never sees part of one), and makes room within the cap.
  void write(const std::string& address, const std::string& png);

  // The file of `address`'s picture.
  std::string pathOf(const std::string& address) const;

 private:
  // Counts what the folder holds, and removes the least recently used
  // pictures until it holds three quarters of the cap, and what a killed
  // program left half written; under mutex_.
  void trim();

  const std::string folder_;
  const std::uint64_t cap_;
  std::mutex mutex_;
  bool usable_ = false;                  // under mutex_: the folder is the user's own
  bool checked_ = false;                 // under mutex_
  std::optional<std::uint64_t> total_;  // under mutex_: the bytes kept, once counted
};

}  // namespace zumelo
