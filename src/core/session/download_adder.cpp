#include "core/session/download_adder.h"

#include <algorithm>
#include <utility>

#include "core/downloads/naming.h"
#include "core/downloads/folder_file.h"
#include "core/words/texts.h"
#include "platform/files.h"
#include "text/text_rules.h"

namespace zumelo {

namespace {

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
  return r;
}

}  // namespace

AddDecision DownloadAdder::decide(DownloadRequest request, TakenName rule) const {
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
    for (const DownloadRecord& r : history_.listed()) {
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

std::int64_t DownloadAdder::addAsIs(const DownloadRequest& request) {
  const auto l = lists_.list();
  const std::int64_t id = l ? l->add(freshRecord(request)) : 0;
  lists_.own(id);
  return id;
}

AddOutcome DownloadAdder::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  const std::shared_ptr<RemoteList> owner = lists_.remote();
  if (!owner) {
    AddOutcome o = addHere(std::move(request), rule, earlier);
    if (o.kind == AddOutcome::added || o.kind == AddOutcome::continued) lists_.own(o.id);
    return o;
  }
  // The owner decides, among every client's downloads.
  AddOutcome o = owner->add(request, rule, earlier);
  if (o.kind == AddOutcome::added || o.kind == AddOutcome::continued) lists_.own(o.id);
  return o;
}

AddOutcome DownloadAdder::addHere(DownloadRequest request, TakenName rule, Earlier earlier) {
  AddOutcome o;
  const auto l = lists_.list();
  if (!l) return o;
  std::lock_guard one(addMutex_);
  if (earlier == Earlier::goOn) {
    // The newest record of this hit and folder: one under way or failed
    // goes on from its bytes; one finished whose file is still there is
    // not fetched again.
    const std::string folder = withTrailingSeparator(request.folder);
    if (const auto r = history_.latestOf(request.page, request.address, folder, request.audio)) {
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
        l->resume(r->id);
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
    AddDecision d = decide(std::move(request), rule);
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
  o.id = l->add(freshRecord(request));
  o.kind = o.id > 0 ? AddOutcome::added : AddOutcome::lost;
  o.fileName = request.fileName;
  return o;
}

std::string DownloadAdder::addNumbered(std::vector<DownloadRequest> requests) {
  if (requests.empty()) return "";
  const std::string folder = withTrailingSeparator(requests.front().folder);
  std::int64_t bytes = 0;
  for (const DownloadRequest& r : requests) bytes += std::max<std::int64_t>(r.size, 0);
  const std::string refusal = folderRefusal(folder, bytes);
  if (!refusal.empty()) return refusal;
  for (DownloadRequest& r : requests) {
    r.folder = folder;
    // Each name is chosen with the ones added before it taken.
    const AddOutcome o = add(std::move(r), TakenName::numbered, Earlier::ignore);
    if (o.kind == AddOutcome::refused) return o.text;
  }
  return "";
}

}  // namespace zumelo
