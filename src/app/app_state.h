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

#include "app/download_speed.h"

namespace zumelo {

// The texts more than one thread or command reads, each with who writes it.
enum class Text {
  // The address last resolved by play or download; "" while one resolves.
  // Written by the play and download commands, shown by the download window.
  videoAddress,
  // The folder downloads are saved to (ends with "/" once a download is
  // confirmed). Written by the download window, read by the finish.
  saveFolder,
  // The keyword of the last search command, read by its workers.
  searchKeyword,
  // The first-page hand-over from a search's fetch threads to its worker:
  // written only through storeSearchPage, read through waitForSearchPage.
  searchPageHtml,
  // The file name of the current download: proposed by the download
  // command, confirmed by the download window, read by the finish.
  downloadFileName,
};
inline constexpr int kTextCount = 5;

// Where a download stands. One place, one lock: the worker moves it from
// running to succeeded, failed or cancelled, the window's measurement adds
// the bytes so far while it runs, and the main window's tick takes a
// finished download exactly once, back to idle.
enum class DownloadPhase { idle, running, succeeded, failed, cancelled };

struct DownloadSnapshot {
  DownloadPhase phase = DownloadPhase::idle;
  std::int64_t bytes = 0;  // in the temporary file so far; all of it once succeeded
  std::int64_t total = 0;  // announced size; -1 when unknown
};

class DownloadStatus {
 public:
  // The size the download window shows (-1 unknown); kept for the next
  // start. Ignored while a download runs or waits to be taken: its total
  // stays its own.
  void expect(std::int64_t total);
  // The worker starts: running, no bytes yet.
  void start();
  // A measurement of the temporary file; counts only while running.
  void measured(std::int64_t bytes);
  // The worker's verdict. Success records what arrived as the bytes, and as
  // the total too when none was announced.
  void succeed(std::int64_t bytes);
  void fail();
  void cancelled();
  // The user's 取消下载: asked of a running download; the worker stops at
  // once and reports cancelled. Any thread.
  void requestCancel();
  bool cancelRequested() const;
  DownloadSnapshot snapshot() const;
  // Succeeded, failed or cancelled back to idle, once: true for the one
  // caller that takes it, with what it was in `taken`.
  bool takeFinished(DownloadSnapshot& taken);

 private:
  mutable std::mutex mutex_;
  DownloadSnapshot now_;
  bool cancel_ = false;  // under mutex_
};

class AppState {
 public:
  std::atomic<std::int32_t> rowsAdded{0};
  std::atomic<std::int32_t> rowsExpected{0};
  std::atomic<std::int32_t> retryCount{0};
  // The download under way (byte counts are 64-bit: files beyond 2 GiB are
  // ordinary).
  DownloadStatus download;
  std::atomic<bool> openAfterDownload{false};
  // Yes to the exists-question: the file at the target is replaced, but only
  // by a download that arrived whole.
  std::atomic<bool> replaceExisting{false};
  // True while a play or download command resolves an address (the
  // requests to the parsing service and the probe). A further play or
  // download is not taken meanwhile, so one resolution's address, name and
  // size stay its own. Window thread.
  std::atomic<bool> resolving{false};
  // True while a finished download's file is being put in place; the
  // download counts as running until then. Window thread.
  std::atomic<bool> finishing{false};
  // The speed of the download under way, measured by the main window's
  // tick (window thread only).
  DownloadSpeed speed;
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
