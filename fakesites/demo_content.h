#pragma once
// Sample content for the demo: a few dozen hits for a handful of Chinese and
// Latin keywords on both sites, each downloadable from the fake file host.
#include "fake_sites.h"

namespace zumelo::fake {

void loadDemoContent(FakeSites& sites);

}  // namespace zumelo::fake
