#pragma once
// The real host names of the services the program talks to, in one place.
// Tests and the demo keep these names and redirect the connections instead
// (ZUMELO_CONNECT_TO), so requests look exactly as in production.
namespace zumelo::hosts {

inline constexpr const char* yinyuetaiSearch = "so.yinyuetai.com";
inline constexpr const char* yinyuetaiVideo = "v.yinyuetai.com";
inline constexpr const char* iqiyiSearch = "so.iqiyi.com";
inline constexpr const char* flvcdParse = "www.flvcd.com";
inline constexpr const char* flvcdDownParse = "vip.flvcd.com";

}  // namespace zumelo::hosts
