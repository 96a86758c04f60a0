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
  // Raised by every search command; a worker of an older search stops at its
  // next step instead of writing into the new search's list.
  std::atomic<std::uint64_t> searchGeneration{0};

  // Guards the hand-over between the download worker and the window's
  // progress measurement: once the worker has stored its outcome, no file
  // size measured a moment earlier may overwrite it.
  std::mutex downloadMutex;
  bool downloadRunning = false;  // under downloadMutex

  std::string text(Text field) const;
  void setText(Text field, std::string value);

  // Waits until searchPageHtml holds text or the deadline passes; returns
  // whether it holds text. Woken at once by setText(searchPageHtml, ...).
  bool waitForSearchPage(std::chrono::steady_clock::time_point deadline);

  // Releases the eight texts, once; later calls do nothing.
  void releaseAppState();
  bool released() const { return released_.load(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable pageArrived_;
  std::string texts_[kTextCount];
  std::atomic<bool> released_{false};
};

// Serial numbers for started threads (see searchThread).
std::uint64_t nextThreadSerial();

}  // namespace zumelo
