/*
 * Reads and writes the program's settings as a small key=value file. settingsPath picks the file
 * under XDG_CONFIG_HOME or HOME. readSettings starts from a default Settings and overrides only
 * the keys it knows, and only with values that parse; writeSettings writes every field back.
 * parseRate and rateText turn rates into bytes per second and back, so a written rate reads back
 * as the same number.
 */
#include "app/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zumelo {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so a line ending in CRLF still matches
// its key; a string of only those becomes empty.
std::string trimmed(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string settingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME; with neither, the empty path makes
  // readSettings return defaults and writeSettings return false.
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
  // Only the leading digits form the number, and more than 15 are refused. For example "512k"
  // gives 3 digits, value 512 and unit "k", so the result is 524288.
  if (digits == 0 || digits > 15) return std::nullopt;
  std::int64_t value = std::stoll(t.substr(0, digits));
  const std::string unit = t.substr(digits);
  if (unit.empty() || unit == "b" || unit == "B") return value;
  // Longer suffixes such as "KB" are refused, and so are unknown letters.
  if (unit.size() != 1) return std::nullopt;
  switch (unit[0]) {
    case 'k':
    case 'K':
      return value * 1024;
    case 'm':
    case 'M':
      return value * 1024 * 1024;
    case 'g':
    case 'G':
      return value * 1024 * 1024 * 1024;
    default:
      return std::nullopt;
  }
}

std::string rateText(std::int64_t bytesPerSecond) {
  // Zero and negative rates are both written as "0".
  if (bytesPerSecond <= 0) return "0";
  const char* units[] = {"", "K", "M", "G"};
  int u = 0;
  // Divides while 1024 divides exactly, at most three times: 3145728 becomes "3M", while 1536
  // stays "1536" because 1536 % 1024 is 512.
  while (u < 3 && bytesPerSecond % 1024 == 0) {
    bytesPerSecond /= 1024;
    ++u;
  }
  return std::to_string(bytesPerSecond) + units[u];
}

Settings readSettings(const std::string& path) {
  Settings s;
  if (path.empty()) return s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    // Comments, section headers and lines without '=' are skipped. Only the first '=' splits the
    // line, so a value may contain more of them.
    if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq));
    const std::string value = trimmed(line.substr(eq + 1));
    if (key == "proxy") {
      s.proxy = value;
    } else if (key == "limit-rate") {
      if (const auto rate = parseRate(value)) s.limitRate = *rate;
    } else if (key == "jobs") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number within kMinJobs..kMaxJobs; otherwise the earlier value,
      // at first the default, stays.
      if (!value.empty() && *end == '\0' && n >= kMinJobs && n <= kMaxJobs) s.jobs = static_cast<int>(n);
    }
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
  const std::string body = text.str();
  // Writing goes to a sibling ".new" file, which is renamed over the target only after a full
  // write, fsync and close.
  const std::string temp = path + ".new";
  // O_NOFOLLOW refuses a symbolic link at the temporary name, and mode 0600 keeps a newly created
  // file private to the user.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && ::fsync(fd) == 0;
  // close runs even when the write failed, and its failure also counts.
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is unlinked and the old settings file stays untouched.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace zumelo
