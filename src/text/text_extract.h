#pragma once
// The text toolkit every scraper uses: the text between two markers, every
// text between two markers, and chained find-and-replace.
//
// Texts are UTF-8. Positions count bytes from 1; no match ever starts inside
// a character (on a byte 10xxxxxx). Where case is ignored only the 26 ASCII
// letters fold. Pure functions,
// safe on any thread; cost is linear in the size of the text.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zumelo {

// The five-byte quote token "#引号": stands for a double quote in markers.
const std::string& quoteToken();

// Position (from 1) of the first occurrence of `needle` at or after `start`
// (0 and 1 both mean the beginning), starting on a character boundary; -1 when
// there is none. An empty needle is found at 1 whenever the text from `start`
// on is not empty.
long long findText(std::string_view text, std::string_view needle, long long start = 1, bool caseSensitive = false);

// The text between the first left marker at or after `start` and the next
// right marker after it; "" when either is missing. "#引号" in a marker stands
// for a double quote.
std::string textBetween(std::string_view source, std::string_view left, std::string_view right, long long start = 0,
                        bool caseSensitive = false);

struct ExtractOptions {
  std::size_t maxLength = 0;  // 0: no limit; longer texts are skipped
  std::string prefix;
  std::string suffix;
  bool keepLeft = false;
  bool keepRight = false;
};

// Every text between a left and the next right marker, left to right, never
// overlapping, ASCII letters without regard to case. `items` is emptied first.
// Markers with pattern-special characters keep their pattern meaning and go
// to a linear-time regular-expression engine; plain markers use a scanner.
// Returns the number of texts in `items`.
std::size_t extractAll(std::string_view source, std::string_view left, std::string_view right,
                       std::vector<std::string>& items, const ExtractOptions& options = {});

// The same as extractAll with default options, giving views into `source`
// instead of copies (the scrapers' hot path; views stay valid while `source`
// lives). Markers with pattern-special characters still work: their texts
// are then held in `storage`.
std::size_t extractAllViews(std::string_view source, std::string_view left, std::string_view right,
                            std::vector<std::string_view>& items, std::vector<std::string>& storage);

// A marker ready to stand in a pattern: ?*+[](){} escaped, "#引号" to a quote;
// ". | ^ $ \" keep their pattern meaning.
std::string escapeMarker(std::string_view marker);

struct ReplacePair {
  std::string_view find;
  std::string_view replacement;
};

struct ReplaceOptions {
  long long count = -1;  // -1: no limit; at most this many per pair
  long long start = 1;   // bytes before it stay unchanged; 0 counts as 1
  bool caseSensitive = false;
};

// Applies up to five pairs one after another: the output of a pair is the
// input of the next. An empty find text changes nothing.
std::string replacePairs(std::string_view text, std::initializer_list<ReplacePair> pairs,
                         const ReplaceOptions& options = {});

// Reads an integer as the program reads numbers from texts: full-width digits
// and signs count as ASCII, leading blanks are skipped, an optional sign and
// the digits up to the first other character are read; no digits give 0.
// Values beyond 64 bits saturate.
long long readInteger(std::string_view text);

}  // namespace zumelo
