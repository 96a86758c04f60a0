#pragma once
// What the core needs of the main window, as plain operations.
//
// Implemented by the Qt main window (src/ui) and by the recording fake of the
// tests. Any thread may call any operation: the Qt implementation carries
// calls from other threads over to the window thread in the order they were
// made; an operation with a result waits for the window thread to answer.
// The window thread itself never waits on a worker, so this cannot deadlock.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sites/result_row.h"

namespace zumelo {

enum class Timer { searchProgress };

// The highest position the progress bar stores; it shows at most 100.
inline constexpr int kMaxBarPosition = 32767;

// A message box: its icon, its buttons, and the answer it was given.
enum class BoxIcon { information, question };
enum class BoxButtons { ok, yesNo };
enum class BoxAnswer { ok, yes, no };

class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;

  virtual std::string keywordText() = 0;
  virtual bool yinyuetaiSelected() = 0;
  virtual bool iqiyiSelected() = 0;

  virtual void setSearchButtonEnabled(bool enabled) = 0;
  virtual void setKeywordBoxEnabled(bool enabled) = 0;
  virtual void setResultListEnabled(bool enabled) = 0;

  virtual void setStatusText(const std::string& text) = 0;
  // The bar stores values limited to 0..kMaxBarPosition and shows them
  // limited to 0..100. Whoever sets it knows what it set: nothing is read back.
  virtual void setProgress(int position) = 0;
  // 0 stops the timer; setting the period it already has changes nothing.
  virtual void setTimerPeriod(Timer timer, int milliseconds) = 0;

  virtual int selectedRow() = 0;                          // -1 when none
  // Every selected row, in list order.
  virtual std::vector<int> selectedRows() {
    const int row = selectedRow();
    return row < 0 ? std::vector<int>{} : std::vector<int>{row};
  }
  // The hit listed in `row`, as the list shows it; every field "" for a
  // missing row.
  virtual ResultRow hitAt(int row) = 0;
  virtual int rowCount() = 0;
  virtual void clearRows() = 0;
  // Appends the rows at the end of the list, column 0 of each set to its
  // 1-based row number, if `stillCurrent()` holds when they are inserted
  // (asked on the window thread, where the search command empties the
  // list). Returns how many rows were appended: all of them or none.
  virtual int appendRows(std::span<const ResultRow> rows, const std::function<bool()>& stillCurrent) = 0;
  virtual void setColumnTitle(int column, const std::string& title) = 0;

  // The tooltip of the progress bar and the status pane ("" for none).
  virtual void setProgressToolTip(const std::string& text) = 0;

  virtual void showLoading() = 0;
  virtual void closeLoading() = 0;
  // What the loading notice says beside its own words ("" for nothing).
  virtual void setLoadingNote(const std::string& note) { (void)note; }

  // Opens the download window for the resolution now in AppState (its
  // address, proposed name and resolvedSize); a window that is already open
  // comes to the front unchanged.
  virtual void openDownloadWindow() = 0;

  // A download ended: finished with its file at `path`, or failed for the
  // reason `why` (path ""). The desktop is told (a notification); the
  // default tells nobody.
  virtual void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                             const std::string& why) {
    (void)fileName, (void)path, (void)finished, (void)why;
  }

  // A message box without owner; returns the answer. The caller waits until
  // the user has answered.
  virtual BoxAnswer messageBox(const std::string& text, const std::string& title, BoxIcon icon,
                               BoxButtons buttons = BoxButtons::ok) = 0;
};

}  // namespace zumelo
