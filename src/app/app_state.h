#pragma once
// The one program-wide state record.
//
// Shared by the window thread, the search workers, their fetch threads and
// the download worker. Counters are atomics. Texts sit behind one mutex and
// are only ever copied in and out, so no text is freed while another thread
// reads it. The record lives until the process ends (workers may outlive the
// window), which is why it is handed around by shared_ptr.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace zumelo {

// The eight texts the state owns.
enum class Text {
  videoAddress,
  saveFolder,
  searchKeyword,
  searchPageHtml,
  pageCountText,
  iqiyiDetailText,
  downloadFileName,
  downloadSizeText,
};
inline constexpr int kTextCount = 8;

// One row of the result list.
struct ResultRow {
  std::string rowNumber;
  std::string title;
  std::string detail;
  std::string pageAddress;
  std::string source;
};

class AppState {
 public:
  std::atomic<std::int32_t> rowsAdded{0};
  std::atomic<std::int32_t> rowsExpected{0};
  std::atomic<std::int32_t> retryCount{0};
  // Byte counts are 64-bit: files beyond 2 GiB are ordinary.
  std::atomic<std::int64_t> downloadedBytes{0};
  std::atomic<std::int64_t> downloadTotalBytes{0};
  std::atomic<std::int32_t> openAfterDownload{0};
  // Thread "handles": the serial number of the thread last started for the
  // role, 0 for none. Workers end by returning, so nothing is ever closed.
  std::atomic<std::uint64_t> searchThread{0};
  std::atomic<std::uint64_t> downloadThread{0};
  // Raised by every search command (through newSearch); a worker of an
  // older search stops at its next step instead of writing into the new
  // search's list, and its requests are abandoned.
  std::atomic<std::uint64_t> searchGeneration{0};

  // Guards the hand-over between the download worker and the window's
  // progress measurement: once the worker has stored its outcome, no file
  // size measured a moment earlier may overwrite it.
  std::mutex downloadMutex;
  bool downloadRunning = false;  // under downloadMutex

  std::string text(Text field) const;
  void setText(Text field, std::string value);

  // Starts a new search: raises searchGeneration and wakes every worker that
  // waits for a page of an older one. Returns the new generation.
  std::uint64_t newSearch();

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

  // Releases the eight texts, once; later calls do nothing.
  void releaseAppState();
  bool released() const { return released_.load(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable pageArrived_;
  std::uint64_t pageGeneration_ = 0;  // the search searchPageHtml was fetched for
  std::string texts_[kTextCount];
  std::atomic<bool> released_{false};
};

// Serial numbers for started threads (see searchThread).
std::uint64_t nextThreadSerial();

}  // namespace zumelo
