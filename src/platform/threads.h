#pragma once
// Threads the program starts and does not wait for (search workers, their
// fetch threads, the opener's waits): started here so that they can be
// counted. The program gives them a second to stop when it ends (and ends
// at once where one would not); a test program waits until none runs before
// it exits, so that none outlives the statics it uses.
#include <functional>

namespace zumelo {

// Runs `work` on a new thread of its own, not waited for. Any thread.
void runDetached(std::function<void()> work);

// How many such threads are running now.
int detachedRunning();

}  // namespace zumelo
