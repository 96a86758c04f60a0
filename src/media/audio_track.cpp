#include "media/audio_track.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "build_paths.h"
#include "media/audio_module.h"
#include "platform/files.h"

namespace zumelo {
namespace {

// Where the module is: beside an installed program (bin/ and
// lib/zumelo/ under one prefix), or, for a program run from the build
// tree it was built in, in that tree. A program elsewhere never loads a
// build tree's module.
std::string modulePath() {
  const std::string self = runningProgramPath();
  const std::string buildTree = ZUMELO_BUILD_TREE "/";
  if (self.compare(0, buildTree.size(), buildTree) == 0) return ZUMELO_AUDIO_MODULE_BUILT;
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return "";
  const std::string relative = ZUMELO_AUDIO_MODULE_INSTALLED;
  return relative.front() == '/' ? relative : self.substr(0, slash + 1) + relative;
}

struct Loaded {
  const AudioModule* module = nullptr;
  std::string problem;  // why there is none
};

// Loaded once; kept for the rest of the run.
const Loaded& loaded() {
  static const Loaded once = [] {
    Loaded l;
    const std::string path = modulePath();
    void* handle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = path.empty() ? nullptr : ::dlerror();
      l.problem = why ? why : "the program's own path cannot be read";
      return l;
    }
    using Entry = const AudioModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "zumelo_audio_module"));
    const AudioModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kAudioModuleVersion) {
      l.problem = path + ": not the audio module of this version";
      ::dlclose(handle);
      return l;
    }
    l.module = module;
    return l;
  }();
  return once;
}

// What a call answers when the module is not there: its result's
// `unavailable` failure, with the reason it could not be loaded.
template <typename Result>
Result withoutModule(decltype(Result::failure) unavailable) {
  Result result;
  result.failure = unavailable;
  result.detail = loaded().problem;
  return result;
}

}  // namespace

std::string audioExtensionOf(const std::string& inputPath) {
  const Loaded& l = loaded();
  return l.module ? l.module->extensionOf(inputPath) : "";
}

AudioResult extractAudio(const std::string& inputPath, const std::string& outputStem, const FileTags& tags,
                         AudioFormat format, const std::function<bool()>& stopped) {
  return extractAudio(inputPath, [&outputStem](const std::string&) { return outputStem; }, tags, format, stopped);
}

AudioResult extractAudio(const std::string& inputPath,
                         const std::function<std::string(const std::string& extension)>& stemFor,
                         const FileTags& tags, AudioFormat format, const std::function<bool()>& stopped,
                         const RenameClaim& claim) {
  const Loaded& l = loaded();
  if (!l.module) return withoutModule<AudioResult>(AudioFailure::unavailable);
  return l.module->extract(inputPath, stemFor, tags, format, stopped, claim);
}

CoverResult makeCover(const std::string& picture) {
  const Loaded& l = loaded();
  if (!l.module) {
    CoverResult result;
    result.problem = l.problem;
    return result;
  }
  return l.module->cover(picture);
}

ThumbnailResult makeThumbnail(const std::string& picture, int maxWidth, int maxHeight) {
  const Loaded& l = loaded();
  if (!l.module) {
    ThumbnailResult result;
    result.problem = l.problem;
    return result;
  }
  return l.module->thumbnail(picture, maxWidth, maxHeight);
}

TagResult tagFile(const std::string& path, const FileTags& tags, const std::function<bool()>& stopped,
                  const RenameClaim& claim) {
  const Loaded& l = loaded();
  if (!l.module) return withoutModule<TagResult>(TagFailure::unavailable);
  return l.module->tag(path, tags, stopped, claim);
}

RemuxResult remuxStream(const std::vector<std::vector<std::string>>& tracks, const std::string& outputPath,
                        const std::function<bool()>& stopped) {
  const Loaded& l = loaded();
  if (!l.module) return withoutModule<RemuxResult>(RemuxFailure::unavailable);
  return l.module->remux(tracks, outputPath, stopped);
}

}  // namespace zumelo
