#pragma once
// DASH manifests (ISO/IEC 23009-1) read into what the program fetches: a
// static MPD's representations as qualities, and the chosen video and
// audio representations as two tracks of pieces. SegmentTemplate ($Number$,
// $Time$, SegmentTimeline), SegmentList, and SegmentBase with its BaseURL
// (the whole file as one piece). The first period is read. libxml2 reads
// the XML, without fetching anything and without expanding entities.
#include <string>
#include <string_view>

#include "streams/stream_plan.h"

namespace zumelo {

// The text is an MPD (its root element begins within the first bytes).
bool looksLikeDash(std::string_view text);

struct DashManifest {
  std::vector<StreamQuality> qualities;  // sorted (see sortQualities); `where` holds "VIDEO-ID+AUDIO-ID"
  int chosen = -1;
  StreamProblem problem = StreamProblem::none;
};

// Reads the manifest at `address`; with `plan` non-null, the pieces of the
// quality `choice` takes go into it.
DashManifest readDash(std::string_view text, const std::string& address, const QualityChoice& choice,
                      StreamPlan* plan);

// An ISO 8601 duration ("PT1M3.5S", "P1DT2H") in seconds; -1 where it is not one.
double isoDurationSeconds(std::string_view text);

}  // namespace zumelo
