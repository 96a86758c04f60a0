/*
 * Reads a DASH manifest with libxml2 into the qualities it offers and, on request, into the
 * addresses to fetch for the chosen one. readDash parses the text and refuses non-MPD, dynamic and
 * period-less documents. It then walks the first Period's adaptation sets, collecting unprotected
 * audio and video representations with their resolved BaseURL chain. Every video is paired with
 * the highest-bandwidth audio, and one audio-only quality is added. After sortQualities and
 * chooseQuality, trackOf expands the chosen representations through SegmentList, SegmentTemplate
 * or a single BaseURL into pieces. All node pointers belong to the parsed document, which is freed
 * when readDash returns.
 */
#include "streams/dash_manifest.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/address.h"

namespace zumelo {
namespace {

// A null node or a missing attribute gives "", so callers cannot tell absent from empty. The
// libxml2 copy is freed once it has been copied into the string.
std::string attribute(xmlNode* node, const char* name) {
  if (!node) return "";
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Returns otherwise unless strtoll consumes the whole text: "12" gives 12, while "12px", "abc" and
// "" give otherwise.
std::int64_t number(const std::string& text, std::int64_t otherwise) {
  if (text.empty()) return otherwise;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' ? n : otherwise;
}

// Only element nodes match, so text and comment nodes between elements are passed over.
bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

// Direct children only, in document order; a null node gives an empty list.
std::vector<xmlNode*> children(xmlNode* node, const char* name) {
  std::vector<xmlNode*> out;
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (named(c, name)) out.push_back(c);
  return out;
}

// A null parent gives null, so nested calls such as child(child(a, "X"), "Y") need no checks
// between them.
xmlNode* child(xmlNode* node, const char* name) {
  for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
    if (named(c, name)) return c;
  return nullptr;
}

// An all-whitespace string comes out empty, which baseOf treats as no BaseURL.
std::string trimmed(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && space(s[i])) ++i;
  return s.substr(i);
}

// The address an element's BaseURL makes of the one above it.
std::string baseOf(xmlNode* node, const std::string& above) {
  // Only the first BaseURL child counts. Resolving each level against the one above chains the
  // addresses from the manifest through MPD, Period, set and representation.
  xmlNode* b = child(node, "BaseURL");
  if (!b) return above;
  xmlChar* content = xmlNodeGetContent(b);
  const std::string text = trimmed(content ? reinterpret_cast<const char*>(content) : "");
  xmlFree(content);
  return text.empty() ? above : resolveAddress(above, text);
}

// One S entry in timescale units: t is the start (-1 when absent, meaning it follows the previous
// entry), d the duration and r the repeat count.
struct Timeline {
  std::int64_t t = -1, d = 0, r = 0;
};

// A SegmentTemplate as a representation sees it: its adaptation set's,
// with the representation's own attributes over it.
struct Template {
  // Set once a SegmentTemplate element is seen at either level; the media check in trackOf still
  // decides whether it is used.
  bool present = false;
  std::string media, initialization;
  std::int64_t startNumber = 1, timescale = 1, duration = 0;
  std::vector<Timeline> timeline;
};

// Lays node's SegmentTemplate over t: attributes present replace t's and missing ones keep them. A
// SegmentTimeline replaces the whole inherited timeline instead of adding to it. The timescale
// stays at least 1 because it divides later.
Template templateOf(xmlNode* node, Template t) {
  xmlNode* st = child(node, "SegmentTemplate");
  if (!st) return t;
  t.present = true;
  if (const std::string m = attribute(st, "media"); !m.empty()) t.media = m;
  if (const std::string i = attribute(st, "initialization"); !i.empty()) t.initialization = i;
  t.startNumber = number(attribute(st, "startNumber"), t.startNumber);
  t.timescale = std::max<std::int64_t>(number(attribute(st, "timescale"), t.timescale), 1);
  t.duration = number(attribute(st, "duration"), t.duration);
  if (xmlNode* line = child(st, "SegmentTimeline")) {
    t.timeline.clear();
    for (xmlNode* s : children(line, "S"))
      t.timeline.push_back({number(attribute(s, "t"), -1), number(attribute(s, "d"), 0), number(attribute(s, "r"), 0)});
  }
  return t;
}

// A template's identifiers filled in: $RepresentationID$, $Number$,
// $Time$, $Bandwidth$ (the last three with a width, "$Number%05d$"), "$$".
std::string filled(const std::string& pattern, const std::string& id, std::int64_t n, std::int64_t time,
                   std::int64_t bandwidth) {
  // The pattern is scanned for $...$ pairs. For example, "seg-$Number%05d$.m4s" with n 7 gives
  // "seg-00007.m4s".
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t open = pattern.find('$', i);
    const std::size_t close = open == std::string::npos ? open : pattern.find('$', open + 1);
    // A lone trailing $ and everything after it are copied unchanged.
    if (close == std::string::npos) {
      out += pattern.substr(i);
      break;
    }
    out += pattern.substr(i, open - i);
    const std::string name = pattern.substr(open + 1, close - open - 1);
    const std::size_t percent = name.find('%');
    const std::string key = name.substr(0, percent);
    int width = 0;
    // sscanf reads a width only after a literal "%0"; a format such as "%5d" leaves width 0, so no
    // padding is added.
    if (percent != std::string::npos) std::sscanf(name.c_str() + percent, "%%0%dd", &width);
    const auto digits = [width](std::int64_t v) {
      char text[32];
      // Clamping the width to 20 keeps the text within the 32-byte buffer.
      std::snprintf(text, sizeof text, "%0*lld", std::clamp(width, 0, 20), static_cast<long long>(v));
      return std::string(text);
    };
    // An empty name comes from "$$" and writes a single dollar.
    if (name.empty()) out += '$';
    else if (key == "RepresentationID") out += id;
    else if (key == "Number") out += digits(n);
    else if (key == "Time") out += digits(time);
    else if (key == "Bandwidth") out += digits(bandwidth);
    else out += "$" + name + "$";  // not an identifier: kept as it is
    // Scanning resumes after the closing $, so a kept unknown name is not scanned again.
    i = close + 1;
  }
  return out;
}

// "FIRST-LAST" into a piece's offset and length.
void rangeInto(const std::string& range, StreamPiece& piece) {
  // "100-199" gives offset 100 and length 100. Text that is not two numbers, or whose end lies
  // before its start, leaves the piece as it was.
  long long first = 0, last = 0;
  if (std::sscanf(range.c_str(), "%lld-%lld", &first, &last) == 2 && last >= first) {
    piece.offset = first;
    piece.length = last - first + 1;
  }
}

// The nodes of the representation and of its set are kept so that trackOf can read SegmentList and
// SegmentTemplate from both levels.
struct Representation {
  std::string id;
  std::int64_t bandwidth = 0;
  int width = 0, height = 0;
  std::string codecs;
  bool audio = false;
  xmlNode* node = nullptr;
  xmlNode* set = nullptr;
  std::string base;
};

// Only absolute http and https addresses become pieces; any other address fails the whole track
// with notWeb.
bool isWeb(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// The pieces of one representation; the problem where there are none.
StreamProblem trackOf(const Representation& r, double periodSeconds, StreamTrack& track) {
  // On an error return, track may still hold the pieces added so far; readDash then clears the
  // plan.
  track = {};
  const auto add = [&track](StreamPiece p) {
    if (!isWeb(p.uri)) return false;
    track.pieces.push_back(std::move(p));
    return true;
  };
  // The representation's own SegmentList wins over its set's, and a SegmentList at either level
  // takes precedence over any SegmentTemplate.
  xmlNode* list = child(r.node, "SegmentList");
  if (!list) list = child(r.set, "SegmentList");
  // The set's template is read first, and the representation's is laid over it.
  const Template t = templateOf(r.node, templateOf(r.set, {}));
  if (list) {
    if (xmlNode* init = child(list, "Initialization")) {
      StreamPiece p;
      const std::string source = attribute(init, "sourceURL");
      // Without a sourceURL, the init piece is the base address itself, with range giving its byte
      // span.
      p.uri = source.empty() ? r.base : resolveAddress(r.base, source);
      rangeInto(attribute(init, "range"), p);
      p.init = true;
      if (!add(std::move(p))) return StreamProblem::notWeb;
    }
    // A SegmentList's timescale and duration are read from the list alone; a missing duration adds
    // 0 seconds per segment.
    const std::int64_t timescale = std::max<std::int64_t>(number(attribute(list, "timescale"), 1), 1);
    const std::int64_t duration = number(attribute(list, "duration"), 0);
    for (xmlNode* s : children(list, "SegmentURL")) {
      StreamPiece p;
      const std::string media = attribute(s, "media");
      p.uri = media.empty() ? r.base : resolveAddress(r.base, media);
      rangeInto(attribute(s, "mediaRange"), p);
      if (!add(std::move(p))) return StreamProblem::notWeb;
      track.seconds += static_cast<double>(duration) / static_cast<double>(timescale);
    }
  } else if (t.present && !t.media.empty()) {
    if (!t.initialization.empty()) {
      StreamPiece p;
      // The init pattern is filled with number and time 0.
      p.uri = resolveAddress(r.base, filled(t.initialization, r.id, 0, 0, r.bandwidth));
      p.init = true;
      if (!add(std::move(p))) return StreamProblem::notWeb;
    }
    // Numbers run on from startNumber across all timeline entries, one per segment, through n++ in
    // the lambda.
    std::int64_t n = t.startNumber;
    const auto segment = [&](std::int64_t time) {
      StreamPiece p;
      p.uri = resolveAddress(r.base, filled(t.media, r.id, n++, time, r.bandwidth));
      return add(std::move(p));
    };
    if (!t.timeline.empty()) {
      std::int64_t time = 0;
      // The period's end, used only for r = -1. With an unknown period (seconds -1) it is
      // negative, and such an entry yields a single segment.
      const auto end = static_cast<std::int64_t>(periodSeconds * static_cast<double>(t.timescale));
      for (const Timeline& s : t.timeline) {
        // An S without t continues where the previous segment ended; the first one starts at 0.
        if (s.t >= 0) time = s.t;
        // A d of zero or less would stop time from advancing and would divide by zero below, so
        // the manifest is refused.
        if (s.d <= 0) return StreamProblem::notStream;
        // r = -1: the segment repeats to the end of the period.
        const std::int64_t repeats = s.r >= 0 ? s.r : std::max<std::int64_t>((end - time + s.d - 1) / s.d - 1, 0);
        for (std::int64_t k = 0; k <= repeats; ++k) {
          // The ten-million cap keeps a huge r from filling memory.
          if (track.pieces.size() > 10'000'000) return StreamProblem::notStream;
          if (!segment(time)) return StreamProblem::notWeb;
          time += s.d;
          track.seconds += static_cast<double>(s.d) / static_cast<double>(t.timescale);
        }
      }
    } else if (t.duration > 0 && periodSeconds > 0) {
      // The period divided by the segment duration, rounded up; the 1e-9 keeps floating error from
      // adding one for an exact multiple. With 60 s, timescale 1000 and duration 4000, this gives
      // 15.
      const auto count = static_cast<std::int64_t>(
          std::ceil(periodSeconds * static_cast<double>(t.timescale) / static_cast<double>(t.duration) - 1e-9));
      if (count > 10'000'000) return StreamProblem::notStream;
      for (std::int64_t k = 0; k < count; ++k)
        if (!segment(k * t.duration)) return StreamProblem::notWeb;
      track.seconds = periodSeconds;
    } else {
      // A template with neither a timeline nor both a duration and a known period length cannot be
      // expanded.
      return StreamProblem::notStream;
    }
  } else {
    // SegmentBase, or nothing: the representation is its BaseURL's file.
    StreamPiece p;
    p.uri = r.base;
    if (!add(std::move(p))) return StreamProblem::notWeb;
    track.seconds = periodSeconds;
  }
  // A list or template that produced no piece is reported as empty.
  return track.pieces.empty() ? StreamProblem::empty : StreamProblem::none;
}

// The deleter frees the document on every return from readDash; Representation's node and set
// pointers are invalid after that.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

}  // namespace

bool looksLikeDash(std::string_view text) {
  // The first element, after a byte order mark, the XML declaration and
  // comments, is MPD (in any namespace prefix): a page that merely names
  // one, or a video's bytes, is not a manifest.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Whitespace, processing instructions and comments are skipped in any order and any number
  // before the first element.
  for (;;) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
      text.remove_prefix(1);
    // Anything else, including a DOCTYPE, ends the skipping; an unterminated comment or
    // instruction means no manifest.
    const std::string_view close = text.substr(0, 2) == "<?" ? "?>" : text.substr(0, 4) == "<!--" ? "-->" : "";
    if (close.empty()) break;
    const std::size_t end = text.find(close);
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end + close.size());
  }
  if (text.empty() || text.front() != '<') return false;
  // The name takes letters, digits, _, -, . and :, so "<mpd:MPD " gives "mpd:MPD", which the
  // suffix test accepts, while "<MPDX>" is refused.
  std::size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-' ||
                             text[i] == '.' || text[i] == ':'))
    ++i;
  const std::string_view name = text.substr(1, i - 1);
  return name == "MPD" || (name.size() > 4 && name.substr(name.size() - 4) == ":MPD");
}

