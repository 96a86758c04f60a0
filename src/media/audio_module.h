#pragma once
// The boundary between the program and its audio module: the module
// (zumelo-audio.so, linked with FFmpeg) is loaded the first time a video's
// audio is asked for, so that a program that never extracts audio never
// maps FFmpeg's hundred-odd libraries (about 20 MB and 60 ms at every
// start). Both sides are built together from this header; the version
// guards against a module left over from another build.
#include <functional>
#include <string>
#include <vector>

#include "media/audio_track.h"
#include "media/file_tags.h"
#include "media/stream_remux.h"

namespace zumelo {

inline constexpr int kAudioModuleVersion = 4;

struct AudioModule {
  int version;
  std::string (*extensionOf)(const std::string& inputPath);
  AudioResult (*extract)(const std::string& inputPath,
                         const std::function<std::string(const std::string& extension)>& stemFor,
                         const FileTags& tags, AudioFormat format, const std::function<bool()>& stopped,
                         const RenameClaim& claim);
  RemuxResult (*remux)(const std::vector<std::vector<std::string>>& tracks, const std::string& outputPath,
                       const std::function<bool()>& stopped);
  TagResult (*tag)(const std::string& path, const FileTags& tags, const std::function<bool()>& stopped,
                   const RenameClaim& claim);
  CoverResult (*cover)(const std::string& picture);
  ThumbnailResult (*thumbnail)(const std::string& picture, int maxWidth, int maxHeight);
};

}  // namespace zumelo

// The module's one exported symbol.
extern "C" const zumelo::AudioModule* zumelo_audio_module();
