#include "core/downloads/download_run.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <utility>

#include "core/downloads/download_speed.h"
#include "core/downloads/file_placement.h"
#include "core/downloads/naming.h"
#include "core/downloads/temp_file.h"
#include "media/audio_track.h"
#include "media/file_tags.h"
#include "media/stream_remux.h"
#include "net/address.h"
#include "net/http.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "streams/stream_source.h"

namespace zumelo {

namespace {

// The server refused the address (401, 403, 404, 410).
bool refused(const TransferOutcome& outcome) {
  const long status = outcome.httpStatus;
  return outcome.result == TransferResult::failed &&
         (status == 401 || status == 403 || status == 404 || status == 410);
}

// The temporary file begins as a playlist or a manifest does.
bool holdsStreamAnswer(const std::string& path) {
  std::ifstream in(toNativePath(path), std::ios::binary);
  std::string head(1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return looksLikeStream(head);
}

class Run {
 public:
  Run(std::stop_token stop, DownloadRecord record, const RunPlace& place, RunReports& reports)
      : stop_(std::move(stop)), record_(std::move(record)), place_(place), options_(place.options),
        reports_(reports) {}

  void go();

 private:
  // The program ended while this file was being put in place: what of the
  // move got there.
  TransferOutcome recoverPlacing(bool& done);
  TransferOutcome transfer(FailureCode& code, std::string& detail, int& variant);
  // The transfer again with the address the hit resolves to now, after the
  // old one was refused; `code` says why where it fails for a reason the
  // transfer cannot give (no video, the new address refused too).
  TransferOutcome transferReaddressed(TransferOptions& o, const TransferOutcome& refusal, FailureCode& code);
  // The stream at the address: its pieces fetched beside the temporary
  // file, then put together in it.
  TransferOutcome streamTransfer(const TransferOptions& o, FailureCode& code, std::string& detail, int& variant);
  // The video of a stream's fetched pieces, written into the temporary file.
  TransferOutcome streamVideo(const StreamPlan& plan, const std::string& format, FailureCode& code,
                              std::string& detail, int& variant);
  // Puts the whole file `written` (the transfer's) in place.
  void placeFile(FileIdentity written);
  // 下载音频: the sound track of the whole video saved in the folder, the
  // video deleted; on a failure the video stays for another try.
  void placeAudio();
  // The tags the saved file takes: the hit's, with the cover made from its
  // picture. Why there is no cover goes into `note`.
  // (A video is tagged only where it came from a hit: see tagPlaced.)
  FileTags tagsFor(std::string& note);
  // Writes the tags into the file placed at `path`; "" or why they (or the
  // cover) are not in it.
  std::string tagPlaced(const std::string& path);
  // Records the name and file the placement is about to rename to, and
  // waits until that is in the history.
  RenameClaim claim() {
    return [this](const std::string& to, const FileIdentity& file) { reports_.onClaiming(record_.id, to, file); };
  }
  void step(const std::string& name) {
    if (options_.placementStep) options_.placementStep(record_.id, name);
  }

  std::stop_token stop_;
  DownloadRecord record_;
  const RunPlace& place_;
  const DownloadQueueOptions& options_;
  RunReports& reports_;
};

void Run::go() {
  TransferOutcome outcome;
  // Why it failed, where the transfer cannot say.
  FailureCode code = FailureCode::none;
  std::string detail;
  int variant = 0;
  if (record_.phase == JobPhase::placing) {
    bool done = false;
    outcome = recoverPlacing(done);
    if (done) return;
  } else {
    outcome = transfer(code, detail, variant);
  }
  if (outcome.proxyFailure != ProxyFailure::none && code == FailureCode::none) {
    // Said as the proxy's failure, with its address (a password in it
    // masked), not as a broken network.
    detail = shownAddress(outcome.proxy);
    variant = static_cast<int>(outcome.proxyFailure);
    code = FailureCode::proxy;
  }
  if (outcome.result == TransferResult::complete && !stop_.stop_requested()) {
    reports_.onPlacing(record_.id, outcome.reached);
    record_.bytes = outcome.reached.bytes;
    placeFile({outcome.device, outcome.inode});
    return;
  }
  RunEnd end;
  end.point = outcome.reached;
  end.result = outcome.result == TransferResult::complete ? TransferResult::stopped : outcome.result;
  end.noSpace = outcome.noSpace;
  end.fileLost = outcome.fileLost;
  end.otherFile = outcome.otherFile;
  end.httpStatus = outcome.httpStatus;
  end.code = code;
  end.detail = detail;
  end.variant = variant;
  reports_.onEnded(record_.id, std::move(end));
}

TransferOutcome Run::recoverPlacing(bool& done) {
  // The move may have got there already (all of it, or all but removing
  // the temporary file). Only the very file it claimed before the rename is
  // taken as the download's, never another one of that name and size.
  TransferOutcome outcome;
  const FileIdentity claimed = fileIdentity(record_.placingPath);
  if (record_.placingInode != 0 && claimed.inode == record_.placingInode &&
      claimed.device == record_.placingDevice) {
    deleteFile(place_.temp);
    // The tags' copy a killed run left beside it (the file is whole without).
    deleteFile(movePartPath(record_.placingPath, "tags"));
    RunPlaced placed;
    placed.path = record_.placingPath;
    reports_.onPlaced(record_.id, std::move(placed));
    done = true;
    return outcome;
  }
  // Only the whole file is placed (a part file cut or swapped since is not).
  const FileIdentity identity = fileIdentity(place_.temp);
  outcome.result = identity.inode != 0 && identity.size == record_.total ? TransferResult::complete
                                                                          : TransferResult::failed;
  outcome.fileLost = outcome.result == TransferResult::failed;
  outcome.reached = {record_.bytes, record_.validator, record_.total, {}};
  outcome.device = identity.device;
  outcome.inode = identity.inode;
  return outcome;
}

TransferOutcome Run::transfer(FailureCode& code, std::string& detail, int& variant) {
  const std::int64_t id = record_.id;
  TransferOptions o;
  o.from = {record_.bytes, record_.validator, record_.total, record_.segments};
  o.connections = record_.maxConnections > 0 ? std::min(record_.maxConnections, 16) : options_.connections;
  o.overall = options_.overall;
  o.proxy = options_.scope ? options_.scope().proxy : "";
  if (options_.access) o.access = options_.access(record_);
  o.limit = place_.limit;
  o.minSegment = options_.minSegment;
  o.connectionsInUse = [this, id](int n) {
    reports_.changeLive(id, [n](DownloadRecord& r) { return std::exchange(r.connections, n) != n; });
  };
  o.firstPause = options_.retryPause;
  o.clock = options_.clock;
  o.stop = [this] { return stop_.stop_requested(); };
  o.checkpointEvery = options_.checkpointEvery;
  o.checkpoint = [this, id](const TransferPoint& p) { reports_.onCheckpoint(id, p); };
  // Progress as the transfer reports it, at most every progressEvery.
  DownloadSpeed speed;
  auto lastReport = std::chrono::steady_clock::now();
  speed.add(lastReport, record_.bytes);
  o.progress = [&](std::int64_t bytes, std::int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport < options_.progressEvery) return;
    lastReport = now;
    speed.add(now, bytes);
    reports_.changeLive(id, [&](DownloadRecord& r) {
      r.liveBytes = bytes;
      r.total = total;
      r.bytesPerSecond = speed.bytesPerSecond();
      return true;
    });
  };
  // Without a cache folder of its own there is nowhere safe for the bytes.
  if (options_.tempFolder.empty()) {
    code = FailureCode::noCache;
    detail = specialFolders().cache;
    variant = tempFolderTrouble().variant();
    return {};
  }
  o.connectionsInUse(1);
  if (!record_.stream.empty()) return streamTransfer(o, code, detail, variant);
  TransferOutcome outcome = downloadToFile(record_.address, place_.temp, o);
  if (refused(outcome) && !record_.page.empty() && options_.resolveAgain && !stop_.stop_requested()) {
    outcome = transferReaddressed(o, outcome, code);
  }
  // What came is a playlist or a manifest: the video is the stream's.
  if (outcome.result == TransferResult::complete && !stop_.stop_requested() && holdsStreamAnswer(place_.temp)) {
    deleteFile(place_.temp);
    return streamTransfer(o, code, detail, variant);
  }
  return outcome;
}

TransferOutcome Run::transferReaddressed(TransferOptions& o, const TransferOutcome& refusal, FailureCode& code) {
  // The address may have expired: the hit is resolved again, once for this
  // run of the download, and the transfer goes on with the new address.
  const std::string fresh = options_.resolveAgain(record_, stop_);
  TransferOutcome outcome = refusal;
  if (stop_.stop_requested()) {
    outcome.result = TransferResult::stopped;
    return outcome;
  }
  if (fresh.empty()) {
    code = FailureCode::noVideo;
    return outcome;
  }
  reports_.onReaddressed(record_.id, fresh);
  record_.address = fresh;
  // From the bytes there where the new address serves the same file, from
  // the start otherwise. Only a validator (ETag or Last-Modified) that the
  // first address gave and the new one gives again proves that (the
  // transfer checks it with the length); a length alone does not: two
  // files of one length are not one file.
  o.from = refusal.reached.validator.empty() ? TransferPoint{} : refusal.reached;
  outcome = downloadToFile(fresh, place_.temp, o);
  if (outcome.result == TransferResult::failed && outcome.otherFile && !stop_.stop_requested()) {
    o.from = {};
    outcome = downloadToFile(fresh, place_.temp, o);
  }
  if (refused(outcome)) code = FailureCode::refused;
  return outcome;
}

TransferOutcome Run::streamTransfer(const TransferOptions& o, FailureCode& code, std::string& detail, int& variant) {
  const std::int64_t id = record_.id;
  StreamFetchOptions f;
  f.connections = o.connections;
  f.retries = o.retries;
  f.firstPause = o.firstPause;
  f.clock = o.clock;
  f.stop = o.stop;
  f.overall = o.overall;
  f.limit = o.limit;
  f.proxy = o.proxy;
  f.access = o.access;
  f.connectionsInUse = o.connectionsInUse;
  // Progress in bytes and pieces; the whole reckoned from the pieces so far.
  DownloadSpeed speed;
  auto lastReport = std::chrono::steady_clock::now() - options_.progressEvery;
  f.progress = [&](const StreamProgress& p) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport < options_.progressEvery) return;
    lastReport = now;
    speed.add(now, p.bytes);
    reports_.changeLive(id, [&](DownloadRecord& r) {
      r.liveBytes = p.bytes;
      r.total = p.piecesDone > 0 && p.pieces > 0 ? p.bytes * p.pieces / std::max(p.piecesDone, std::int64_t{1}) : -1;
      r.piecesDone = p.piecesDone;
      r.pieces = p.pieces;
      r.bytesPerSecond = speed.bytesPerSecond();
      return true;
    });
  };
  TransferOutcome outcome;
  // 下载音频 without a quality of its own takes the sound alone where the
  // stream has it apart (no video bytes are fetched then).
  const std::string quality = record_.quality.empty() && record_.audio ? "audio" : record_.quality;
  const StreamSource source = readStream(record_.address, qualityChoiceOf(quality), f);
  if (stop_.stop_requested()) {
    outcome.result = TransferResult::stopped;
    return outcome;
  }
  if (!source.unreachable.address.empty()) {
    // A playlist that could not be had fails as a file would.
    outcome.result = source.unreachable.result;
    outcome.httpStatus = source.unreachable.httpStatus;
    return outcome;
  }
  if (source.plan.problem != StreamProblem::none) {
    code = FailureCode::stream;
    variant = static_cast<int>(source.plan.problem);
    return outcome;
  }
  if (record_.stream.empty()) {
    record_.stream = source.format;
    record_.fileName = streamVideoName(record_.fileName, "mp4");
    reports_.onStream(id, record_.stream, record_.fileName);
  }
  const StreamFetchOutcome got = fetchStream(source.plan, streamPiecesFolder(place_.temp), f);
  if (got.result == TransferResult::stopped || stop_.stop_requested()) {
    outcome.result = TransferResult::stopped;
    return outcome;
  }
  if (got.result == TransferResult::failed) {
    outcome.httpStatus = got.httpStatus;
    detail = got.address;
    switch (got.failure) {
      case StreamFailure::none:
      case StreamFailure::piece:
        code = FailureCode::fragment;
        variant = static_cast<int>(got.piece + 1);
        break;
      case StreamFailure::key:
        code = FailureCode::streamKey;
        variant = DownloadRecord::kKeyUnavailable;
        break;
      case StreamFailure::undecryptable:
        code = FailureCode::streamKey;
        variant = DownloadRecord::kKeyWrong;
        break;
      case StreamFailure::noSpace:
        outcome.noSpace = true;
        detail.clear();
        break;
      case StreamFailure::cannotWrite:
        code = FailureCode::partLost;
        detail = streamPiecesFolder(place_.temp);
        break;
    }
    return outcome;
  }
  // Every piece is in: shown as such, however recently the last (throttled)
  // report went, while the pieces are put together.
  std::int64_t pieces = 0;
  for (const auto& track : source.plan.tracks) pieces += static_cast<std::int64_t>(track.pieces.size());
  reports_.changeLive(id, [&](DownloadRecord& r) {
    r.liveBytes = got.bytes;
    r.piecesDone = r.pieces = pieces;
    return true;
  });
  return streamVideo(source.plan, source.format, code, detail, variant);
}

