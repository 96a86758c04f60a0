#pragma once
// Splits a fuzz input into parts at zero bytes (texts never hold one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zumelo::fuzz {

inline std::vector<std::string> parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::vector<std::string> out(count);
  std::size_t k = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && k + 1 < count) {
      ++k;
    } else {
      out[k] += static_cast<char>(data[i]);
    }
  }
  return out;
}

// A broken invariant is a crash the fuzzer reports.
inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace zumelo::fuzz
