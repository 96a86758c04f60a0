#include "text/text_extract.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/codepage.h"

namespace zumelo {
namespace {

constexpr std::size_t npos = std::string_view::npos;

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool hasAsciiLetter(std::string_view s) {
  for (unsigned char c : s) {
    if (isAsciiLetter(c)) return true;
  }
  return false;
}

bool equalFolded(const char* p, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (foldAscii(static_cast<unsigned char>(p[i])) != foldAscii(static_cast<unsigned char>(needle[i]))) {
      return false;
    }
  }
  return true;
}

// Searches `text` for `needle` from byte offset `from`, accepting only matches
// that start on a character boundary: in UTF-8 every byte that does not
// continue a character (10xxxxxx) starts one, so the test looks at the
// candidate's own byte.
//
// Candidates come from memmem where case does not matter for the needle, and
// otherwise from a 16-bytes-at-a-time scan that compares the first and the
// last byte of the needle (letters folded) before comparing the rest.
class BoundaryFinder {
 public:
  BoundaryFinder(std::string_view text, std::string_view needle, bool caseSensitive) : text_(text), needle_(needle) {
    folded_ = !caseSensitive && hasAsciiLetter(needle);
    lowered_ = needle;
    // Markers are nearly always written in lower case already: copy only when not.
    if (folded_ && std::any_of(needle.begin(), needle.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      loweredCopy_.assign(needle);
      for (char& c : loweredCopy_) c = static_cast<char>(foldAscii(static_cast<unsigned char>(c)));
      lowered_ = loweredCopy_;
    }
  }

  // Offset of the match, or npos. Requires a non-empty needle.
  std::size_t find(std::size_t from) const {
    std::size_t pos = from;
    while (pos + needle_.size() <= text_.size()) {
      const std::size_t cand = folded_ ? nextFolded(pos) : nextExact(pos);
      if (cand == npos) return npos;
      // A byte 10xxxxxx continues a character: no match starts there.
      if ((static_cast<unsigned char>(text_[cand]) & 0xC0) != 0x80) return cand;
      pos = cand + 1;
    }
    return npos;
  }

 private:
  std::size_t nextExact(std::size_t pos) const {
    const void* p = memmem(text_.data() + pos, text_.size() - pos, needle_.data(), needle_.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : npos;
  }

  // The first position at or after pos where the needle matches with ASCII
  // letters folded.
  std::size_t nextFolded(std::size_t pos) const {
    const std::size_t n = lowered_.size();
    const char* hay = text_.data();
    const std::size_t size = text_.size();
    const auto first = static_cast<unsigned char>(lowered_[0]);
    const auto last = static_cast<unsigned char>(lowered_[n - 1]);
    std::size_t i = pos;
#if defined(__SSE2__)
    // OR-ing 0x20 folds an upper-case letter onto its lower case; it also
    // folds a few other bytes together, which the full comparison sorts out.
    const __m128i firstWant = _mm_set1_epi8(static_cast<char>(first));
    const __m128i lastWant = _mm_set1_epi8(static_cast<char>(last));
    const __m128i firstFold = _mm_set1_epi8(isAsciiLetter(first) ? 0x20 : 0);
    const __m128i lastFold = _mm_set1_epi8(isAsciiLetter(last) ? 0x20 : 0);
    for (; i + n - 1 + 16 <= size; i += 16) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i)), firstFold);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + n - 1)), lastFold);
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstWant), _mm_cmpeq_epi8(b, lastWant))));
      while (mask != 0) {
        const std::size_t cand = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (equalFolded(hay + cand, lowered_)) return cand;
        mask &= mask - 1;
      }
    }
#endif
    for (; i + n <= size; ++i) {
      if (foldAscii(static_cast<unsigned char>(hay[i])) == first && equalFolded(hay + i, lowered_)) return i;
    }
    return npos;
  }

  std::string_view text_;
  std::string_view needle_;
  std::string_view lowered_;  // the needle with its letters folded
  std::string loweredCopy_;
  bool folded_ = false;
};

