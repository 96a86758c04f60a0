/*
 * Resolves hits on background threads, either to one address to play or to the files and sizes of
 * several downloads, and tells the outcome to listeners through tell_. play, resolveForDownload
 * and handOffToThunder each get a job id from begin(), which gives 0 once end() has run, and then
 * spawn a thread on threads_. Each thread builds a Resolution and ends with resolutionEnded, or
 * with handOffEnded for a hand-off. A play also spawns a watcher thread that reports playFailed if
 * the desktop's opener fails. end(), called by the destructor, blocks new jobs, then stops and
 * joins every thread.
 */
#include "core/resolve/resolution_desk.h"

#include <cstdio>

#include "core/words/texts.h"
#include "core/downloads/naming.h"
#include "core/downloads/thunder.h"
#include "net/address.h"
#include "net/size_probe.h"
#include "platform/opener.h"
#include "streams/stream_source.h"
#include "text/text_rules.h"

namespace zumelo {

DownloadRequest requestFor(const ResolvedHit& resolved, const std::string& folder) {
  DownloadRequest r;
  r.address = resolved.target.address;
  r.folder = folder;
  r.fileName = resolved.target.fileName;
  r.size = resolved.size;
  r.site = resolved.hit.site;
  // A hit with no site is a given address, so page, kind and title are left empty for it instead
  // of copying the address's own text.
  r.page = resolved.hit.site.empty() ? std::string() : resolved.hit.pageAddress;
  r.source = resolved.hit.source;
  r.kind = resolved.hit.site.empty() ? std::string() : resolved.hit.kind;
  r.album = resolved.hit.album;
  r.year = resolved.hit.year;
  r.thumbnail = resolved.hit.thumbnail;
  r.title = resolved.hit.site.empty() ? std::string() : resolved.hit.title;
  return r;
}

namespace {

StopCheck stopCheckOf(std::stop_token stop) {
  // The token is copied into the check, so the check stays valid after the caller's token goes out
  // of scope.
  return [stop] { return stop.stop_requested(); };
}

}  // namespace

ResolutionDesk::ResolutionDesk(const SiteRegistry& sites, std::shared_ptr<Clock> clock, TellResolutionListeners tell,
                               ScopeNow scope)
    : sites_(sites), clock_(std::move(clock)), scope_(std::move(scope)), tell_(std::move(tell)) {}

namespace {

// The content types of an HLS playlist and a DASH manifest.
bool streamType(std::string type) {
  // Drops any parameters after ';' before comparing. For example, "Application/X-MPEGURL;
  // charset=utf-8" becomes "application/x-mpegurl". Without a ';', find gives npos and the whole
  // type is kept.
  type = lowerAscii(type.substr(0, type.find(';')));
  type = trimText(type);
  return type == "application/vnd.apple.mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl" ||
         type == "audio/x-mpegurl" || type == "application/dash+xml";
}

// A stream's qualities, where the answer's type says it is one: its master
// playlist or manifest read (no more), for the download window's choice.
void offerQualities(ResolvedHit& resolved, const std::string& contentType, const RequestScope& scope) {
  if (!streamType(contentType)) return;
  resolved.size = -1;  // the playlist's own length says nothing of the video's
  // A stream is saved as mp4 whatever its playlist is named.
  resolved.target.fileName = streamVideoName(resolved.target.fileName, "mp4");
  StreamFetchOptions options;
  options.stop = scope.stop;
  options.proxy = scope.proxy;
  options.access = scope.access;
  // Only the master playlist is read, with a single retry, so a slow server delays the resolution
  // little.
  options.retries = 1;
  const StreamSource source = readStream(resolved.target.address, {}, options, false);
  // A stream with only one quality offers no choice, so `qualities` stays empty for it.
  if (source.qualities.size() > 1) resolved.qualities = source.qualities;
}

}  // namespace

std::string qualityLabel(const StreamQuality& q) {
  std::string rate;
  // From 1 Mb/s up, one decimal is shown: 2500000 gives "2.5 Mb/s". Below that, kb/s are rounded
  // to the nearest whole: 127600 gives 128. A bandwidth of 0 shows no rate.
  if (q.bandwidth >= 1000000) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f Mb/s", static_cast<double>(q.bandwidth) / 1e6);
    rate = text;
  } else if (q.bandwidth > 0) {
    rate = std::to_string((q.bandwidth + 500) / 1000) + " kb/s";
  }
  std::string what = q.audioOnly ? texts().qualityAudioOnly
                     : q.height > 0 ? std::to_string(q.width) + "\u00d7" + std::to_string(q.height)
                                    : texts().qualityUnknown;
  return rate.empty() ? what : what + "  " + rate;
}

