# One INTERFACE target carries the language level, warnings and sanitizer
# flags for our own targets; third-party code never sees them.
add_library(zumelo_options INTERFACE)
target_compile_features(zumelo_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# C++20's designated initializers name only the fields they set, the rest
# keeping their defaults; GCC 12 warns about those left out all the same
# (later GCCs do not), so that warning is off.
target_compile_options(zumelo_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(ZUMELO_WERROR)
  target_compile_options(zumelo_options INTERFACE -Werror)
endif()

if(ZUMELO_SANITIZE)
  set(_san "")
  foreach(s IN LISTS ZUMELO_SANITIZE)
    list(APPEND _san "-fsanitize=${s}")
  endforeach()
  list(JOIN _san " " _san_str)
  # Applied globally so that gtest's main and our libraries agree on the runtime.
  add_compile_options(${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(${_san})
endif()

# Coverage for the fuzzers in every library they link.
if(ZUMELO_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
