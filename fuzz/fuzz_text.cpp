// The text toolkit on arbitrary texts and markers.
#include "fuzz_support.h"
#include "text/text_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumelo;
  // The input is split at zero bytes into the source text and the left and right markers; a part
  // that is absent stays empty.
  const auto p = fuzz::parts(data, size, 3);
  const std::string& source = p[0];
  const std::string& left = p[1];
  const std::string& right = p[2];

  const std::string between = textBetween(source, left, right);
  fuzz::check(between.size() <= source.size());
  // A non-empty result must occur inside the source.
  if (!between.empty()) fuzz::check(source.find(between) != std::string::npos);

  std::vector<std::string> items;
  const std::size_t n = extractAll(source, left, right, items);
  fuzz::check(n == items.size());
  std::vector<std::string_view> views;
  std::vector<std::string> storage;
  // The view-based extraction must find as many items as the copying one.
  fuzz::check(extractAllViews(source, left, right, views, storage) == n);

  const long long at = findText(source, left);
  // The result is either -1 or a position counted from 1, at most the source's size.
  fuzz::check(at == -1 || (at >= 1 && static_cast<std::size_t>(at) <= source.size()));

  // Swapping each marker for the other in both directions is only checked for not crashing.
  const std::string replaced = replacePairs(source, {{left, right}, {right, left}});
  (void)replaced;
  (void)escapeMarker(left);
  (void)readInteger(source);
  return 0;
}
