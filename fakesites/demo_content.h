#pragma once
// Sample content for the demo: a few dozen hits for a handful of Chinese and
// Latin keywords on both sites, each downloadable from the fake file host.
#include "fake_sites.h"

namespace zumelo::fake {

void loadDemoContent(FakeSites& sites);

// One song of the sample content, with the id its video is served under.
struct DemoSong {
  std::string id;
  std::string title;
  std::string singer;
};
std::vector<DemoSong> demoSongs();

// The songs whose video the demo serves as a stream, as today's sites do:
// the id, the playlist or manifest under the streams' folder, and which.
struct DemoStream {
  std::string id;
  std::string entry;  // "ID/master.m3u8" or "ID/manifest.mpd"
  bool hls = true;    // else DASH
};
std::vector<DemoStream> demoStreams();

}  // namespace zumelo::fake
