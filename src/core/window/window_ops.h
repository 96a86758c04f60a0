#pragma once
// What the window's displays (the search's and the downloads', in the core)
// do to the main window, as plain operations.
//
// Implemented by the Qt main window (src/ui) and by the recording fake of the
// tests. Window thread only: the displays run there, handed the session's
// events by the window's listener. Nothing is read back from the window.
#include <span>
#include <string>

#include "sites/result_row.h"

namespace zumelo {

enum class Timer { searchProgress };

// The highest position the progress bar stores; it shows at most 100.
inline constexpr int kMaxBarPosition = 32767;

// A message box's icon.
enum class BoxIcon { information, question };

class MainWindowOps {
 public:
  virtual ~MainWindowOps() = default;

  virtual void setSearchButtonEnabled(bool enabled) = 0;

  virtual void setStatusText(const std::string& text) = 0;
  // The bar stores values limited to 0..kMaxBarPosition and shows them
  // limited to 0..100. Whoever sets it knows what it set: nothing is read back.
  virtual void setProgress(int position) = 0;
  // 0 stops the timer; setting the period it already has changes nothing.
  virtual void setTimerPeriod(Timer timer, int milliseconds) = 0;

  virtual void clearRows() = 0;
  // Puts the rows in at `at` (the list's length: at the end), the rows
  // from there on moving down; column 0 of every row holds its 1-based
  // row number.
  virtual void insertRows(std::size_t at, std::span<const ResultRow> rows) = 0;

  // The tooltip of the progress bar and the status pane ("" for none).
  virtual void setProgressToolTip(const std::string& text) = 0;

  // A download ended: finished with its file at `path`, or failed for the
  // reason `why` (path ""). The desktop is told (a notification); the
  // default tells nobody.
  virtual void downloadEnded(const std::string& fileName, const std::string& path, bool finished,
                             const std::string& why) {
    (void)fileName, (void)path, (void)finished, (void)why;
  }

  // A message box with an OK button. Shown at once; nobody waits for it.
  virtual void showMessage(const std::string& text, const std::string& title, BoxIcon icon) = 0;
};

}  // namespace zumelo
