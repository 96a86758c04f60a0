#pragma once
// How a running request is told to stop.
#include <functional>

namespace zumelo {

// Asked now and then while a request runs (on the requesting thread); true
// abandons the request, which then fails like any other.
using StopCheck = std::function<bool()>;

}  // namespace zumelo
