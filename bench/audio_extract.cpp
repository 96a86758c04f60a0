// Saves the audio of a video as the program does, for bench/audio.sh:
//   zumelo_audio_extract INPUT OUTPUT_STEM
// Prints the file written; exit status 1 when it fails.
#include <cstdio>

#include "media/audio_track.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT_STEM\n", argv[0]);
    return 2;
  }
  // Paths in ASCII here: the same bytes in GBK.
  const zumelo::AudioResult r = zumelo::extractAudio(argv[1], argv[2], {"bench", ""});
  if (r.failure != zumelo::AudioFailure::none) {
    std::fprintf(stderr, "failed: %s\n", r.detail.c_str());
    return 1;
  }
  std::printf("%s\n", r.path.c_str());
  return 0;
}
