/*
 * Turns addresses and typed names into file names and keeps them apart. extensionAt decides where
 * every name here splits into stem and extension, so numbering, unnumbering, generated names and
 * audio stems all treat a name that starts with its only dot as all stem.
 */
#include "core/downloads/naming.h"

#include <algorithm>

#include "core/words/texts.h"
#include "net/address.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "text/text_rules.h"

namespace zumelo {

std::string fileNameOfAddress(const std::string& address) {
  const std::string name = lastPathPart(address);
  return name.empty() ? texts().untitledFileName + ".mp4" : name;
}

std::string safeName(const std::string& typed) { return safeFileName(typed, texts().untitledFileName); }

// Example: "a.b.mp4" splits at its last dot, index 3, while ".bashrc" has its only dot at 0 and so
// gets 7, its whole size.
std::size_t extensionAt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// Example: ("clip.mp4", 2) gives "clip (2).mp4", and ("clip", 2) gives "clip (2)".
std::string numberedName(const std::string& name, int n) {
  const std::size_t at = extensionAt(name);
  return name.substr(0, at) + " (" + std::to_string(n) + ")" + name.substr(at);
}

std::string unnumbered(const std::string& name) {
  const std::size_t at = extensionAt(name);
  const std::string stem = name.substr(0, at);
  const std::size_t open = stem.rfind(" (");
  // The stem must end in " (digits)" not at its start, with at least one digit; the size check
  // needs room for " (", a digit and ")". "clip ().bin" and "(3).bin" come back unchanged.
  if (open == std::string::npos || open == 0 || stem.back() != ')' || stem.size() - open < 4) return name;
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i) {
    if (stem[i] < '0' || stem[i] > '9') return name;
  }
  return stem.substr(0, open) + name.substr(at);
}

std::string numberedFileName(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& taken) {
  const auto free = [&](const std::string& candidate) {
    return !fileExists(folder + candidate) && std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  if (free(name)) return name;
  // No upper bound: the loop ends only at a free candidate.
  for (int n = 2;; ++n) {
    const std::string candidate = numberedName(name, n);
    if (free(candidate)) return candidate;
  }
}

std::string generatedName(const std::string& name) {
  const std::string extension = name.substr(extensionAt(name));
  return currentTimeMillisText() + (extension.empty() ? ".mp4" : extension);
}

std::string streamVideoName(const std::string& name, const std::string& extension) {
  const std::size_t dot = name.rfind('.');
  std::string stem = name;
  if (dot != std::string::npos && dot > 0) {
    // Compared in lower case. Only these extensions are replaced, so ("talk.webm", "mp4") gives
    // "talk.webm.mp4".
    const std::string old = lowerAscii(name.substr(dot + 1));
    for (const char* known : {"m3u8", "m3u", "mpd", "mp4", "mkv", "ts", "flv", "m4v"})
      if (old == known) stem = name.substr(0, dot);
  }
  return stem + "." + extension;
}

std::string audioStem(const std::string& videoName) {
  const std::string name = safeName(videoName);
  return name.substr(0, extensionAt(name));
}

std::string nameInFolder(const std::string& folder, const std::string& savedPath) {
  // Example: folder "/d/" with "/d/x/y.mp4" (a subfolder) or "/d/" itself gives "".
  if (savedPath.size() <= folder.size() || savedPath.compare(0, folder.size(), folder) != 0 ||
      savedPath.find('/', folder.size()) != std::string::npos) {
    return "";
  }
  return savedPath.substr(folder.size());
}

}  // namespace zumelo
