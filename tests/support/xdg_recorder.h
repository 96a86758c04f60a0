#pragma once
// The desktop's real opener with a handler that only records: a scratch
// HOME holds a .desktop entry for a small shell script and a mimeapps.list
// that makes it the default for the thunder, http, https and file schemes
// and for the file types the program downloads. Debian's xdg-open then runs
// the script with exactly what a user's player or download manager would
// get. xdg-open uses scheme handlers only with DISPLAY set; no X server is
// needed for that.
//
// Sets HOME, DISPLAY and the XDG variables of this process while it lives
// (create it before any thread that reads the environment starts).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zumelo::test {

class XdgRecorder {
 public:
  // With `thunder` false, no program takes thunder:// links on this
  // desktop; with `web` false, none takes http or https addresses either
  // (and no browser is named: xdg-open finds no method).
  explicit XdgRecorder(const std::filesystem::path& home, bool thunder = true, bool web = true) : home_(home) {
    namespace fs = std::filesystem;
    fs::create_directories(home_ / ".local/share/applications");
    fs::create_directories(home_ / ".config");
    const fs::path script = home_ / "record-open.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log().string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* types[] = {"x-scheme-handler/thunder",
                           "x-scheme-handler/http",
                           "x-scheme-handler/https",
                           "x-scheme-handler/file",
                           "video/mp4",
                           "video/x-flv",
                           "application/octet-stream",
                           "text/plain",
                           "application/x-yuv4mpeg"};
    std::ofstream desktop(home_ / ".local/share/applications/zumelo-test-recorder.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %u\nMimeType=";
    std::ofstream apps(home_ / ".config/mimeapps.list");
    apps << "[Default Applications]\n";
    for (const char* t : types) {
      if (!thunder && std::string(t) == "x-scheme-handler/thunder") continue;
      if (!web && std::string(t).rfind("x-scheme-handler/http", 0) == 0) continue;
      desktop << t << ';';
      apps << t << "=zumelo-test-recorder.desktop\n";
    }
    desktop << '\n';
    for (const char* name :
         {"HOME", "DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("DISPLAY", ":0", 1);
  }
  ~XdgRecorder() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  XdgRecorder(const XdgRecorder&) = delete;
  XdgRecorder& operator=(const XdgRecorder&) = delete;

  std::filesystem::path log() const { return home_ / "opened.log"; }

  // Every argument the handler was started with, in order.
  std::vector<std::string> opened() const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zumelo::test
