/*
 * Orders a stream's qualities so that index 0 is the best video, and picks an index from that
 * order; chooseQuality assumes the order sortQualities gives, since it walks it from the best down
 * to the sound-only ones.
 */
#include "streams/stream_plan.h"

#include <algorithm>

namespace zumelo {

void sortQualities(std::vector<StreamQuality>& qualities) {
  std::stable_sort(qualities.begin(), qualities.end(), [](const StreamQuality& a, const StreamQuality& b) {
    // Videos come before sound-only ones; among videos the taller comes first, then the higher
    // bitrate. The stable sort keeps equal ones in the order they came.
    if (a.audioOnly != b.audioOnly) return !a.audioOnly;
    if (a.height != b.height) return a.height > b.height;
    return a.bandwidth > b.bandwidth;
  });
}

int chooseQuality(const std::vector<StreamQuality>& sorted, const QualityChoice& choice) {
  if (sorted.empty()) return -1;
  int lastVideo = -1;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (!sorted[i].audioOnly) lastVideo = static_cast<int>(i);
  switch (choice.kind) {
    case QualityChoice::Kind::best:
      return 0;
    case QualityChoice::Kind::worst:
      return lastVideo >= 0 ? lastVideo : static_cast<int>(sorted.size()) - 1;
    case QualityChoice::Kind::height:
      for (int i = 0; i <= lastVideo; ++i)
        if (sorted[i].height <= choice.height) return i;
      return lastVideo >= 0 ? lastVideo : 0;
    case QualityChoice::Kind::audio:
      for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i].audioOnly) return static_cast<int>(i);
      return 0;
  }
  return 0;
}

}  // namespace zumelo