TransferOutcome Run::streamVideo(const StreamPlan& plan, const std::string& format, FailureCode& code,
                                 std::string& detail, int& variant) {
  TransferOutcome outcome;
  std::vector<std::vector<std::string>> tracks;
  const std::string folder = streamPiecesFolder(place_.temp);
  for (std::size_t t = 0; t < plan.tracks.size(); ++t) {
    tracks.emplace_back();
    for (std::size_t i = 0; i < plan.tracks[t].pieces.size(); ++i)
      tracks.back().push_back(streamPieceFile(folder, static_cast<int>(t), static_cast<std::int64_t>(i)));
  }
  const RemuxResult made = remuxStream(tracks, place_.temp, [this] { return stop_.stop_requested(); });
  switch (made.failure) {
    case RemuxFailure::none:
      break;
    case RemuxFailure::stopped:
      outcome.result = TransferResult::stopped;
      return outcome;
    case RemuxFailure::noSpace:
      outcome.noSpace = true;
      return outcome;
    case RemuxFailure::unavailable:
      code = FailureCode::noExtractor;
      detail = made.detail;
      return outcome;
    case RemuxFailure::notMedia:
    case RemuxFailure::damaged:
    case RemuxFailure::cannotWrite:
      code = FailureCode::stream;
      variant = DownloadRecord::kStreamUnmixable;
      detail = made.detail;
      return outcome;
  }
  const std::string name = streamVideoName(record_.fileName, made.extension);
  if (name != record_.fileName) {
    record_.fileName = name;
    reports_.onStream(record_.id, format, name);
  }
  const FileIdentity video = fileIdentity(place_.temp);
  outcome.result = TransferResult::complete;
  outcome.reached = {video.size, "", video.size, {}};
  outcome.device = video.device;
  outcome.inode = video.inode;
  return outcome;
}

