#pragma once
// The one program-wide state record.
//
// Shared by the window thread and the play and download resolutions; a
// search keeps its own state in its job (search_job.h). Flags are atomics.
// Texts sit behind one mutex and are only ever copied in and out, so no text
// is freed while another thread reads it. The record lives until the
// process ends (workers may outlive the window), which is why it is handed
// around by shared_ptr.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zumelo {

// The texts more than one thread or command reads, each with who writes it.
enum class Text {
  // The address last resolved by play or download; "" while one resolves.
  // Written by the play and download commands, shown by the download window.
  videoAddress,
  // The folder downloads are saved to (ends with "/" once a download is
  // confirmed). Written by the main and download windows.
  saveFolder,
  // The file name the last download resolution proposes, for the download
  // window it opens.
  downloadFileName,
};
inline constexpr int kTextCount = 3;

class AppState {
 public:
  // The size the last download resolution found (-1 unknown), for the
  // download window it opens. Window thread.
  std::atomic<std::int64_t> resolvedSize{-1};
  // True while a play or download command resolves an address (the
  // requests to the parsing service and the probe). A further play or
  // download is not taken meanwhile, so one resolution's address, name and
  // size stay its own. Window thread.
  std::atomic<bool> resolving{false};

  std::string text(Text field) const;
  void setText(Text field, std::string value);

  // Releases the texts, once; later calls do nothing.
  void releaseAppState();
  bool released() const { return released_.load(); }

 private:
  mutable std::mutex mutex_;
  std::string texts_[kTextCount];
  std::atomic<bool> released_{false};
};

}  // namespace zumelo
