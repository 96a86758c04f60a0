#pragma once
// The one program-wide state record.
//
// Shared by the window thread, the search workers and their fetch threads.
// Counters are atomics. Texts sit behind one mutex and are only ever copied
// in and out, so no text is freed while another thread reads it. The record lives until the process ends (workers may outlive the
// window), which is why it is handed around by shared_ptr.
#include <atomic>
#include <chrono>
#include <condition_variable>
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
  // The keyword of the last search command, read by its workers.
  searchKeyword,
  // The first-page hand-over from a search's fetch threads to its worker:
  // written only through storeSearchPage, read through waitForSearchPage.
  searchPageHtml,
  // The file name the last download resolution proposes, for the download
  // window it opens.
  downloadFileName,
};
inline constexpr int kTextCount = 5;

class AppState {
 public:
  std::atomic<std::int32_t> rowsAdded{0};
  std::atomic<std::int32_t> rowsExpected{0};
  std::atomic<std::int32_t> retryCount{0};
  // The size the last download resolution found (-1 unknown), for the
  // download window it opens. Window thread.
  std::atomic<std::int64_t> resolvedSize{-1};
  // True while a play or download command resolves an address (the
  // requests to the parsing service and the probe). A further play or
  // download is not taken meanwhile, so one resolution's address, name and
  // size stay its own. Window thread.
  std::atomic<bool> resolving{false};
  // Raised by every search command (through newSearch); a worker of an
  // older search stops at its next step instead of writing into the new
  // search's list, and its requests are abandoned.
  std::atomic<std::uint64_t> searchGeneration{0};

  std::string text(Text field) const;
  void setText(Text field, std::string value);

  // Starts a new search: raises searchGeneration, sets the row counters and
  // the retry count to 0 in the same step, and wakes every worker that
  // waits for a page of an older one. Returns the new generation.
  std::uint64_t newSearch();

  // Adds `n` rows to rowsAdded if search `generation` is still the current
  // one, in one step with that decision, so that no count of an older
  // search reaches a newer one. True when counted. Any thread.
  bool countRows(std::uint64_t generation, std::int32_t n);

  // The first-page hand-over. A page is stored in searchPageHtml with the
  // search it was fetched for; a page of a search that is no longer current
  // is dropped. Any thread.
  void storeSearchPage(std::uint64_t generation, std::string page);
  // Waits until searchPageHtml holds a page of search `generation` and
  // returns a copy of it; "" when the deadline passes or a newer search
  // starts first. Woken at once.
  std::string waitForSearchPage(std::uint64_t generation, std::chrono::steady_clock::time_point deadline);
  // Sleeps until the deadline, or less when a newer search starts.
  void pauseUnlessReplaced(std::uint64_t generation, std::chrono::steady_clock::time_point deadline);

  // Releases the texts, once; later calls do nothing.
  void releaseAppState();
  bool released() const { return released_.load(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable pageArrived_;
  std::uint64_t pageGeneration_ = 0;  // the search searchPageHtml was fetched for
  std::string texts_[kTextCount];
  std::atomic<bool> released_{false};
};

}  // namespace zumelo
