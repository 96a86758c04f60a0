#pragma once
// The audio of a downloaded video as a file of its own: the audio packets
// copied as they are (no re-encoding) into the container that fits their
// codec, with the song's tags. FFmpeg's libraries do the reading and the
// writing, in a module loaded on first use; no process is started. Safe on
// any thread; one call per file.
#include <cstdint>
#include <functional>
#include <string>

#include "media/file_tags.h"
#include "platform/files.h"

namespace zumelo {

enum class AudioFailure {
  none,
  notMedia,     // the file is not a video (or audio) file FFmpeg knows
  noAudio,      // a video without an audio track
  damaged,      // the container breaks off or cannot be read through
  noSpace,      // the disk filled up while the audio was written
  cannotWrite,  // the folder cannot take the file
  cannotEncode, // the sound cannot be encoded as asked (a rate MP3 has not, no encoder)
  stopped,      // the caller asked it to stop
  unavailable,  // the audio module is missing or cannot be loaded
};

// The container for an audio codec, by FFmpeg's codec name: "m4a" for
// AAC, "mp3" for MP3, "mka" (Matroska, which holds any) for the others.
inline std::string audioExtensionFor(const std::string& codecName) {
  if (codecName == "aac") return "m4a";
  if (codecName == "mp3") return "mp3";
  return "mka";
}

struct AudioResult {
  AudioFailure failure = AudioFailure::none;
  std::string path;       // the file written (stem + "." + extension)
  std::string extension;  // "m4a", "mp3" or "mka"
  std::int64_t packets = 0;
  bool encoded = false;   // the sound was encoded anew (m4a or mp3 asked of another codec)
  bool cover = false;     // the cover went in
  std::string detail;     // FFmpeg's words for a failure, for the log
};

// Copies the audio of `inputPath` into `outputStem` + "." + the
// extension its codec takes (a codec that container cannot hold goes
// into ".mka"), or, as `format` asks, encodes it as AAC into ".m4a" or as
// MP3 (VBR quality 2) into ".mp3" where its packets are of another codec.
// The tags and the cover go in (a cover the container refuses is left out). The file is written under a hidden name beside it and takes
// its name only once whole: a failure leaves nothing under the name, and
// the input as it was. An existing file of that name is never replaced
// (the call fails with cannotWrite). `stopped` is asked between packets.
AudioResult extractAudio(const std::string& inputPath, const std::string& outputStem, const FileTags& tags,
                         AudioFormat format = AudioFormat::copy, const std::function<bool()>& stopped = {});
// The same, the stem chosen once the extension is known: `stemFor` gets
// "m4a", "mp3" or "mka" and gives the path without it, so that a
// caller can number a name that is taken without reading the input twice.
// `claim` is told the file's name and identity right before the whole file
// takes that name (see moveFile).
AudioResult extractAudio(const std::string& inputPath,
                         const std::function<std::string(const std::string& extension)>& stemFor,
                         const FileTags& tags, AudioFormat format = AudioFormat::copy,
                         const std::function<bool()>& stopped = {}, const RenameClaim& claim = {});

// The extension the audio of `inputPath` would get, copied; "" when the
// file has no audio track or cannot be read.
std::string audioExtensionOf(const std::string& inputPath);
// The extension `format` gives the audio of a file whose copied audio would
// be `copiedExtension`.
inline std::string audioExtensionAs(AudioFormat format, const std::string& copiedExtension) {
  switch (format) {
    case AudioFormat::copy: return copiedExtension;
    case AudioFormat::m4a: return "m4a";
    case AudioFormat::mp3: return "mp3";
  }
  return copiedExtension;
}

}  // namespace zumelo