std::string qualityRequestOf(const StreamQuality& q) {
  if (q.audioOnly) return "audio";
  // For example, height 720 asks for "720"; a quality with no height and no audio-only flag asks
  // for "".
  return q.height > 0 ? std::to_string(q.height) : "";
}

RequestScope ResolutionDesk::scopeOf(std::stop_token stop) const {
  // The provider's proxy and access settings are taken fresh for each job; only the stop check is
  // replaced with this job's token.
  RequestScope scope = scope_ ? scope_() : RequestScope{};
  scope.stop = stopCheckOf(stop);
  return scope;
}

ResolutionDesk::~ResolutionDesk() { end(); }

JobId ResolutionDesk::begin() {
  std::lock_guard lock(mutex_);
  // A job id of 0 means the desk has ended; every caller then returns 0 without telling or
  // spawning anything.
  return ended_ ? 0 : newJobId();
}

// Stops the running threads but, unlike end(), still lets new jobs begin.
void ResolutionDesk::requestStop() { threads_.requestStop(); }

void ResolutionDesk::end() {
  {
    std::lock_guard lock(mutex_);
    // Set before stopping, so a job begun concurrently gets 0 rather than a thread that would not
    // be joined.
    ended_ = true;
  }
  threads_.requestStop();
  threads_.stopAndJoin();
}

JobId ResolutionDesk::play(const ResultRow& hit) {
  const JobId id = begin();
  if (id == 0) return 0;
  // resolutionStarted is told on the caller's thread before the worker exists, so it always
  // precedes that job's resolutionEnded.
  tell_([&](ResolutionListener& l) { l.resolutionStarted(id, ResolutionKind::play); });
  threads_.spawn([this, id, hit](std::stop_token stop) { resolveForPlay(stop, id, hit); });
  return id;
}

JobId ResolutionDesk::resolveForDownload(std::vector<ResultRow> hits, bool pasted) {
  const JobId id = begin();
  if (id == 0) return 0;
  tell_([&](ResolutionListener& l) { l.resolutionStarted(id, ResolutionKind::download); });
  threads_.spawn([this, id, pasted, hits = std::move(hits)](std::stop_token stop) mutable {
    resolveHits(stop, id, std::move(hits), pasted);
  });
  return id;
}

void ResolutionDesk::resolveForPlay(std::stop_token stop, JobId id, ResultRow hit) {
  Resolution r;
  r.id = id;
  r.kind = ResolutionKind::play;
  const std::shared_ptr<const Site> site = sites_.find(hit.site);
  PlayTarget target;
  if (site) target = site->playTarget(hit, scopeOf(stop));
  // A stop that arrives after the target is found still skips the opening; played stays empty and
  // the play ends as noAddress with stopped set.
  if (!target.address.empty() && !stop.stop_requested()) {
    // Handed over here; a thread of its own waits for the desktop's opener
    // to say how it went, while the play goes on.
    auto pending = std::make_shared<PendingOpen>(openAndWatch(target.address));
    threads_.spawn([this, id, pending, address = target.address](std::stop_token watch) {
      const OpenOutcome opened = pending->verdict([&watch] { return watch.stop_requested(); });
      // Nothing is told when the handler started or the desk is stopping.
      if (opened == OpenOutcome::started || watch.stop_requested()) return;
      const ResolveFailure cause =
          opened == OpenOutcome::noHandler ? ResolveFailure::noHandler : ResolveFailure::handlerFailed;
      tell_([&](ResolutionListener& l) { l.playFailed(id, address, cause); });
    });
    r.played = target.address;
    if (target.notice.count() > 0) {
      // The notice stays while the handler comes up; an ending session
      // cuts it short.
      waitUnlessStopped(*clock_, target.notice, stop);
    }
  }
  // A registered site that gave no address is noAddress; a hit naming an unregistered site is
  // unknownSite.
  if (r.played.empty()) r.playFailure = site ? ResolveFailure::noAddress : ResolveFailure::unknownSite;
  r.stopped = stop.stop_requested();
  tell_([&](ResolutionListener& l) { l.resolutionEnded(r); });
}

