#include "streams/hls_playlist.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "net/address.h"

namespace zumelo {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The playlist's lines, trimmed, the empty ones left out; `visit` returns
// false to stop.
template <class Visit>
void eachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && !visit(line)) return;
  }
}

// An attribute list (NAME=value,NAME="quoted, value"), as name and value
// pairs, the quotes taken off.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view list) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < list.size()) {
    const std::size_t eq = list.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name(trimmed(list.substr(i, eq - i)));
    std::size_t j = eq + 1;
    std::string value;
    if (j < list.size() && list[j] == '"') {
      const std::size_t close = list.find('"', j + 1);
      value = std::string(list.substr(j + 1, close == std::string_view::npos ? close : close - j - 1));
      j = close == std::string_view::npos ? list.size() : close + 1;
      const std::size_t comma = list.find(',', j);
      j = comma == std::string_view::npos ? list.size() : comma;
    } else {
      const std::size_t comma = list.find(',', j);
      value = std::string(trimmed(list.substr(j, comma == std::string_view::npos ? comma : comma - j)));
      j = comma == std::string_view::npos ? list.size() : comma;
    }
    out.emplace_back(std::move(name), std::move(value));
    i = j + 1;
  }
  return out;
}

std::string attribute(const std::vector<std::pair<std::string, std::string>>& list, std::string_view name) {
  for (const auto& [n, v] : list)
    if (n == name) return v;
  return "";
}

std::int64_t number(std::string_view s, std::int64_t otherwise = 0) {
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  return error == std::errc() && end != s.data() ? n : otherwise;
}

// "LENGTH[@OFFSET]"; the offset -1 where it is left out.
void byteRange(std::string_view s, std::int64_t& length, std::int64_t& offset) {
  const std::size_t at = s.find('@');
  length = number(s.substr(0, at), -1);
  offset = at == std::string_view::npos ? -1 : number(s.substr(at + 1), -1);
}

// A hexadecimal IV (0x...), right-aligned in its 16 bytes; false where it
// is not one.
bool readIv(std::string_view s, std::array<unsigned char, 16>& iv) {
  if (!(startsWith(s, "0x") || startsWith(s, "0X"))) return false;
  s.remove_prefix(2);
  if (s.empty() || s.size() > 32) return false;
  iv.fill(0);
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[s.size() - 1 - k];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    iv[15 - k / 2] |= static_cast<unsigned char>(k % 2 == 0 ? v : v << 4);
  }
  return true;
}

std::array<unsigned char, 16> ivOfSequence(std::int64_t sequence) {
  std::array<unsigned char, 16> iv{};
  auto n = static_cast<std::uint64_t>(sequence);
  for (int k = 15; k >= 8; --k, n >>= 8) iv[k] = static_cast<unsigned char>(n & 0xff);
  return iv;
}

bool webAddress(const std::string& address) {
  return startsWith(address, "http://") || startsWith(address, "https://");
}

bool audioCodec(std::string_view codec) {
  codec = trimmed(codec);
  for (std::string_view a : {"mp4a", "ac-3", "ec-3", "opus", "flac", "mp3", "vorbis", "alac"})
    if (startsWith(codec, a)) return true;
  return false;
}

// CODECS that name sound alone.
bool onlyAudio(std::string_view codecs) {
  if (codecs.empty()) return false;
  while (!codecs.empty()) {
    const std::size_t comma = codecs.find(',');
    if (!audioCodec(codecs.substr(0, comma))) return false;
    codecs = comma == std::string_view::npos ? std::string_view{} : codecs.substr(comma + 1);
  }
  return true;
}

}  // namespace

