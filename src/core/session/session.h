#pragma once
// The session: the one front door of the core. Every front end (the window,
// the command line, the tests) builds one and talks only to it.
//
// It owns the download queue, every search and every resolution as a job
// with threads of its own, the site registry and the user's settings. Its
// commands return at once; what comes of them is told to its listeners as
// events. Ending the session stops every job and joins every thread.
//
// Threads: commands may be called from any thread. Events come from the
// jobs' threads (and, for what a command decides at once, from the caller's
// thread), in order for any one job; a listener that shows them in a window
// carries them over to the window thread itself. No event comes after
// end() has returned.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/downloads/download_request.h"
#include "core/downloads/phase_rules.h"
#include "core/downloads/queue_options.h"
#include "core/history/download_record.h"
#include "core/history/history_problem.h"
#include "core/protocol/channel_path.h"
#include "core/protocol/served_session.h"
#include "core/thumbnails/thumbnail_loader.h"
#include "core/session/session_events.h"
#include "core/settings/settings.h"
#include "platform/clock.h"
#include "sites/site.h"

namespace zumelo {

struct SessionOptions {
  SiteRegistry sites = installedSites();
  // False for a session that only searches and resolves (a command that
  // downloads nothing): the download list is neither opened nor continued.
  bool withDownloads = true;
  DownloadQueueOptions downloads;
  // The pause between two looks for a search's first page.
  std::chrono::milliseconds lookInterval{1000};
  std::shared_ptr<Clock> clock = steadyClock();
  // Where the settings are kept; "" for nowhere (they start as defaults).
  std::string settingsPath;
  // Where the owner of the download list serves it to the program's other
  // processes (list_channel.h); "" for nowhere: the list is this process's
  // when it can take it, else kept in memory only.
  std::string listChannel;
  // Settings of this run only (command-line options): used instead of the
  // kept ones, and not written.
  std::optional<Settings> settings;
};

// Prepares this process for the core (the HTTP library, SIGPIPE ignored):
// once, before the first session; any thread.
void prepareCore();
// A web address as a download takes it (spaces in it escaped); nothing for
// text that is not one, or that is malformed (an open IPv6 literal, a port
// past 65535).
std::optional<std::string> webAddressOf(const std::string& text);
// True when `text` starts as a web address does (http:// or https://, in
// any case), well formed or not: the command line takes it as an address.
bool startsAsWebAddress(const std::string& text);

class SessionService;

class Session final : public ServedSession {
 public:
  // Loads the settings and the download list; continues what was under way.
  // `listeners` hear everything from the start (the history's problems
  // too); each must outlive the session's end.
  explicit Session(SessionOptions options, std::vector<SessionListener*> listeners = {});
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A further listener; it must outlive the session's end.
  void addListener(SessionListener* listener);
  const SiteRegistry& sites() const override { return options_.sites; }

  // ---- Searches ----
  // Searches `siteId` for `keyword`; an older search is replaced (unless
  // `replaceOlder` is false: a client's search beside the window's).
  // Returns its id; 0 (and nothing happens) for an unknown site.
  JobId search(const std::string& siteId, const std::string& keyword, bool replaceOlder = true) override;
  void stopSearch(JobId search) override;
  // The hits the search's site announced (for the progress bar).
  std::int32_t expectedHits(JobId search) const;
  // True while a first-page request of the search is under way.
  bool searchFetching(JobId search) const;
  std::optional<ResultRow> hit(JobId search, std::size_t index) const;
  std::vector<ResultRow> hits(JobId search) const;

  // ---- Resolutions ----
  // Resolves the hit's address through its site and opens it with the
  // desktop's handler (holding for the site's notice time).
  JobId play(const ResultRow& hit);
  // The address play would open for the hit, resolved on the calling
  // thread through the settings' proxy ("" when its site gives none).
  std::string playAddress(const ResultRow& hit) const;
  // Resolves each hit's address, file name and size, in order.
  JobId resolveForDownload(std::vector<ResultRow> hits) override;
  // Resolves addresses given by the user (pasted, or on the command line)
  // as resolveForDownload does: a video page of a known site as its hit, a
  // web address of a file as it is (named after its last part); anything
  // else fails as notAnAddress. Empty lines are skipped.
  JobId resolveAddresses(const std::vector<std::string>& addresses) override;
  // Whether resolveAddresses can take `line`: a known site's video page or
  // a web address (spaces around it left out).
  bool acceptsAddress(const std::string& line) const;
  // The name a file fetched from a web address gets: the last part of
  // its path, or 未命名视频.mp4 where it has none.
  static std::string fileNameOfAddress(const std::string& address);

  // Hands `address` to the external download manager as a thunder:// link,
  // once the desktop has said it has a program for such links.
  JobId handOffToThunder(const std::string& address);