void ResolutionDesk::resolveHits(std::stop_token stop, JobId id, std::vector<ResultRow> hits, bool pasted) {
  Resolution r;
  r.id = id;
  r.kind = ResolutionKind::download;
  const RequestScope scope = scopeOf(stop);
  const int count = static_cast<int>(hits.size());
  // A stop ends the loop early; the hits not yet reached appear in neither resolved nor failed,
  // and stopped tells why.
  for (int i = 0; i < count && !stop.stop_requested(); ++i) {
    ResultRow& hit = hits[static_cast<std::size_t>(i)];
    // Progress is one-based and told only for several hits: the second of three reports (2, 3).
    if (count > 1) tell_([&](ResolutionListener& l) { l.resolutionProgress(id, i + 1, count); });
    // A named site that is not registered leaves `site` null, so the branch below fails it as
    // unknownSite.
    const std::shared_ptr<const Site> site = hit.site.empty() ? nullptr : sites_.find(hit.site);
    if (pasted && site) {
      // A pasted page is saved under the title its page gives, as its hit
      // found by a search would be; under the address's id where it gives none.
      if (std::string title = site->titleOfPage(hit.pageAddress, scope); !title.empty()) hit.title = std::move(title);
    }
    ResolvedHit resolved;
    resolved.hit = hit;
    if (hit.site.empty()) {
      // An address given as it is: the file itself.
      const std::string address = escapeSpaces(trimText(hit.pageAddress));
      if (!isWebAddress(address)) {
        r.failed.push_back({hit, ResolveFailure::notAnAddress});
        continue;
      }
      // Named after the probe, as a browser names it: the answer's own
      // name, else the address's, with the type's extension.
      const ProbeAnswer answer = probeDownload(address, scope);
      const std::string named = fileNameOfAnswer(address, answer.disposition, answer.contentType);
      resolved.target = {address, named.empty() ? fileNameOfAddress(address) : named};
      // A size of 0 or less from the probe is recorded as unknown (-1).
      resolved.size = answer.size < 1 ? -1 : answer.size;
      offerQualities(resolved, answer.contentType, scope);
      r.resolved.push_back(std::move(resolved));
      continue;
    } else {
      if (site) resolved.target = site->downloadTarget(hit, scope);
      if (resolved.target.address.empty()) {
        r.failed.push_back({hit, site ? ResolveFailure::noAddress : ResolveFailure::unknownSite});
        continue;
      }
    }
    // The probe and the stream's playlist are asked as the site wants.
    RequestScope siteScope = scope;
    // The site's headers replace the scope's access headers for the probe and the playlist read.
    if (site) siteScope.access.headers = site->headers();
    const ProbeAnswer answer = probeDownload(resolved.target.address, siteScope);
    // None (-1) where the probe found none.
    resolved.size = answer.size < 1 ? -1 : answer.size;
    offerQualities(resolved, answer.contentType, siteScope);
    r.resolved.push_back(std::move(resolved));
  }
  r.stopped = stop.stop_requested();
  tell_([&](ResolutionListener& l) { l.resolutionEnded(r); });
}

JobId ResolutionDesk::resolveAddresses(const std::vector<std::string>& addresses) {
  std::vector<ResultRow> hits;
  for (const std::string& line : addresses) {
    const std::string text = trimText(line);
    // Blank lines are skipped. A page of a known site becomes that site's hit; any other text is
    // kept as a given address with no site, and is escaped and checked as a web address in
    // resolveHits.
    if (text.empty()) continue;
    if (auto hit = sites_.hitOfPage(escapeSpaces(text))) {
      hits.push_back(std::move(*hit));
    } else {
      ResultRow given;
      given.pageAddress = text;
      given.title = text;
      hits.push_back(std::move(given));
    }
  }
  // `pasted` makes resolveHits take each site hit's title from its page.
  return resolveForDownload(std::move(hits), true);
}

bool ResolutionDesk::acceptsAddress(const std::string& line) const {
  const std::string address = escapeSpaces(trimText(line));
  // The same test as resolveAddresses and resolveHits apply, so a line accepted here resolves
  // rather than failing as notAnAddress.
  return sites_.hitOfPage(address).has_value() || isWebAddress(address);
}

JobId ResolutionDesk::handOffToThunder(const std::string& address) {
  const JobId id = begin();
  if (id == 0) return 0;
  // No resolutionStarted is told and the stop token is not consulted; the only report is
  // handOffEnded with whether the link was handed over.
  threads_.spawn([this, id, address](std::stop_token) {
    const bool handed = zumelo::handOffToThunder(address);
    tell_([&](ResolutionListener& l) { l.handOffEnded(id, handed); });
  });
  return id;
}

}  // namespace zumelo
