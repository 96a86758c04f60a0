#include "core/downloads/local_list.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/downloads/folder_file.h"
#include "core/downloads/naming.h"
#include "core/words/texts.h"
#include "net/address.h"
#include "platform/files.h"
#include "text/text_rules.h"

namespace zumelo {

DownloadRecord freshRecord(const DownloadRequest& request) {
  DownloadRecord r;
  r.address = request.address;
  r.folder = request.folder;
  r.fileName = request.fileName;
  r.replace = request.replace;
  r.openAfter = request.openAfter;
  r.audio = request.audio;
  r.artist = request.artist;
  r.shownTotal = request.shownTotal;
  r.site = request.site;
  r.page = request.page;
  r.source = request.source;
  r.kind = request.kind;
  r.maxConnections = request.maxConnections;
  r.limitRate = request.limitRate;
  r.limitGroup = request.limitGroup;
  r.quality = request.quality;
  r.cookieFile = request.cookieFile;
  r.album = request.album;
  r.year = request.year;
  r.thumbnail = request.thumbnail;
  r.title = request.title;
  r.audioFormat = request.audioFormat;
  return r;
}

AddDecision decideAdd(DownloadRequest request, TakenName rule, const std::vector<DownloadRecord>& listed) {
  AddDecision d;
  request.folder = withTrailingSeparator(request.folder);
  const std::string refusal = folderRefusal(request.folder, request.size);
  if (!refusal.empty()) {
    d.kind = AddDecision::refused;
    d.text = refusal;
    d.request = std::move(request);
    return d;
  }
  const std::string safe = safeName(request.fileName);
  if (rule == TakenName::numbered) {
    // Never over a file that is there, nor over another download's.
    std::vector<std::string> taken;
    for (const DownloadRecord& r : listed) {
      if (r.folder == request.folder && r.phase != JobPhase::finished && r.phase != JobPhase::cancelled) {
        taken.push_back(safeName(r.fileName));
      }
    }
    request.fileName = numberedFileName(request.folder, safe, taken);
  } else {
    // The name the file will really have: a path out of the folder, a
    // control or an empty name never reaches the record, nor the answer.
    request.fileName = safe;
    if (!request.replace && fileExists(request.folder + safe)) {
      // Yes keeps the old file until the new one has arrived whole.
      d.kind = AddDecision::askReplace;
      d.text = texts().fileExists;
    }
  }
  d.request = std::move(request);
  return d;
}

LocalList::LocalList(std::shared_ptr<DownloadQueue> queue, std::string databasePath, HistoryProblem noDatabase)
    : queue_(std::move(queue)), path_(std::move(databasePath)), noDatabase_(std::move(noDatabase)) {}

// ---- Adds and actions: the queue's ----

std::int64_t LocalList::add(DownloadRecord fresh) { return queue_ ? queue_->add(std::move(fresh)) : 0; }

AddOutcome LocalList::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  AddOutcome o;
  if (!queue_) return o;
  std::lock_guard one(addMutex_);
  if (earlier == Earlier::goOn) {
    // The newest record of this hit and folder: one under way or failed
    // goes on from its bytes; one finished whose file is still there is
    // not fetched again.
    const std::string folder = withTrailingSeparator(request.folder);
    if (const auto r = latestOf(request.page, request.address, folder, request.audio)) {
      if (r->phase == JobPhase::finished) {
        // (An audio file is not the length of the video it came from.)
        if (fileExists(r->savedPath) && (r->audio || r->total < 0 || fileSize(r->savedPath) == r->total)) {
          o.kind = AddOutcome::already;
          o.id = r->id;
          o.fileName = r->fileName;
          o.savedPath = r->savedPath;
          return o;
        }
      } else {
        // Named again, it is taken up: a paused or failed one resumes, and
        // one left waiting for a resume (a program that was killed left it
        // running in the history) runs now. One that runs is left to run.
        queue_->resume(r->id);
        o.kind = AddOutcome::continued;
        o.id = r->id;
        o.fileName = r->fileName;
        return o;
      }
    }
  }
  if (rule == TakenName::exact) {
    request.folder = withTrailingSeparator(request.folder);
    // Answered with the name the file will really have.
    request.fileName = safeName(request.fileName);
  } else {
    const std::string asked = request.fileName;
    AddDecision d = decideAdd(std::move(request), rule, snapshot());
    if (d.kind == AddDecision::refused) {
      o.kind = AddOutcome::refused;
      o.text = d.text;
      return o;
    }
    request = std::move(d.request);
    // An audio file is named when it is saved, with its codec's extension:
    // a video of the same name does not take its name.
    if (request.audio) request.fileName = asked;
  }
  o.id = queue_->add(freshRecord(request));
  o.kind = o.id > 0 ? AddOutcome::added : AddOutcome::lost;
  o.fileName = request.fileName;
  return o;
}

void LocalList::pause(std::int64_t id) {
  if (queue_) queue_->pause(id);
}
void LocalList::resume(std::int64_t id) {
  if (queue_) queue_->resume(id);
}
void LocalList::cancel(std::int64_t id) {
  if (queue_) queue_->cancel(id);
}
void LocalList::restart(std::int64_t id) {
  if (queue_) queue_->restart(id);
}
void LocalList::remove(std::int64_t id, bool withFile) {
  if (queue_) queue_->remove(id, withFile);
}
void LocalList::setMaxRunning(int count) {
  if (queue_) queue_->setMaxRunning(count);
}

