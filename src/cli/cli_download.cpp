#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/download_command.h"
#include "app/download_queue.h"
#include "app/download_speed.h"
#include "app/search_run.h"
#include "app/texts.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "net/address.h"
#include "platform/files.h"
#include "text/codepage.h"

namespace zumelo::cli {
namespace {

std::atomic<bool> g_interrupted{false};
void onInterrupt(int) { g_interrupted = true; }

// The queue's reports, kept for the printing thread.
class Reports : public DownloadListener {
 public:
  void downloadChanged(const DownloadRecord& r) override {
    std::lock_guard lock(m_mutex);
    m_latest[r.id] = r;
  }
  void downloadRemoved(std::int64_t) override {}
  void historyProblem(const HistoryProblem& problem) override {
    std::lock_guard lock(m_mutex);
    m_problems.push_back(problem);
  }
  std::map<std::int64_t, DownloadRecord> latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
  }
  // Says the problems of the history not said yet (stderr); true when there
  // has been one.
  bool sayProblems() {
    std::lock_guard lock(m_mutex);
    for (; m_said < m_problems.size(); ++m_said) {
      std::fprintf(stderr, "%s\n", historyProblemLine(m_problems[m_said]).c_str());
      if (m_said == 0) std::fprintf(stderr, "%s\n", cliTexts().notKept.c_str());
    }
    return !m_problems.empty();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::int64_t, DownloadRecord> m_latest;
  std::vector<HistoryProblem> m_problems;
  std::size_t m_said = 0;
};

bool over(JobPhase p) { return p == JobPhase::finished || p == JobPhase::failed || p == JobPhase::cancelled; }

int shareOf(const DownloadRecord& r) {
  if (r.phase == JobPhase::finished || r.phase == JobPhase::placing) return 100;
  return r.total > 0 ? static_cast<int>(std::min<std::int64_t>(100, r.liveBytes * 100 / r.total)) : -1;
}

// One download's line: name, share, megabytes, speed and time left, or its ending.
std::string lineOf(const DownloadRecord& r) {
  const CliTexts& t = cliTexts();
  std::string line = gbkToUtf8(r.fileName) + "  ";
  switch (r.phase) {
    case JobPhase::finished:
      return line + t.done + "  " + gbkToUtf8(r.savedPath);
    case JobPhase::failed:
      return line + t.failed + gbkToUtf8(r.failure);
    case JobPhase::cancelled:
      return line + t.cancelled;
    case JobPhase::paused:
      return line + t.paused;
    case JobPhase::waiting:
      return line + t.waiting;
    case JobPhase::placing:
      return line + "100%  " + t.moving;
    case JobPhase::running:
      break;
  }
  const int share = shareOf(r);
  if (share >= 0) line += std::to_string(share) + "%  ";
  line += gbkToUtf8(megabytesText(r.liveBytes));
  if (r.total >= 0) line += "/" + gbkToUtf8(megabytesText(r.total));
  line += "MB";
  const std::string speed = speedText(r.bytesPerSecond);
  if (!speed.empty()) line += "  " + gbkToUtf8(speed);
  const std::string left = timeLeftText(r.liveBytes, r.total, r.bytesPerSecond);
  if (!left.empty()) line += "  " + t.timeLeft + gbkToUtf8(left);
  return line;
}

// Prints the lines: in a terminal redrawn in place, one per download;
// otherwise a plain line whenever a download changes phase or passes a
// tenth of its size.
class Printer {
 public:
  explicit Printer(std::size_t count) : m_terminal(::isatty(STDOUT_FILENO) == 1), m_count(count) {}
  void print(const std::vector<DownloadRecord>& rows) {
    if (m_terminal) {
      if (m_drawn) std::printf("\x1b[%zuA", m_count);
      for (const DownloadRecord& r : rows) std::printf("\r\x1b[K%s\n", lineOf(r).c_str());
      m_drawn = true;
    } else {
      for (const DownloadRecord& r : rows) {
        const std::pair<JobPhase, int> now{r.phase, r.phase == JobPhase::running ? std::max(shareOf(r), 0) / 10 : -1};
        const auto last = m_last.find(r.id);
        if (last != m_last.end() && last->second == now) continue;
        m_last[r.id] = now;
        std::printf("%s\n", lineOf(r).c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  bool m_terminal;
  std::size_t m_count;
  bool m_drawn = false;
  std::map<std::int64_t, std::pair<JobPhase, int>> m_last;  // what was printed last of each
};

}  // namespace

std::string fileNameOf(const std::string& address) {
  std::string path = address.substr(0, address.find_first_of("?#"));
  const std::size_t scheme = path.find("://");
  path = scheme == std::string::npos ? path : path.substr(scheme + 3);
  const std::size_t slash = path.find('/');
  std::string name = slash == std::string::npos ? "" : path.substr(path.rfind('/') + 1);
  return name.empty() ? gbkToUtf8(texts().untitledFileName) + ".mp4" : name;
}

namespace {

// The folder to save into (GBK, absolute, with its separator), or nothing,
// said, when it cannot take files.
std::optional<std::string> usableFolder(const std::string& folderArgument) {
  std::string folder = folderArgument;
  if (folder.empty() || folder[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    folder = std::string(cwd) + (folder.empty() ? "" : "/" + folder);
  }
  if (folder.back() != '/') folder += '/';
  if (!folderCanTake(utf8ToGbk(folder), 0)) {
    std::fprintf(stderr, "%s%s\n", cliTexts().folderUnusable.c_str(), folder.c_str());
    return std::nullopt;
  }
  return utf8ToGbk(folder);
}

struct Target {
  std::string address;
  std::string name;  // GBK
};

int runDownloads(const std::vector<Target>& wanted, const std::string& gbkFolder, bool someMissing,
                 int connections);

}  // namespace

int downloadCommand(const std::vector<std::string>& addresses, const std::string& folderArgument, int connections) {
  std::vector<Target> wanted;
  for (const std::string& a : addresses) {
    const std::string address = escapeSpaces(a);
    if (!isWebAddress(address)) {
      std::fprintf(stderr, "%s%s\n", cliTexts().notAnAddress.c_str(), a.c_str());
      return 2;
    }
    wanted.push_back({address, utf8ToGbk(fileNameOf(address))});
  }
  const std::optional<std::string> folder = usableFolder(folderArgument);
  if (!folder) return 1;
  return runDownloads(wanted, *folder, false, connections);
}

int downloadHitsCommand(const std::vector<ResultRow>& hits, const std::string& folderArgument,
                        int connections) {
  const std::optional<std::string> folder = usableFolder(folderArgument);
  if (!folder) return 1;
  // Each resolved as the window's 下载 does; one that cannot be is said,
  // and the others go on.
  std::vector<Target> wanted;
  bool missing = false;
  for (const ResultRow& hit : hits) {
    const DownloadTarget target = downloadTargetOf(hit);
    if (target.address.empty()) {
      std::fprintf(stderr, "%s%s\n", cliTexts().resolveFailed.c_str(), gbkToUtf8(hit.title).c_str());
      missing = true;
      continue;
    }
    wanted.push_back({target.address, target.fileName});
  }
  return runDownloads(wanted, *folder, missing, connections);
}

namespace {

int runDownloads(const std::vector<Target>& wanted, const std::string& gbkFolder, bool someMissing,
                 int connections) {
  const CliTexts& t = cliTexts();
  DownloadQueueOptions options = userQueueOptions();
  options.progressEvery = std::chrono::milliseconds(250);
  options.connections = connections;
  Reports reports;
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  auto queue = std::make_unique<DownloadQueue>(options, &reports);
  if (!queue->keepsHistory()) std::fprintf(stderr, "%s\n", t.historyNotKept.c_str());
  reports.sayProblems();

  // The same download of an earlier run goes on; a new one never takes the
  // name of a file that is there or of another download.
  std::vector<std::int64_t> ids;
  std::vector<std::string> taken;
  std::vector<std::string> asked;  // the same address twice in one command is one download
  const std::vector<DownloadRecord> history = queue->snapshot();
  for (const DownloadRecord& r : history) {
    if (r.folder == gbkFolder && !over(r.phase)) taken.push_back(r.fileName);
  }
  for (const Target& target : wanted) {
    const std::string& address = target.address;
    if (std::find(asked.begin(), asked.end(), address) != asked.end()) continue;
    asked.push_back(address);
    const std::string name = safeFileName(target.name, texts().untitledFileName);
    std::int64_t id = 0;
    bool already = false;
    // The newest record of this address and folder: one under way or
    // failed goes on from its bytes; one finished whose file is still there
    // is not fetched again.
    for (auto r = history.rbegin(); r != history.rend(); ++r) {
      if (r->address != address || r->folder != gbkFolder || r->phase == JobPhase::cancelled) continue;
      if (r->phase == JobPhase::finished) {
        already = fileExists(r->savedPath) && (r->total < 0 || fileSize(r->savedPath) == r->total);
        if (already) std::printf("%s  %s%s\n", gbkToUtf8(r->fileName).c_str(), t.alreadyDownloaded.c_str(),
                                 gbkToUtf8(r->savedPath).c_str());
        break;
      }
      id = r->id;
      if (r->phase == JobPhase::paused || r->phase == JobPhase::failed) queue->resume(id);
      break;
    }
    if (already) continue;
    if (id == 0) {
      const std::string unique = numberedFileName(gbkFolder, name, taken);
      taken.push_back(unique);
      id = queue->add(address, gbkFolder, unique);
    }
    ids.push_back(id);
  }

  Printer printer(ids.size());
  bool allOver = false;
  std::vector<DownloadRecord> rows;
  while (!allOver && !g_interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reports.sayProblems();
    std::map<std::int64_t, DownloadRecord> latest = reports.latest();
    for (const DownloadRecord& r : queue->snapshot()) {
      if (!latest.count(r.id)) latest[r.id] = r;
    }
    rows.clear();
    allOver = true;
    for (const std::int64_t id : ids) {
      rows.push_back(latest[id]);
      allOver = allOver && over(rows.back().phase);
    }
    printer.print(rows);
  }
  // Stops what still runs, its bytes and records kept.
  const bool kept = queue->keepsHistory();
  queue.reset();
  // Going on later is promised only where the history kept every change.
  const bool troubled = reports.sayProblems();
  if (g_interrupted) {
    std::fprintf(stderr, "%s\n", (kept && !troubled ? t.interrupted : t.interruptedNotKept).c_str());
    return 130;
  }
  for (const DownloadRecord& r : rows) {
    if (r.phase != JobPhase::finished) return 1;
  }
  return someMissing ? 1 : 0;
}

}  // namespace

}  // namespace zumelo::cli