void Run::placeFile(FileIdentity written) {
  // The finish's pauses end at once when the program ends; the file still
  // goes in place.
  const auto pause = [this] { waitUnlessStopped(*options_.clock, options_.finishPause, stop_); };
  // A stream's video is whole in the temporary file: its pieces are done with.
  if (!record_.stream.empty()) deleteStreamPieces(place_.temp);
  pause();
  // Only the file the transfer wrote, whole, is put in place: one deleted
  // or swapped for another in the cache folder since is not the download.
  const FileIdentity there = fileIdentity(place_.temp);
  if (there.device != written.device || there.inode != written.inode || there.size != record_.bytes ||
      written.inode == 0) {
    RunPlaced lost;
    lost.code = FailureCode::partLost;
    lost.detail = place_.temp;
    reports_.onPlaced(record_.id, std::move(lost));
    return;
  }
  if (record_.audio) {
    placeAudio();
    return;
  }
  // The part file of a copy to another file system is named after the
  // download, so that one left by a killed program is taken up again.
  const Placement placement =
      placeFinishedFile(place_.temp, record_.folder, record_.fileName, record_.replace, place_.partTag, claim());
  std::string note;
  if (!placement.path.empty()) {
    step("renamed");
    note = tagPlaced(placement.path);
  }
  if (record_.openAfter && !placement.path.empty() && !stop_.stop_requested() && fileExists(placement.path)) {
    reports_.changeLive(record_.id, [](DownloadRecord& r) { return r.opening = true; });
    openWithDefaultHandler(placement.path);
  }
  pause();
  RunPlaced placed;
  placed.path = placement.path;
  placed.notice = placement.message;
  placed.tagNote = std::move(note);
  reports_.onPlaced(record_.id, std::move(placed));
}

