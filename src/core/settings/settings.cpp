/*
 * Reads and writes the settings file as key=value lines, and converts speed limits between text
 * such as "512K" and bytes a second. readSettings starts from the defaults and overwrites only
 * those a usable line gives, and it records the first line it could not use. writeSettings writes
 * the settings back in the forms readSettings accepts, through a temporary file that is renamed
 * over the old one.
 */
#include "core/settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/file_tags.h"
#include "net/net_settings.h"
#include "net/site_access.h"
#include "text/visible_text.h"

namespace zumelo {
namespace {

// Strips spaces, tabs and carriage returns (the end of a CRLF line) from both ends; a string of
// nothing else becomes "".
std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// XDG_CONFIG_HOME counts only when it is an absolute path, otherwise HOME decides; with neither
// the result is "", which readSettings and writeSettings take as no file.
std::string settingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/zumelo/settings.ini";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/zumelo/settings.ini";
  return "";
}

std::optional<std::int64_t> parseRate(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  // Fifteen digits stay far inside the range of std::stoll, so the conversion cannot throw; text
  // without leading digits, such as "k" or "-1", is refused.
  if (digits == 0 || digits > 15) return std::nullopt;
  const std::int64_t value = std::stoll(t.substr(0, digits));
  const std::string unit = t.substr(digits);
  std::int64_t scale = 1;
  if (unit.empty() || unit == "b" || unit == "B") {
    // bytes as they are
  } else if (unit.size() != 1) {
    return std::nullopt;
  } else if (unit[0] == 'k' || unit[0] == 'K') {
    scale = 1024;
  } else if (unit[0] == 'm' || unit[0] == 'M') {
    scale = 1024 * 1024;
  } else if (unit[0] == 'g' || unit[0] == 'G') {
    scale = 1024 * 1024 * 1024;
  } else {
    return std::nullopt;
  }
  // Checked before it is multiplied: past the limit it is refused, never
  // wrapped round to some other rate.
  if (value > kMaxLimitRate / scale) return std::nullopt;
  // For "512k": 512 is at most kMaxLimitRate / 1024, so the result is 512 × 1024 = 524288.
  return value * scale;
}

std::string rateText(std::int64_t bytesPerSecond) {
  if (bytesPerSecond <= 0) return "0";
  const char* units[] = {"", "K", "M", "G"};
  int u = 0;
  // Divides while 1024 goes evenly, at most three times, giving the largest exact unit: 2097152
  // gives "2M", 1536 stays "1536"; parseRate reads each such text back to the same number.
  while (u < 3 && bytesPerSecond % 1024 == 0) {
    bytesPerSecond /= 1024;
    ++u;
  }
  return std::to_string(bytesPerSecond) + units[u];
}

Settings readSettings(const std::string& path, SettingsProblem* problem) {
  Settings s;
  // Cleared first, so a problem from an earlier read never survives this one.
  if (problem) *problem = {};
  if (path.empty()) return s;
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string bare = trimmed(line);
    // Blank lines, comments starting with '#' or ';', and section headers such as "[zumelo]" are
    // skipped and never reported.
    if (bare.empty() || bare[0] == '#' || bare[0] == ';' || bare[0] == '[') continue;
    const std::size_t eq = bare.find('=');
    // A line without '=' gets an empty key, falls to the unknown-key case and is reported.
    const std::string key = eq == std::string::npos ? "" : trimmed(bare.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : trimmed(bare.substr(eq + 1));
    bool used = true;
    if (key == "proxy") {
      used = value.empty() || isProxyAddress(value);
      if (used) s.proxy = value;
    } else if (key == "limit-rate") {
      const auto rate = parseRate(value);
      used = rate.has_value();
      if (rate) s.limitRate = *rate;
    } else if (key == "jobs") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number: "4x" stops strtol at "x" and is refused, as are "" and
      // anything outside kMinJobs to kMaxJobs.
      used = !value.empty() && *end == '\0' && n >= kMinJobs && n <= kMaxJobs;
      if (used) s.jobs = static_cast<int>(n);
    } else if (key == "cookies") {
      used = validCookieFile(value);
      if (used) s.cookieFile = value;
    } else if (key == "audio-format") {
      AudioFormat format;
      used = audioFormatFrom(value, format);
      if (used) s.audioFormat = value;
    } else {
      used = false;
    }
    // The count includes skipped lines, so the number matches the file line for line.
    if (!used && problem && !*problem) *problem = {number, bare, path};
  }
  return s;
}

bool writeSettings(const std::string& path, const Settings& settings) {
  if (path.empty()) return false;
  const std::filesystem::path file(path);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ostringstream text;
  text << "[zumelo]\n"
       << "proxy=" << settings.proxy << "\n"
       << "limit-rate=" << rateText(settings.limitRate) << "\n"
       << "jobs=" << settings.jobs << "\n";
  // Cookies and audio format are written only when they differ from their defaults.
  if (!settings.cookieFile.empty()) text << "cookies=" << settings.cookieFile << "\n";
  if (settings.audioFormat != "copy") text << "audio-format=" << settings.audioFormat << "\n";
  const std::string body = text.str();
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The bytes are flushed before the rename, so the file at path holds either the old settings or
  // all of the new ones.
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool validProxy(const std::string& proxy) { return isProxyAddress(proxy); }

bool readableCookieFile(const std::string& path) { return validCookieFile(path) && CookieJar::read(path) != nullptr; }

bool validCookieFile(const std::string& path) {
  return path.empty() || (path.front() == '/' && path.size() < 4096 && !holdsControl(path));
}

}  // namespace zumelo
