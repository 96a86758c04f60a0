#pragma once
// The absolute places of this build that the tests use: the programs they
// start, the source tree's data and documents. Defined in a file CMake
// generates for each build, so that no other test file's compile names this
// clone's folders (a compiler cache then finds them built by another clone).

namespace zumelo::test::paths {

extern const char* const cli;            // the command line, zumelo-cli
extern const char* const queueInstance;  // a download queue as a process
extern const char* const audioModule;    // the audio module as built
extern const char* const atspiReader;    // the accessibility reader (window builds)
extern const char* const sitesSource;    // the shipped site definitions
extern const char* const demoSites;      // the demo site definitions
extern const char* const demoVideos;     // the demo videos
extern const char* const demoStreams;    // the demo's streams, made by the build
extern const char* const protocolDoc;    // docs/protocol.md
extern const char* const completionDir;  // the shell completion scripts
extern const char* const zshComplete;    // the zsh completion driver

}  // namespace zumelo::test::paths