// Digits and dots are gathered and applied to the designator that follows: "PT1M3.5S" gives 60 +
// 3.5 = 63.5. D counts only before T, and H, M and S only after it, so "P1M" (months) gives -1. A
// number with no designator, or a designator with no number, also gives -1.
double isoDurationSeconds(std::string_view text) {
  if (text.empty() || text.front() != 'P') return -1;
  double seconds = 0;
  bool time = false;
  std::string numberText;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'T') {
      time = true;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      numberText += c;
      continue;
    }
    if (numberText.empty()) return -1;
    // strtod takes only the valid leading part, so "1.2.3" reads as 1.2.
    const double v = std::strtod(numberText.c_str(), nullptr);
    numberText.clear();
    if (c == 'D' && !time) seconds += v * 86400;
    else if (c == 'H' && time) seconds += v * 3600;
    else if (c == 'M' && time) seconds += v * 60;
    else if (c == 'S' && time) seconds += v;
    else return -1;  // years and months have no fixed length
  }
  return numberText.empty() ? seconds : -1;
}

DashManifest readDash(std::string_view text, const std::string& address, const QualityChoice& choice,
                      StreamPlan* plan) {
  DashManifest m;
  // No network, no entities expanded, no DTD loaded: the manifest's text alone.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), address.c_str(),
                                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                  XML_PARSE_NOWARNING));
  // A failed parse leaves doc null and so root null, reported as notStream like any other non-MPD
  // document.
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || !named(root, "MPD")) {
    m.problem = StreamProblem::notStream;
    return m;
  }
  // A live manifest is refused before any period is read.
  if (attribute(root, "type") == "dynamic") {
    m.problem = StreamProblem::live;
    return m;
  }
  xmlNode* period = child(root, "Period");
  if (!period) {
    m.problem = StreamProblem::empty;
    return m;
  }
  // The Period's duration is preferred, then the presentation's. If both fail, seconds stays -1,
  // which the template-duration path refuses and a single-file track keeps as its length.
  double seconds = isoDurationSeconds(attribute(period, "duration"));
  if (seconds < 0) seconds = isoDurationSeconds(attribute(root, "mediaPresentationDuration"));
  const std::string periodBase = baseOf(period, baseOf(root, address));
  std::vector<Representation> videos, audios;
  bool protectedSeen = false;
  for (xmlNode* set : children(period, "AdaptationSet")) {
    // Protected sets and representations are skipped rather than failed; they matter only when
    // nothing else remains.
    if (child(set, "ContentProtection")) {
      protectedSeen = true;
      continue;
    }
    const std::string setBase = baseOf(set, periodBase);
    // Concatenating the two lets either one classify the set: "video" + "video/mp4" both contain
    // video, and the representation's mimeType is appended below.
    const std::string setType = attribute(set, "contentType") + attribute(set, "mimeType");
    for (xmlNode* node : children(set, "Representation")) {
      if (child(node, "ContentProtection")) {
        protectedSeen = true;
        continue;
      }
      Representation r;
      r.id = attribute(node, "id");
      r.bandwidth = number(attribute(node, "bandwidth"), 0);
      // Width and height fall back to the set's values, then to 0.
      r.width = static_cast<int>(number(attribute(node, "width"), number(attribute(set, "width"), 0)));
      r.height = static_cast<int>(number(attribute(node, "height"), number(attribute(set, "height"), 0)));
      r.codecs = attribute(node, "codecs");
      if (r.codecs.empty()) r.codecs = attribute(set, "codecs");
      const std::string type = setType + attribute(node, "mimeType");
      // A type mentioning audio makes the representation audio even if it also mentions video. A
      // video needs "video" in its type or a positive height.
      r.audio = type.find("audio") != std::string::npos;
      const bool video = type.find("video") != std::string::npos || r.height > 0;
      if (!r.audio && !video) continue;  // subtitles, images
      r.node = node;
      r.set = set;
      r.base = baseOf(node, setBase);
      (r.audio ? audios : videos).push_back(std::move(r));
    }
  }
  if (videos.empty() && audios.empty()) {
    m.problem = protectedSeen ? StreamProblem::protectedContent : StreamProblem::empty;
    return m;
  }
  // On equal bandwidth, the first audio in document order is kept, because the comparison is
  // strict.
  const Representation* bestAudio = nullptr;
  for (const Representation& a : audios)
    if (!bestAudio || a.bandwidth > bestAudio->bandwidth) bestAudio = &a;
  for (const Representation& v : videos) {
    StreamQuality q;
    // A video at 2000000 with "avc1.64001f", paired with audio at 128000 with "mp4a.40.2", gives
    // 2128000 and "avc1.64001f,mp4a.40.2".
    q.bandwidth = v.bandwidth + (bestAudio ? bestAudio->bandwidth : 0);
    q.width = v.width;
    q.height = v.height;
    q.codecs = v.codecs + (bestAudio ? "," + bestAudio->codecs : "");
    q.where = v.id;
    q.audioWhere = bestAudio ? bestAudio->id : "";
    m.qualities.push_back(std::move(q));
  }
  // Exactly one audio-only quality is added, from the best audio, so there are videos + 1
  // qualities when any audio exists.
  if (bestAudio) {
    StreamQuality q;
    q.audioOnly = true;
    q.bandwidth = bestAudio->bandwidth;
    q.codecs = bestAudio->codecs;
    q.where = bestAudio->id;
    m.qualities.push_back(std::move(q));
  }
  sortQualities(m.qualities);
  m.chosen = chooseQuality(m.qualities, choice);
  // Without a plan, only the qualities and the choice are returned, and no segment is expanded.
  if (!plan) return m;
  // qualities is not empty here, since at least one video or audio representation was kept.
  const StreamQuality& q = m.qualities[static_cast<std::size_t>(m.chosen)];
  // With duplicate ids, the first representation wins. An id not found gives null, which the loop
  // skips.
  const auto byId = [&](const std::vector<Representation>& reps, const std::string& id) -> const Representation* {
    for (const Representation& r : reps)
      if (r.id == id) return &r;
    return nullptr;
  };
  // The video track comes first, then its paired audio; an audio-only choice yields just its own
  // track.
  for (const Representation* r : {q.audioOnly ? byId(audios, q.where) : byId(videos, q.where),
                                  q.audioOnly ? nullptr : byId(audios, q.audioWhere)}) {
    if (!r) continue;
    StreamTrack track;
    const StreamProblem problem = trackOf(*r, seconds, track);
    // One failing track clears every track, so the plan is either complete or empty, while m still
    // carries the qualities and the chosen index.
    if (problem != StreamProblem::none) {
      m.problem = problem;
      plan->tracks.clear();
      return m;
    }
    plan->tracks.push_back(std::move(track));
  }
  return m;
}

}  // namespace zumelo