FileTags Run::tagsFor(std::string& note) {
  FileTags tags;
  // An audio file without a hit's title is named as its file is (as it
  // always was); a video takes the hit's title alone.
  tags.title = record_.title.empty() && record_.audio ? audioStem(record_.fileName) : record_.title;
  tags.artist = record_.artist;
  tags.album = record_.album;
  tags.year = record_.year;
  tags.comment = record_.page;
  if (record_.thumbnail.empty() || stop_.stop_requested()) return tags;
  RequestScope scope = options_.scope ? options_.scope() : RequestScope();
  if (options_.access) scope.access = options_.access(record_);
  scope.stop = [this] { return stop_.stop_requested(); };
  const FetchedBytes picture = fetchBytes(record_.thumbnail, scope, kMaxPictureBytes);
  if (picture.body.empty()) {
    note = picture.tooLarge ? DownloadRecord::kCoverTooLarge : DownloadRecord::kCoverUnreachable;
    return tags;
  }
  CoverResult cover = makeCover(picture.body);
  if (cover.jpeg.empty()) {
    note = DownloadRecord::kCoverUnreadable;
    return tags;
  }
  tags.cover = std::move(cover.jpeg);
  return tags;
}

std::string Run::tagPlaced(const std::string& path) {
  // An address given as it is has no hit to say what the file is: its
  // bytes are kept as the server gave them.
  if (record_.site.empty() && record_.title.empty()) return "";
  std::string note;
  const FileTags tags = tagsFor(note);
  if (stop_.stop_requested()) return note;
  step("tagging");
  const TagResult tagged = tagFile(path, tags, [this] { return stop_.stop_requested(); }, claim());
  switch (tagged.failure) {
    case TagFailure::none:
      if (!tags.cover.empty() && !tagged.cover) note = DownloadRecord::kCoverRefused;
      return note;
    case TagFailure::notTaggable:
      return DownloadRecord::kUntaggable;
    case TagFailure::stopped:
      // The program ends: the file stays in place as it was, untagged.
      return note;
    default:
      return DownloadRecord::kTagsFailed;
  }
}