  // ---- Downloads ----
  // The folder the download window proposes: the remembered one, else the
  // desktop.
  static std::string proposedFolder();
  // Decides how a download is added: the folder's separator, the folder
  // check, the name made safe and, where it is taken by a file or another
  // download, the question or the next free name.
  AddDecision decideDownload(DownloadRequest request, TakenName rule) const;
  std::int64_t addDownload(const DownloadRequest& request);
  // Adds a download as the list's owner decides, in one step that no other
  // add comes between (in whichever process owns the list): with `earlier`
  // goOn, the newest download of the same hit (or address) into the same
  // folder goes on where it is unfinished (paused or failed ones resume),
  // or is already there where its file is; else the download is added
  // under the next free name (TakenName::numbered) or the name as given.
  AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier) override;
  // Adds several downloads into one folder (the first request's) under the
  // next free names; the folder is checked once, for all of them together.
  // Returns why they were refused ("" when they were added).
  std::string addNumbered(std::vector<DownloadRequest> requests);
  void pause(std::int64_t id);
  void resume(std::int64_t id);
  void cancel(std::int64_t id);
  void restart(std::int64_t id);
  // 从列表中删除 (with `withFile`: and a finished download's saved file).
  void remove(std::int64_t id, bool withFile = false);
  // One of the above by its name in the list's actions.
  void act(ListAction action, std::int64_t id, bool withFile = false) override;
  // What the list holds (see DownloadList::snapshot): the history's settled
  // downloads of earlier runs are read from it a page at a time below.
  std::vector<DownloadRecord> downloads() const override;
  // The download `id`: the list's, else the history's; none where neither has it.
  std::optional<DownloadRecord> download(std::int64_t id) const override;
  // The newest download, not cancelled, of the hit's page (or, for an
  // address given as it is, of the address) into `folder`: the list's,
  // else the history's; of the audio alone (下载音频) or of the video, as `audio` says.
  std::optional<DownloadRecord> latestDownloadOf(const std::string& page, const std::string& address,
                                                 const std::string& folder, bool audio = false) const override;
  // The finished downloads' files of these keys (pages, or addresses given
  // as they are): key and path, newest last, whether the file is there or not.
  std::vector<std::pair<std::string, std::string>> savedFilesOf(const std::vector<std::string>& keys) const override;
  // For each hit, the file its newest finished download was saved as, where
  // that file is still there ("" otherwise): the mark of a hit the user has.
  // One question of the history for all of them.
  std::vector<std::string> downloadedFiles(const std::vector<ResultRow>& hits) const;
  // The singer of a hit, where its site's detail column holds the singer
  // ("" otherwise): the tag of its audio.
  std::string singerOf(const ResultRow& hit) const;
  // The history's settled (finished or cancelled) downloads with ids up to
  // `upTo`, leaving out `without` (those the list holds): how many, and
  // `limit` of them from `offset`, oldest first. Read from the database
  // the list keeps (read-only, beside whoever holds it); none without one.
  std::int64_t historyEnd() const override;  // the highest id in the history (0 none)
  std::int64_t historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const override;
  std::vector<DownloadRecord> historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                          std::int64_t offset, std::int64_t limit) const override;
  // Every download of the list and of its history, oldest first, a page at
  // a time (a long history is never held whole): through the list's owner
  // where one runs (the states it knows now), else read from the history
  // itself, read-only; addresses as they may be shown (a password masked).
  // `each` returns false to stop. False when the
  // history cannot be read or broke part-way: then `problem` says why
  // (what was read before has been given).
  bool eachDownload(const std::function<bool(const DownloadRecord&)>& each, HistoryProblem* problem) const;
  // The highest id the list or its history has given (0 none).
  std::int64_t lastDownloadId() const override;
  // Up to `limit` downloads with ids above `after`, as eachDownload gives
  // them, into `rows`; false when the history cannot be read (`problem`;
  // `rows` has what was read before).
  bool downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                      HistoryProblem* problem) const override;
  // A download of this process's list waits, runs or is being put in
  // place (what the list's owner in another process runs is not counted:
  // it goes on when this process ends).
  bool downloadsUnfinished() const;
  bool keepsHistory() const override;
  std::string tempPath(std::int64_t id) const override;

  // ---- One list for every front end ----
  // True when this process holds the download list (its queue runs here);
  // false when another process owns it and this one drives it over the
  // channel. Should the owner go away, this session takes the list over
  // (or connects to whoever did) and tells every download as changed.
  bool ownsList() const;
  // What brings this process's window to the front when another start of
  // the window asks the owner to (any thread; true when it did).
  void setRaiseHandler(std::function<bool()> raise);
  // Asks the owner at `channel` to bring its window to the front: true when
  // it did (there is a window to raise).
  static bool raiseOwnerWindow(const std::string& channel);
  // Brings this process's window to the front (the raise handler): true
  // when it did.
  bool raiseWindow() override;

  // ---- Settings ----
  // The settings' proxy and the cookies of `cookieFile` ("": the
  // settings' file), as they are now: what every job's requests start from.
  RequestScope requestBase(const std::string& cookieFile = {}) const;
  // The loader of the hits' pictures for a result list: in the user's
  // cache, each asked with requestBase and the lines of the hit's site.
  // The session must outlive the loader.
  ThumbnailOptions thumbnailOptions() const;
  Settings settings() const override;
  // Where the settings are kept (a native path; "" nowhere).
  const std::string& settingsPath() const;
  // Applies the settings to every request from now on (running downloads
  // included) and keeps them, unless this run's settings came from the
  // command line.
  void applySettings(const Settings& settings) override;

  // Stops every job and joins every thread: searches and resolutions give
  // up their requests, downloads keep their bytes and records. Once; the
  // destructor calls it.
  void end();

 private:
  // Tells the service the events of its clients' jobs.
  class ServiceEvents;
  void tell(const std::function<void(SessionListener&)>& event);
  // The queue a process that owns the list makes, with the settings now.
  DownloadQueueOptions queueOptions();

  SessionOptions options_;
  mutable std::mutex listenersMutex_;
  std::vector<SessionListener*> listeners_;
  std::unique_ptr<SessionService> service_;  // what the list's server serves of the session
  std::unique_ptr<ServiceEvents> serviceEvents_;

  mutable std::mutex mutex_;
  bool ended_ = false;  // under mutex_
  SettingsProblem settingsProblem_;  // told once the listeners are there
  // The settings, the desks, the list, its history and the adder
  // (session_parts.h).
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zumelo
