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

}  // namespace zumelo::fake