bool looksLikeHls(std::string_view text) {
  if (startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  return startsWith(text, "#EXTM3U");
}

HlsMaster readHlsMaster(std::string_view text, const std::string& address) {
  HlsMaster master;
  if (!looksLikeHls(text)) {
    master.problem = StreamProblem::notStream;
    return master;
  }
  struct Rendition {
    std::string group, uri;
    bool isDefault = false;
  };
  std::vector<Rendition> renditions;
  std::vector<std::pair<StreamQuality, std::string>> variants;  // with the AUDIO group
  bool nextIsVariant = false;
  eachLine(text, [&](std::string_view line) {
    if (startsWith(line, "#EXT-X-STREAM-INF:")) {
      const auto list = attributes(line.substr(18));
      StreamQuality q;
      q.bandwidth = number(attribute(list, "BANDWIDTH"));
      const std::string resolution = attribute(list, "RESOLUTION");
      const std::size_t x = resolution.find_first_of("xX");
      if (x != std::string::npos) {
        q.width = static_cast<int>(number(std::string_view(resolution).substr(0, x)));
        q.height = static_cast<int>(number(std::string_view(resolution).substr(x + 1)));
      }
      q.codecs = attribute(list, "CODECS");
      q.audioOnly = q.height == 0 && onlyAudio(q.codecs);
      variants.emplace_back(std::move(q), attribute(list, "AUDIO"));
      nextIsVariant = true;
    } else if (startsWith(line, "#EXT-X-MEDIA:")) {
      const auto list = attributes(line.substr(13));
      if (attribute(list, "TYPE") == "AUDIO") {
        const std::string uri = attribute(list, "URI");
        renditions.push_back({attribute(list, "GROUP-ID"), uri.empty() ? "" : resolveAddress(address, uri),
                              attribute(list, "DEFAULT") == "YES"});
      }
    } else if (line.front() != '#' && nextIsVariant) {
      variants.back().first.where = resolveAddress(address, std::string(line));
      nextIsVariant = false;
    }
    return true;
  });
  if (variants.empty()) return master;
  master.isMaster = true;
  for (auto& [q, group] : variants) {
    if (q.where.empty()) continue;  // a variant without its playlist's address
    if (!group.empty()) {
      const Rendition* chosen = nullptr;
      for (const Rendition& r : renditions)
        if (r.group == group && !r.uri.empty() && (!chosen || (r.isDefault && !chosen->isDefault))) chosen = &r;
      if (chosen) q.audioWhere = chosen->uri;
    }
    if (!webAddress(q.where) || (!q.audioWhere.empty() && !webAddress(q.audioWhere))) {
      master.problem = StreamProblem::notWeb;
      return master;
    }
    master.qualities.push_back(std::move(q));
  }
  // Each rendition of sound alone is a quality of its own, once.
  for (const Rendition& r : renditions) {
    if (r.uri.empty()) continue;
    bool known = false;
    for (const StreamQuality& q : master.qualities) known = known || (q.audioOnly && q.where == r.uri);
    if (known) continue;
    if (!webAddress(r.uri)) {
      master.problem = StreamProblem::notWeb;
      return master;
    }
    StreamQuality audio;
    audio.audioOnly = true;
    audio.where = r.uri;
    master.qualities.push_back(std::move(audio));
  }
  if (master.qualities.empty()) master.problem = StreamProblem::empty;
  sortQualities(master.qualities);
  return master;
}

StreamProblem readHlsMedia(std::string_view text, const std::string& address, StreamPlan& plan) {
  if (!looksLikeHls(text)) return StreamProblem::notStream;
  StreamTrack track;
  StreamProblem problem = StreamProblem::none;
  std::int64_t sequence = 0;
  double duration = 0;
  std::int64_t rangeLength = -1, rangeOffset = -1;
  // Where the last sub-range of a resource ended, for a range without an
  // offset of its own.
  std::string lastUri;
  std::int64_t lastEnd = 0;
  int key = -1;  // the key in force (an index into plan.keys)
  bool keyIv = false;
  std::array<unsigned char, 16> iv{};
  StreamPiece map;  // the init section in force (uri "" none)
  bool mapSent = true;
  bool ended = false;
  eachLine(text, [&](std::string_view line) {
    if (startsWith(line, "#EXTINF:")) {
      duration = std::strtod(std::string(line.substr(8)).c_str(), nullptr);
    } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
      sequence = number(line.substr(22));
    } else if (startsWith(line, "#EXT-X-BYTERANGE:")) {
      byteRange(line.substr(17), rangeLength, rangeOffset);
    } else if (startsWith(line, "#EXT-X-ENDLIST")) {
      ended = true;
    } else if (startsWith(line, "#EXT-X-STREAM-INF:")) {
      problem = StreamProblem::notStream;  // a master playlist, not a media one
    } else if (startsWith(line, "#EXT-X-KEY:")) {
      const auto list = attributes(line.substr(11));
      const std::string method = attribute(list, "METHOD");
      const std::string format = attribute(list, "KEYFORMAT");
      if (method == "NONE") {
        key = -1;
      } else if (method == "AES-128" && (format.empty() || format == "identity")) {
        const std::string uri = resolveAddress(address, attribute(list, "URI"));
        if (uri.empty() || !webAddress(uri)) {
          problem = uri.empty() ? StreamProblem::notStream : StreamProblem::notWeb;
        } else {
          key = -1;
          for (std::size_t k = 0; k < plan.keys.size(); ++k)
            if (plan.keys[k] == uri) key = static_cast<int>(k);
          if (key < 0) {
            key = static_cast<int>(plan.keys.size());
            plan.keys.push_back(uri);
          }
          const std::string ivText = attribute(list, "IV");
          keyIv = !ivText.empty();
          if (keyIv && !readIv(ivText, iv)) problem = StreamProblem::notStream;
        }
      } else {
        problem = StreamProblem::protectedContent;
      }
    } else if (startsWith(line, "#EXT-X-MAP:")) {
      const auto list = attributes(line.substr(11));
      map = {};
      map.uri = resolveAddress(address, attribute(list, "URI"));
      if (!webAddress(map.uri)) problem = StreamProblem::notWeb;
      const std::string range = attribute(list, "BYTERANGE");
      if (!range.empty()) {
        byteRange(range, map.length, map.offset);
        if (map.offset < 0) map.offset = 0;
      }
      map.init = true;
      // An encrypted init section has an IV of its own (the RFC requires one).
      map.key = key;
      map.iv = iv;
      mapSent = false;
    } else if (line.front() != '#') {
      StreamPiece piece;
      piece.uri = resolveAddress(address, std::string(line));
      if (!webAddress(piece.uri)) problem = StreamProblem::notWeb;
      if (rangeLength >= 0) {
        piece.length = rangeLength;
        piece.offset = rangeOffset >= 0 ? rangeOffset : piece.uri == lastUri ? lastEnd : 0;
        lastEnd = piece.offset + piece.length;
      }
      lastUri = piece.uri;
      piece.key = key;
      piece.iv = keyIv ? iv : ivOfSequence(sequence);
      if (!mapSent) {
        track.pieces.push_back(map);
        mapSent = true;
      }
      track.pieces.push_back(std::move(piece));
      track.seconds += duration;
      ++sequence;
      duration = 0;
      rangeLength = rangeOffset = -1;
    }
    return problem == StreamProblem::none;
  });
  if (problem == StreamProblem::none && !ended) problem = StreamProblem::live;
  if (problem == StreamProblem::none && track.pieces.empty()) problem = StreamProblem::empty;
  if (problem != StreamProblem::none) return problem;
  plan.tracks.push_back(std::move(track));
  return StreamProblem::none;
}

}  // namespace zumelo