std::vector<DownloadRecord> LocalList::snapshot() const {
  return queue_ ? queue_->snapshot() : std::vector<DownloadRecord>{};
}
bool LocalList::keepsHistory() const { return queue_ && queue_->keepsHistory(); }
std::string LocalList::tempPath(std::int64_t id) const { return queue_ ? queue_->tempPath(id) : std::string(); }

// ---- Reads: the queue's records over the history's ----

bool LocalList::withHistory(const std::function<void(DownloadStore&)>& read) const {
  if (path_.empty() || (queue_ && !queue_->keepsHistory())) return false;
  std::lock_guard lock(mutex_);
  if (!store_ && fileExists(path_)) store_ = std::make_unique<DownloadStore>(path_, true);
  if (!store_) return false;
  read(*store_);
  return true;
}

std::optional<DownloadRecord> LocalList::download(std::int64_t id) const {
  for (DownloadRecord& r : snapshot()) {
    if (r.id == id) return std::move(r);
  }
  std::optional<DownloadRecord> found;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) found = store.read(id);
  });
  return found;
}

std::optional<DownloadRecord> LocalList::latestOf(const std::string& page, const std::string& address,
                                                  const std::string& folder, bool audio) const {
  std::optional<DownloadRecord> latest;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) latest = store.latestOf(page, address, folder, audio);
  });
  // The list's own are newer than what the history has written of them.
  for (DownloadRecord& r : snapshot()) {
    const bool same = page.empty() ? r.address == address && r.page.empty() : r.page == page;
    if (same && r.folder == folder && r.audio == audio && r.phase != JobPhase::cancelled &&
        (!latest || r.id >= latest->id)) {
      latest = std::move(r);
    }
  }
  return latest;
}

std::vector<std::pair<std::string, std::string>> LocalList::savedFiles(const std::vector<std::string>& keys) const {
  std::vector<std::pair<std::string, std::string>> found;
  if (keys.empty()) return found;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) found = store.savedFiles(keys).value_or(found);
  });
  // The list's own, which the history may not have written yet.
  if (queue_) {
    for (const DownloadRecord& r : queue_->snapshot()) {
      if (r.phase != JobPhase::finished || r.savedPath.empty()) continue;
      const std::string& key = r.page.empty() ? r.address : r.page;
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) found.emplace_back(key, r.savedPath);
    }
  }
  return found;
}

std::int64_t LocalList::historyEnd() const {
  std::int64_t last = 0;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) last = store.lastId();
  });
  return last;
}

std::int64_t LocalList::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  std::int64_t n = 0;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) n = store.settledCount(upTo, without).value_or(0);
  });
  return n;
}

std::vector<DownloadRecord> LocalList::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                   std::int64_t offset, std::int64_t limit) const {
  std::vector<DownloadRecord> rows;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) rows = store.settledPage(upTo, without, offset, limit).value_or(std::vector<DownloadRecord>{});
  });
  return rows;
}

bool LocalList::downloadsAfter(std::int64_t from, std::int64_t limit, std::vector<DownloadRecord>& rows,
                               HistoryProblem* problem) const {
  if (path_.empty() && !queue_) {
    if (problem) *problem = noDatabase_;
    return false;
  }
  std::vector<DownloadRecord> page;
  bool read = true;
  withHistory([&](DownloadStore& store) {
    read = store.ok() && store.pageAfter(from, limit, page);
    if (!read && problem) *problem = store.problem();
  });
  if (queue_) {
    // The list's own records: their states now, and those not written yet.
    std::map<std::int64_t, DownloadRecord> held;
    for (DownloadRecord& r : queue_->snapshot()) {
      if (r.id > from) held.emplace(r.id, std::move(r));
    }
    const bool last = read && static_cast<std::int64_t>(page.size()) < limit;
    const std::int64_t through = page.empty() ? from : page.back().id;
    for (DownloadRecord& r : page) {
      if (const auto it = held.find(r.id); it != held.end()) r = it->second;
    }
    for (const auto& entry : held) {
      const std::int64_t id = entry.first;
      if ((id > through && last) || (id <= through && !std::any_of(page.begin(), page.end(),
                                                                    [id](const auto& p) { return p.id == id; }))) {
        page.push_back(entry.second);
      }
    }
    std::sort(page.begin(), page.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    if (static_cast<std::int64_t>(page.size()) > limit && !last) page.resize(static_cast<std::size_t>(limit));
  } else if (!path_.empty() && !fileLockHeld(path_ + ".lock")) {
    // A download the history calls running runs only while a program
    // holds the history's lock; otherwise that program ended during it,
    // and the download waits for the next start to go on.
    for (DownloadRecord& r : page) {
      if (r.phase == JobPhase::running) r.phase = JobPhase::waiting;
    }
  }
  // Addresses as they may be shown (a password in one masked).
  for (DownloadRecord& r : page) r.address = shownAddress(r.address);
  rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  return read;
}

std::int64_t LocalList::lastId() const {
  std::int64_t last = 0;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) last = store.lastId();
  });
  for (const DownloadRecord& r : snapshot()) last = std::max(last, r.id);
  return last;
}

bool knownQuality(const std::string& quality) {
  if (quality.empty() || quality == "best" || quality == "worst" || quality == "audio") return true;
  return quality.size() <= 5 && quality.front() != '0' &&
         std::all_of(quality.begin(), quality.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace zumelo