// A marker with its quote tokens replaced. Most markers hold none; they are
// used in place, without a copy.
class Marker {
 public:
  explicit Marker(std::string_view marker) : view_(marker) {
    if (marker.find('#') != std::string_view::npos) {
      owned_ = replaceToken(marker);
      view_ = owned_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  static std::string replaceToken(std::string_view marker);
  std::string_view view_;
  std::string owned_;
};

std::string Marker::replaceToken(std::string_view marker) {
  const std::string& token = quoteToken();
  std::string out(marker);
  for (std::size_t p = out.find(token); p != std::string::npos; p = out.find(token, p + 1)) {
    out.replace(p, token.size(), "\"");
  }
  return out;
}

// True when a marker holds a character that keeps a pattern meaning after
// escapeMarker, or one that escapeMarker escapes (then the scanner and the
// pattern engine agree anyway, but the engine is the reference).
bool hasPatternSpecial(std::string_view marker) {
  for (std::size_t i = 0; i < marker.size(); ++i) {
    const auto c = static_cast<unsigned char>(marker[i]);
    if (c >= 0x80) continue;  // part of a character, never special
    if (std::strchr("?*+[](){}.|^$\\", c) != nullptr && c != 0) return true;
  }
  return false;
}

void appendItem(std::vector<std::string>& items, std::string_view found, std::string_view left, std::string_view right,
                const ExtractOptions& o) {
  if (o.maxLength != 0 && found.size() > o.maxLength) return;
  std::string t;
  if (o.keepLeft) t += left;
  t += o.prefix;
  t += found;
  t += o.suffix;
  if (o.keepRight) t += right;
  items.push_back(std::move(t));
}

void extractWithPattern(std::string_view source, std::string_view left, std::string_view right,
                        std::vector<std::string>& items, const ExtractOptions& o) {
  const std::string pattern = "(?m)" + escapeMarker(left) + "([\\s|\\S]*?)" + escapeMarker(right);
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  if (!re.ok() || re.NumberOfCapturingGroups() < 1) return;  // a rejected pattern gives nothing

  const std::string_view subject = source;
  const re2::StringPiece text(subject.data(), subject.size());
  re2::StringPiece groups[2];
  std::size_t pos = 0;
  while (pos <= subject.size() && re.Match(text, pos, subject.size(), RE2::UNANCHORED, groups, 2)) {
    appendItem(items, std::string_view(groups[1].data(), groups[1].size()), left, right, o);
    std::size_t end = static_cast<std::size_t>(groups[0].data() - subject.data()) + groups[0].size();
    if (groups[0].empty()) {
      // An empty match: step over one character so the scan moves on.
      if (end >= subject.size()) break;
      ++end;
      while (end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) ++end;
    }
    pos = end;
  }
}

}  // namespace

const std::string& quoteToken() {
  static const std::string token = "#引号";
  return token;
}

long long findText(std::string_view text, std::string_view needle, long long start, bool caseSensitive) {
  const std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return -1;
  if (needle.empty()) return 1;
  BoundaryFinder finder(text, needle, caseSensitive);
  const std::size_t p = finder.find(from);
  return p == npos ? -1 : static_cast<long long>(p) + 1;
}

std::string textBetween(std::string_view source, std::string_view left, std::string_view right, long long start,
                        bool caseSensitive) {
  const Marker leftMarker(left);
  const Marker rightMarker(right);
  const std::string_view l = leftMarker.view();
  const std::string_view r = rightMarker.view();
  const long long p = findText(source, l, start, caseSensitive);
  if (p < 0) return "";  // the right marker would be searched for nothing
  const long long d = p + static_cast<long long>(l.size());
  const long long c = findText(source, r, d, caseSensitive);
  if (c < 0 || c <= d) return "";
  return std::string(source.substr(static_cast<std::size_t>(d - 1), static_cast<std::size_t>(c - d)));
}

namespace {

// The scan behind extractAll for plain markers: calls found(text) for each
// text between a left and the next right marker. False when the markers need
// the pattern engine instead.
template <class Found>
bool scanBetween(std::string_view source, std::string_view left, std::string_view right, Found found) {
  const Marker leftMarker(left);
  const Marker rightMarker(right);
  const std::string_view l = leftMarker.view();
  const std::string_view r = rightMarker.view();
  if (hasPatternSpecial(l) || hasPatternSpecial(r) || (l.empty() && r.empty())) return false;
  const BoundaryFinder leftFinder(source, l, false);
  const BoundaryFinder rightFinder(source, r, false);
  std::size_t pos = 0;
  while (pos <= source.size()) {
    const std::size_t lp = l.empty() ? pos : leftFinder.find(pos);
    if (lp == npos) break;
    const std::size_t d = lp + l.size();
    const std::size_t rp = r.empty() ? d : rightFinder.find(d);
    if (rp == npos) break;
    found(source.substr(d, rp - d));
    pos = rp + r.size();
  }
  return true;
}

}  // namespace

std::size_t extractAll(std::string_view source, std::string_view left, std::string_view right,
                       std::vector<std::string>& items, const ExtractOptions& options) {
  items.clear();
  const bool scanned =
      scanBetween(source, left, right, [&](std::string_view t) { appendItem(items, t, left, right, options); });
  if (!scanned) extractWithPattern(source, left, right, items, options);
  return items.size();
}

std::size_t extractAllViews(std::string_view source, std::string_view left, std::string_view right,
                            std::vector<std::string_view>& items, std::vector<std::string>& storage) {
  items.clear();
  storage.clear();
  if (!scanBetween(source, left, right, [&](std::string_view t) { items.push_back(t); })) {
    extractWithPattern(source, left, right, storage, {});
    items.assign(storage.begin(), storage.end());
  }
  return items.size();
}

std::string escapeMarker(std::string_view marker) {
  const std::string first =
      replacePairs(marker, {{"?", "\\?"}, {"*", "\\*"}, {"+", "\\+"}, {"[", "\\["}, {"]", "\\]"}});
  return replacePairs(first, {{"(", "\\("}, {")", "\\)"}, {"{", "\\{"}, {"}", "\\}"}, {quoteToken(), "\""}});
}

std::string replacePairs(std::string_view text, std::initializer_list<ReplacePair> pairs,
                         const ReplaceOptions& options) {
  std::string current(text);
  const std::size_t from = options.start <= 1 ? 0 : static_cast<std::size_t>(options.start - 1);
  std::size_t used = 0;
  for (const ReplacePair& pair : pairs) {
    if (++used > 5) break;
    if (pair.find.empty() || current.empty() || from >= current.size() || options.count == 0) continue;
    const BoundaryFinder finder(current, pair.find, options.caseSensitive);
    std::size_t hit = finder.find(from);
    if (hit == npos) continue;  // nothing to replace: no copy
    std::string out(current.substr(0, from));
    std::size_t pos = from;
    long long done = 0;
    while (options.count < 0 || done < options.count) {
      if (done > 0) hit = finder.find(pos);
      if (hit == npos) break;
      out.append(current, pos, hit - pos);
      out += pair.replacement;
      pos = hit + pair.find.size();
      ++done;
    }
    out.append(current, pos, std::string::npos);
    current = std::move(out);
  }
  return current;
}

long long readInteger(std::string_view text) {
  // Full-width forms in UTF-8: digits EF BC 90..99 (U+FF10..FF19), plus
  // EF BC 8B, minus EF BC 8D, the ideographic space E3 80 80.
  std::size_t i = 0;
  auto charAt = [&](std::size_t k, int& width) -> int {
    const auto b = static_cast<unsigned char>(text[k]);
    width = 1;
    if (b < 0x80) return b;
    const std::string_view three = text.substr(k, 3);
    if (three.size() == 3 && three.substr(0, 2) == "\xEF\xBC") {
      width = 3;
      const auto t = static_cast<unsigned char>(three[2]);
      if (t >= 0x90 && t <= 0x99) return '0' + (t - 0x90);
      if (t == 0x8B) return '+';
      if (t == 0x8D) return '-';
      return -1;
    }
    if (three == "\xE3\x80\x80") {
      width = 3;
      return ' ';
    }
    // Any other character: its whole sequence.
    while (k + static_cast<std::size_t>(width) < text.size() &&
           (static_cast<unsigned char>(text[k + static_cast<std::size_t>(width)]) & 0xC0) == 0x80) {
      ++width;
    }
    return -1;
  };
  int width = 1;
  while (i < text.size()) {
    const int c = charAt(i, width);
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    i += width;
  }
  bool negative = false;
  if (i < text.size()) {
    const int c = charAt(i, width);
    if (c == '+' || c == '-') {
      negative = c == '-';
      i += width;
    }
  }
  unsigned long long value = 0;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  while (i < text.size()) {
    const int c = charAt(i, width);
    if (c < '0' || c > '9') break;
    value = value > (kMax - (c - '0')) / 10 ? kMax : value * 10 + (c - '0');
    i += width;
  }
  return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

}  // namespace zumelo
