/*
 * Turns one DownloadRecord into the numbers and texts every display shows of it. viewOf works out
 * the share, the size and progress texts and, while running, the speed, time left and tooltip.
 * progressStatus builds the one-line status from the phase; for a running download it takes
 * viewOf's share and speed and adds the megabytes, fragments and time left, in Chinese or English.
 */
#include "core/window/download_view.h"

#include <algorithm>
#include <cmath>

#include "core/downloads/download_speed.h"
#include "core/words/texts.h"
#include "text/size_text.h"

namespace zumelo {

namespace {

// The fragments done and in all: 3 of 20 gives "3/20".
std::string piecesText(const DownloadRecord& r) {
  return std::to_string(r.piecesDone) + "/" + std::to_string(r.pieces);
}

}  // namespace

DownloadView viewOf(const DownloadRecord& r, Measure measure) {
  DownloadView v;
  // The shown size is used only when it is asked for and the record has one; otherwise the share
  // is of the file's length.
  const bool shown = measure == Measure::shownSize && r.shownTotal != DownloadRecord::kNotShown;
  v.measure = shown ? r.shownTotal : r.total;
  v.running = r.phase == JobPhase::running;
  // Placing and finished count as whole whatever the bytes say; a negative measure skips both
  // branches below and leaves share at -1.
  if (r.phase == JobPhase::finished || r.phase == JobPhase::placing) {
    v.share = 100;
  } else if (v.measure == 0) {
    v.share = 0;
  } else if (v.measure > 0) {
    // Example: 2,900,000 bytes of 10,000,000 gives 29.0, so 29; a running download with every byte
    // in still shows 99.
    const double share = static_cast<double>(r.liveBytes) / static_cast<double>(v.measure) * 100;
    v.share = static_cast<int>(std::trunc(std::clamp(share, 0.0, 99.0)));
  }
  // The size text is always the file's length, even when the share is of the shown size.
  v.sizeText = r.total < 0 ? texts().unknownSize : sizeDisplayText(r.total);
  v.progressText = v.share < 0 ? megabytesText(r.liveBytes) + "MB" : std::to_string(v.share) + "%";
  // A stream's length is seldom known before its end: its fragments say
  // how far it is.
  if (r.pieces > 0) v.progressText += "  " + piecesText(r) + texts().streamPiecesUnit;
  if (v.running) {
    v.speed = speedText(r.bytesPerSecond);
    v.timeLeft = timeLeftText(r.liveBytes, r.total, r.bytesPerSecond);
    v.toolTip = downloadToolTip(r.liveBytes, r.total, r.bytesPerSecond);
  }
  return v;
}

std::string progressStatus(const DownloadRecord& r, Language language) {
  switch (r.phase) {
    case JobPhase::finished:
      return phaseWord(r, language) + "  " + r.savedPath;
    case JobPhase::placing:
      return "100%  " + phaseWord(r, language);
    case JobPhase::running:
      break;
    default:
      return phaseText(r, language);
  }
  // Measured by the file's length: while that is unknown the share is -1, so the percentage is
  // left out and only megabytes are given.
  const DownloadView view = viewOf(r);
  std::string line;
  if (view.share >= 0) line += std::to_string(view.share) + "%  ";
  line += megabytesText(r.liveBytes);
  if (r.total >= 0) line += "/" + megabytesText(r.total);
  line += "MB";
  if (r.pieces > 0) line += "  " + piecesText(r) + (language == Language::english ? " fragments" : texts().streamPiecesUnit);
  if (!view.speed.empty()) line += "  " + view.speed;
  // The time left is added only when secondsLeft yields a value.
  if (const std::optional<long long> left = secondsLeft(r.liveBytes, r.total, r.bytesPerSecond)) {
    line += (language == Language::english ? "  left " : "  剩余 ") + durationText(*left, language);
  }
  return line;
}

}  // namespace zumelo
