#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "core/downloads/file_placement.h"
#include "core/session/session.h"
#include "core/words/wording.h"
#include "core/downloads/download_speed.h"
#include "core/window/download_view.h"
#include "core/words/texts.h"
#include "cli/cli_commands.h"
#include "cli/table_text.h"
#include "cli/cli_texts.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "text/visible_text.h"

namespace zumelo::cli {
namespace {

bool over(JobPhase p) { return p == JobPhase::finished || p == JobPhase::failed || p == JobPhase::cancelled; }

bool quietRun = false;

int shareOf(const DownloadRecord& r) { return viewOf(r).share; }

// One download's line in at most `width` columns (0: as long as it is).
std::string lineOf(const DownloadRecord& r, int width = 0) {
  return fitLine(visibleText(r.fileName), progressStatus(r, languageOfEnvironment()), width);
}

// The columns of the terminal on standard error (0 unknown).
int terminalColumns() {
  winsize size{};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Prints the progress lines on standard error (standard output carries
// the results alone): in a terminal redrawn in place, one per download,
// each cut to the terminal's width (a wrapped line would throw the redraw
// off: it moves up one line per download);
// otherwise a plain line whenever a download changes phase or passes a
// tenth of its size. Quiet, only the failures are said.
class Printer {
 public:
  explicit Printer(std::size_t count) : m_terminal(!quietRun && ::isatty(STDERR_FILENO) == 1), m_count(count) {}
  void print(const std::vector<DownloadRecord>& rows) {
    if (m_terminal) {
      // Read at each draw: the terminal may have been resized. One column
      // is left free, as some terminals wrap at the last one.
      const int columns = terminalColumns();
      const int width = columns > 1 ? columns - 1 : 0;
      if (m_drawn) std::fprintf(stderr, "\x1b[%zuA", m_count);
      for (const DownloadRecord& r : rows) std::fprintf(stderr, "\r\x1b[K%s\n", lineOf(r, width).c_str());
      m_drawn = true;
    } else {
      for (const DownloadRecord& r : rows) {
        if (quietRun && r.phase != JobPhase::failed) continue;
        const std::pair<JobPhase, int> now{r.phase, r.phase == JobPhase::running ? std::max(shareOf(r), 0) / 10 : -1};
        const auto last = m_last.find(r.id);
        if (last != m_last.end() && last->second == now) continue;
        m_last[r.id] = now;
        std::fprintf(stderr, "%s\n", lineOf(r).c_str());
      }
    }
    std::fflush(stderr);
  }

 private:
  bool m_terminal;
  std::size_t m_count;
  bool m_drawn = false;
  std::map<std::int64_t, std::pair<JobPhase, int>> m_last;  // what was printed last of each
};

}  // namespace

void setQuiet(bool quiet) { quietRun = quiet; }

int exitStatusOf(const DownloadRecord& r) {
  switch (exitClassOf(r)) {
    case ExitClass::done: return kDone;
    case ExitClass::notFound: return kNotFound;
    case ExitClass::unreachable: return kUnreachable;
    case ExitClass::cannotWrite: return kCannotWrite;
    case ExitClass::failed: return kFailed;
  }
  return kFailed;
}

namespace {

// The downloads' events, printed as they come; and the main thread woken
// (SIGUSR1, which it waits for with the others) once every download of
// this command is over.
class Progress : public SessionListener {
 public:
  void downloadChanged(const DownloadRecord& r) override {
    std::lock_guard lock(m_mutex);
    m_latest[r.id] = r;
    printLocked();
  }
  void historyProblem(const HistoryProblem& problem) override {
    std::lock_guard lock(m_mutex);
    say(historyProblemLine(problem));
    if (!m_troubled) say(cliTexts().notKept);
    m_troubled = true;
  }

  // From now on the lines of `ids` are printed, and their end is told.
  // `now` is what the list held when asked; for those in `acted` (resumed
  // or restarted just before) an ended state there may be from before the
  // action, which is left for their events to tell.
  // True when they are all over already.
  void follow(std::vector<std::int64_t> ids, const std::vector<DownloadRecord>& now,
              const std::vector<std::int64_t>& acted) {
    std::lock_guard lock(m_mutex);
    for (const DownloadRecord& r : now) {
      if (over(r.phase) && std::find(acted.begin(), acted.end(), r.id) != acted.end()) continue;
      m_latest.emplace(r.id, r);
    }
    m_ids = std::move(ids);
    m_printer.emplace(m_ids.size());
    printLocked();
  }
  std::vector<DownloadRecord> rows() const {
    std::lock_guard lock(m_mutex);
    std::vector<DownloadRecord> out;
    for (const std::int64_t id : m_ids) out.push_back(m_latest.at(id));
    return out;
  }
  bool allOver() const {
    std::lock_guard lock(m_mutex);
    return allOverLocked();
  }
  bool troubled() const {
    std::lock_guard lock(m_mutex);
    return m_troubled;
  }

 private:
  bool allOverLocked() const {
    for (const std::int64_t id : m_ids) {
      const auto it = m_latest.find(id);
      if (it == m_latest.end() || !over(it->second.phase)) return false;
    }
    return true;
  }
  void printLocked() {
    if (!m_printer) return;
    std::vector<DownloadRecord> rows;
    for (const std::int64_t id : m_ids) {
      const auto it = m_latest.find(id);
      if (it != m_latest.end()) rows.push_back(it->second);
    }
    if (rows.size() != m_ids.size()) return;
    m_printer->print(rows);
    if (allOverLocked() && !m_told) {
      m_told = true;
      wakeMainThread();
    }
  }

  mutable std::mutex m_mutex;
  std::map<std::int64_t, DownloadRecord> m_latest;
  std::vector<std::int64_t> m_ids;
  std::optional<Printer> m_printer;
  bool m_troubled = false;
  bool m_told = false;
};


// A download as its hit gives it: the address and name, the hit it was
// resolved from (so that the list resolves it again should the address
// expire; "" for an address given as it is), and what the saved file's
// tags say (title, singer, album, year, picture).
struct Target {
  DownloadRequest request;
};

Target targetOf(const Session& session, const ResolvedHit& r) {
  Target t{requestFor(r, "")};
  t.request.size = -1;  // the folder is checked when the file is placed
  t.request.artist = session.singerOf(r.hit);
  return t;
}

// The folder to save into (absolute, with its separator), created
// with its parents where it is missing (as other download tools do with
// their folder option); or nothing, said, when it cannot take files.
std::optional<std::string> usableFolder(const std::string& folderArgument) {
  std::string folder = folderArgument;
  if (folder.empty() || folder[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    folder = std::string(cwd) + (folder.empty() ? "" : "/" + folder);
  }
  if (folder.back() != '/') folder += '/';
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  if (error) {
    // The system's reason in the user's language.
    const std::string why = error.category() == std::generic_category() || error.category() == std::system_category()
                                ? systemErrorText(error.value(), languageOfEnvironment())
                                : error.message();
    say(cliTexts().cannotCreateFolder + folder + " (" + why + ")");
    return std::nullopt;
  }
  if (!folderCanTake(folder, 0)) {
    say(cliTexts().folderUnusable + folder);
    return std::nullopt;
  }
  return folder;
}

SessionOptions downloadingSession(const RunOptions& run, int connections) {
  SessionOptions options = cliSessionOptions(run);
  options.downloads.connections = connections;
  return options;
}

// --jobs holds where this command runs the list; beside another owner,
// that owner's setting does, which is said.
void sayJobsOfOwner(const Session& session, const RunOptions& run) {
  if (run.jobs && !session.ownsList()) say(cliTexts().jobsOfOwner);
}

// A name no other command's downloads share: the process, the moment and
// random bits, so a later command (or one on another machine's list) never
// draws from this one's budget.
std::string newLimitGroup() {
  std::random_device random;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char text[64];
  std::snprintf(text, sizeof text, "cli-%ld-%lld-%08x%08x", static_cast<long>(::getpid()),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                random(), random());
  return text;
}

// A command's own options for its downloads: --limit-rate holds for all of
// them together (they share one limit group).
struct OwnOptions {
  int connections = 0;
  std::int64_t limitRate = 0;
  std::string quality;
  std::string audioFormat;  // "" for the settings'

  std::string limitGroup = newLimitGroup();
};

std::string idsText(const std::vector<std::int64_t>& ids) {
  std::string out;
  for (const std::int64_t id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

// Prints the saved files' paths on standard output, one per line: the
// command's result.
void printSaved(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// Follows the downloads `ids` until they are over or the user stops them
// (which pauses them); prints the saved files' paths (after `saved`, those
// already there) and says how it went: `missing` is the status of what
// could not be added (kDone when all were).
int followDownloads(Session& session, Progress& progress, const std::vector<std::int64_t>& ids, int missing,
                    std::vector<std::string> saved = {}, const std::vector<std::int64_t>& acted = {}) {
  const CliTexts& t = cliTexts();
  bool interrupted = false;
  progress.follow(ids, session.downloads(), acted);
  while (!interrupted && !progress.allOver()) interrupted = !waitForWake();
  const bool kept = session.keepsHistory();
  const std::vector<DownloadRecord> rows = progress.rows();
  if (interrupted) {
    // The user's stop pauses what still runs, in the list (its owner's,
    // when another program holds it); their bytes are kept.
    for (const DownloadRecord& r : rows) {
      if (!over(r.phase)) session.pause(r.id);
    }
  }
  session.end();
  // A finished file its folder could not take was kept elsewhere: said,
  // with why, and the command does not report success.
  bool elsewhere = false;
  for (const DownloadRecord& r : rows) {
    if (r.phase != JobPhase::finished) continue;
    saved.push_back(r.savedPath);
    const std::size_t slash = r.savedPath.rfind('/');
    if (r.savedPath.empty() || r.savedPath.substr(0, slash + 1) == r.folder) continue;
    elsewhere = true;
    std::error_code error;
    const bool gone = !std::filesystem::is_directory(r.folder, error);
    say(t.savedElsewhere + r.folder + (gone ? t.folderGone : t.folderFull) + t.savedElsewhereAt + r.savedPath);
  }
  printSaved(saved);
  if (interrupted) {
    say((kept && !progress.troubled() ? t.interrupted : t.interruptedNotKept));
    return kInterrupted;
  }
  // The first failure's cause, in the order asked.
  for (const DownloadRecord& r : rows) {
    if (r.phase != JobPhase::finished) return exitStatusOf(r);
  }
  return elsewhere ? kCannotWrite : missing;
}

// Adds the targets (or continues the same downloads of an earlier run),
// follows them until they are over or the user stops them (unless
// `noWait`), and says how it went.
int runDownloads(Session& session, Progress& progress, const std::vector<Target>& wanted,
                 const std::string& saveFolder, int missing, bool noWait, bool audio, const OwnOptions& own) {
  const CliTexts& t = cliTexts();
  if (!session.keepsHistory()) say(t.historyNotKept);

  // The same download of an earlier run goes on; a new one never takes the
  // name of a file that is there or of another download. The list's owner
  // decides both, whichever process it is.
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> resumed;  // of an earlier run, continued
  std::vector<std::string> asked;  // the same address twice in one command is one download
  std::vector<std::string> saved;  // files already there
  for (const Target& target : wanted) {
    // A hit is the same download whatever address it resolves to now.
    const std::string& key = target.request.page.empty() ? target.request.address : target.request.page;
    if (std::find(asked.begin(), asked.end(), key) != asked.end()) continue;
    asked.push_back(key);
    DownloadRequest request = target.request;
    request.folder = saveFolder;
    request.audio = audio;
    request.audioFormat = audio ? own.audioFormat : "";
    // This command's options hold for its downloads wherever they run.
    request.maxConnections = own.connections;
    request.limitRate = own.limitRate;
    request.limitGroup = own.limitGroup;
    request.quality = own.quality;
    const AddOutcome o = session.add(std::move(request), TakenName::numbered, Earlier::goOn);
    switch (o.kind) {
      case AddOutcome::already:
        if (!quietRun) {
          say(o.fileName + "  " + t.alreadyDownloaded + o.savedPath);
        }
        saved.push_back(o.savedPath);
        continue;
      case AddOutcome::refused:
        say(t.folderUnusable + saveFolder);
        return kCannotWrite;
      case AddOutcome::lost:
        say(t.ownerGone);
        return kFailed;
      case AddOutcome::continued:
        resumed.push_back(o.id);
        break;
      case AddOutcome::added:
        break;
    }
    ids.push_back(o.id);
  }
  if (noWait) {
    // The ids are the result (for the commands that act on them); what
    // becomes of them is said beside the progress.
    if (!ids.empty() && !quietRun) {
      say((session.ownsList() ? t.addedLater : t.added) + idsText(ids));
    }
    for (const std::int64_t id : ids) std::printf("%lld\n", static_cast<long long>(id));
    printSaved(saved);
    session.end();
    return missing;
  }
  return followDownloads(session, progress, ids, missing, std::move(saved), resumed);
}

// Resolves the addresses as the window's 新建下载 does: a video page of a
// known site to its file, a file's address to the name its server gives
// (found by the size probe); says each that cannot be resolved, and sets
// `missing` then.
std::optional<std::vector<Target>> targetsOf(Session& session, Waiter& waiter, const std::vector<std::string>& addresses,
                                             int& missing) {
  const std::vector<std::string>& pages = addresses;
  std::vector<ResolvedHit> resolved;
  if (!pages.empty()) {
    const std::optional<Resolution> r = waiter.waitForResolution(session.resolveAddresses(pages));
    if (!r) return std::nullopt;
    for (const FailedHit& f : r->failed) {
      say(cliTexts().resolveFailed + f.hit.pageAddress);
    }
    if (!r->failed.empty()) missing = kNotFound;
    resolved = r->resolved;
  }
  std::vector<Target> wanted;
  for (const std::string& a : addresses) {
    const auto hit = std::find_if(resolved.begin(), resolved.end(), [&](const ResolvedHit& r) { return r.hit.pageAddress == a; });
    if (hit != resolved.end()) wanted.push_back(targetOf(session, *hit));
  }
  return wanted;
}

}  // namespace

int followInList(Session& session, const std::vector<std::int64_t>& ids, const std::function<void()>& act) {
  Progress progress;
  // Listening before the action: none of its events is missed.
  session.addListener(&progress);
  act();
  return followDownloads(session, progress, ids, kDone, {}, ids);
}

int downloadCommand(const std::vector<std::string>& addresses, const std::string& folderArgument, int connections,
                    const RunOptions& run, bool noWait, bool audio) {
  std::vector<std::string> given;
  for (const std::string& a : addresses) {
    const std::optional<std::string> address = webAddressOf(a);
    if (!address) {
      say(cliTexts().notAnAddress + a);
      return kBadUsage;
    }
    given.push_back(*address);
  }
  const std::optional<std::string> folder = usableFolder(folderArgument);
  if (!folder) return kCannotWrite;
  blockWaitedSignals();
  Waiter waiter(true);
  Progress progress;
  ChannelWarning channelWarning;
  Session session(downloadingSession(run, connections), {&waiter, &progress, &channelWarning});
  sayJobsOfOwner(session, run);
  int missing = kDone;
  const std::optional<std::vector<Target>> wanted = targetsOf(session, waiter, given, missing);
  if (!wanted) return kInterrupted;
  return runDownloads(session, progress, *wanted, *folder, missing, noWait, audio,
                      {connections, run.limitRate.value_or(0), run.quality, run.audioFormat});
}

int downloadHitsCommand(const std::string& site, const std::string& keyword, const std::vector<int>& numbers,
                        const std::string& folderArgument, int connections, const RunOptions& run, bool noWait,
                        bool audio) {
  const std::optional<std::string> folder = usableFolder(folderArgument);
  if (!folder) return kCannotWrite;
  blockWaitedSignals();
  Waiter waiter(true);
  Progress progress;
  ChannelWarning channelWarning;
  Session session(downloadingSession(run, connections), {&waiter, &progress, &channelWarning});
  sayJobsOfOwner(session, run);
  int status = 0;
  const auto hits = chosenHits(session, waiter, site, keyword, numbers, status);
  if (!hits) return status;
  // Each resolved as the window's 下载 does; one that cannot be is said,
  // and the others go on.
  const std::optional<Resolution> resolved = waiter.waitForResolution(session.resolveForDownload(*hits));
  if (!resolved) return kInterrupted;
  const Resolution& resolution = *resolved;
  for (const FailedHit& f : resolution.failed) {
    say(cliTexts().resolveFailed + f.hit.title);
  }
  std::vector<Target> wanted;
  for (const ResolvedHit& r : resolution.resolved) wanted.push_back(targetOf(session, r));
  return runDownloads(session, progress, wanted, *folder, resolution.failed.empty() ? kDone : kNotFound, noWait,
                      audio, {connections, run.limitRate.value_or(0), run.quality, run.audioFormat});
}

}  // namespace zumelo::cli