void Run::placeAudio() {
  // Named after the video, the next free "name (N)" where the name is taken.
  const std::string name = audioStem(record_.fileName);
  const auto stemFor = [&](const std::string& extension) {
    const std::string free = numberedFileName(record_.folder, name + "." + extension, {});
    return record_.folder + free.substr(0, free.size() - extension.size() - 1);
  };
  RunPlaced c;
  const FileTags tags = tagsFor(c.tagNote);
  AudioFormat format = AudioFormat::copy;
  audioFormatFrom(record_.audioFormat, format);
  const auto stopped = [this] { return stop_.stop_requested(); };
  AudioResult result = extractAudio(place_.temp, stemFor, tags, format, stopped, claim());
  if (result.failure == AudioFailure::cannotEncode) {
    // MP3 or M4A cannot be made of this sound: its own packets all the same.
    result = extractAudio(place_.temp, stemFor, tags, AudioFormat::copy, stopped, claim());
    c.tagNote = DownloadRecord::kFormatKept;
  }
  if (result.failure == AudioFailure::none && !tags.cover.empty() && !result.cover && c.tagNote.empty())
    c.tagNote = DownloadRecord::kCoverRefused;
  c.keepBytes = true;
  switch (result.failure) {
    case AudioFailure::none:
      step("renamed");
      deleteFile(place_.temp);  // only the audio was asked for
      step("video-dropped");
      c.path = result.path;
      break;
    case AudioFailure::stopped:
      return;  // the program ends: the next start saves the audio
    case AudioFailure::noAudio:
      c.code = FailureCode::noAudio;
      break;
    case AudioFailure::notMedia:
      c.code = FailureCode::notVideo;
      break;
    case AudioFailure::damaged:
      c.code = FailureCode::damagedVideo;
      break;
    case AudioFailure::noSpace:
      c.code = FailureCode::noSpace;
      c.detail = record_.folder;
      c.variant = DownloadRecord::kOfTheAudio;
      break;
    case AudioFailure::cannotWrite:
    case AudioFailure::cannotEncode:
      c.code = FailureCode::moveFailed;
      c.detail = record_.folder;
      c.variant = DownloadRecord::kOfTheAudio;
      break;
    case AudioFailure::unavailable:
      // The video stays in the cache: once the module is in place, 重新下载
      // extracts without fetching it again.
      c.code = FailureCode::noExtractor;
      c.detail = result.detail;
      break;
  }
  reports_.onPlaced(record_.id, std::move(c));
}

}  // namespace

void runDownload(std::stop_token stop, DownloadRecord record, const RunPlace& place, RunReports& reports) {
  Run(std::move(stop), std::move(record), place, reports).go();
}

}  // namespace zumelo
