#pragma once
// The user's settings: the proxy, the overall speed limit and how many
// downloads run at once. Kept as "key=value" lines in the config folder
// ($XDG_CONFIG_HOME/zumelo/settings.ini, else ~/.config/zumelo/settings.ini);
// the session applies them to every request in one place.
#include <cstdint>
#include <optional>
#include <string>

namespace zumelo {

struct Settings {
  // The proxy of every request ("http://host:port", "socks5h://host:port");
  // "" for the environment's (http_proxy, https_proxy, all_proxy, no_proxy).
  std::string proxy;
  // Bytes per second for all downloads together; 0 for no limit.
  std::int64_t limitRate = 0;
  // Downloads that run at once.
  int jobs = 3;
  // A cookie file in the Netscape format (a whole path; "" none): each
  // request carries the cookies of it that belong to its address.
  std::string cookieFile;
  // What 下载音频 saves: "copy" (the sound's own packets), "m4a" or "mp3".
  std::string audioFormat = "copy";
  bool operator==(const Settings&) const = default;
};

inline constexpr int kMinJobs = 1;
inline constexpr int kMaxJobs = 10;
// The largest speed limit taken: 1024G a second (far above any link, far
// below where the arithmetic of bytes a second could overflow).
inline constexpr std::int64_t kMaxLimitRate = 1024LL * 1024 * 1024 * 1024;

// Where the settings are kept (native path); "" without a home.
std::string settingsPath();
// The settings in the file; the defaults for what is missing, unreadable or
// out of range.
// A line of the settings file that was not used: an unknown key, or a
// value out of its range or not a value at all (line counts from 1; 0 for
// none).
struct SettingsProblem {
  int line = 0;
  std::string text;  // the line as it stands
  std::string path;
  explicit operator bool() const { return line > 0; }
};
// The settings kept at `path`; what cannot be read keeps its default, and
// the first such line is told in `problem`.
Settings readSettings(const std::string& path, SettingsProblem* problem = nullptr);
// Writes the file whole (a new file renamed over the old one, mode 0600,
// its folder made where missing). False when it could not be written.
bool writeSettings(const std::string& path, const Settings& settings);

// A rate as curl's --limit-rate takes it: a number of bytes per second,
// with k, M or G (powers of 1024) after it; "0" for none; at most
// kMaxLimitRate. Nothing for anything else.
std::optional<std::int64_t> parseRate(const std::string& text);
// A proxy the settings take: "scheme://host[:port]" with a scheme libcurl
// knows.
bool validProxy(const std::string& proxy);
// A cookie file the settings and a download take: "" or a whole path
// without control characters (see holdsControl); whether it can be read
// is found when it is used.
bool validCookieFile(const std::string& path);
// Whether the cookie file at `path` can be read as one now.
bool readableCookieFile(const std::string& path);
// The rate in the same form ("512K", "2M", "0").
std::string rateText(std::int64_t bytesPerSecond);

}  // namespace zumelo
