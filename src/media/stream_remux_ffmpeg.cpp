// The module's remuxer: a stream's tracks, each read from its files as one
// input, copied packet by packet into one video file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "media/ffmpeg_parts.h"
#include "media/stream_remux.h"
#include "media/tag_writing.h"
#include "platform/files.h"

namespace zumelo {
namespace {

// Files read as one: their bytes end to end.
class Chain {
 public:
  // Each file's start is the running total of the sizes before it, measured once here. read and
  // seek both work in this combined offset space.
  explicit Chain(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      starts_.push_back(total_);
      paths_.push_back(toNativePath(p));
      total_ += fileSize(p);
    }
  }
  ~Chain() { closeCurrent(); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // The AVIO read callback returns bytes only from the file holding position_, never past that
  // file's end. A read therefore never spans two files; the next call moves on.
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* c = static_cast<Chain*>(opaque);
    if (c->position_ >= c->total_) return AVERROR_EOF;
    // The file the position is in.
    const auto at = std::upper_bound(c->starts_.begin(), c->starts_.end(), c->position_) - c->starts_.begin() - 1;
    const auto index = static_cast<std::size_t>(at);
    // Only one descriptor is held at a time; moving into another file closes the previous one.
    if (index != c->open_) {
      c->closeCurrent();
      c->fd_ = ::open(c->paths_[index].c_str(), O_RDONLY | O_CLOEXEC);
      if (c->fd_ < 0) return AVERROR(errno);
      c->open_ = index;
    }
    const ssize_t n = ::pread(c->fd_, buffer, static_cast<std::size_t>(size), c->position_ - c->starts_[index]);
    if (n < 0) return AVERROR(errno);
    // Zero bytes before total_ means a file is shorter than its measured size. This is reported as
    // an I/O error rather than end of file.
    if (n == 0) return AVERROR(EIO);  // a file shorter than it was
    c->position_ += n;
    return static_cast<int>(n);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* c = static_cast<Chain*>(opaque);
    // AVSEEK_FORCE is masked off because seeking only moves position_. AVSEEK_SIZE reports the
    // combined length without moving.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return c->total_;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += c->position_;
        break;
      case SEEK_END:
        offset += c->total_;
        break;
      default:
        return AVERROR(EINVAL);
    }
    // Positions past the end are accepted, and read then returns end of file. No file is opened
    // until the next read.
    if (offset < 0) return AVERROR(EINVAL);
    c->position_ = offset;
    return offset;
  }

 private:
  void closeCurrent() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = static_cast<std::size_t>(-1);
  }

  std::vector<std::string> paths_;
  std::vector<std::int64_t> starts_;
  std::int64_t total_ = 0;
  std::int64_t position_ = 0;
  int fd_ = -1;
  std::size_t open_ = static_cast<std::size_t>(-1);
};

// One track opened: its chain, the I/O over it, the demuxer.
struct Track {
  // The chain is io's opaque pointer. As a member it is destroyed only after the destructor body
  // has freed io and input.
  std::unique_ptr<Chain> chain;
  AVIOContext* io = nullptr;
  AVFormatContext* input = nullptr;
  // Filled by remuxInto; readAhead relies on it to drop packets of streams that are not copied.
  std::vector<int> outputOf;  // each input stream's output stream (-1 none)
  AVPacket* pending = nullptr;  // the next packet, read ahead (null at the end)
  bool ended = false;
  // The demuxer is closed before the I/O it reads through. The buffer is freed through io->buffer
  // because avio may have replaced the one openTracks allocated. With custom I/O,
  // avformat_close_input leaves io to this destructor.
  ~Track() {
    av_packet_free(&pending);
    avformat_close_input(&input);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// An exhausted quota counts as a full disk.
RemuxFailure writeFailure(int code) {
  return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) ? RemuxFailure::noSpace : RemuxFailure::cannotWrite;
}

RemuxResult failed(RemuxFailure failure, std::string detail) {
  RemuxResult r;
  r.failure = failure;
  r.detail = std::move(detail);
  return r;
}

// Reads the track's next packet into `pending`; false on a read error.
bool readAhead(Track& t, int& error) {
  // At end of file, pending stays allocated but holds no packet; callers test ended instead.
  if (!t.pending) t.pending = av_packet_alloc();
  for (;;) {
    const int r = av_read_frame(t.input, t.pending);
    if (r == AVERROR_EOF) {
      t.ended = true;
      return true;
    }
    if (r < 0) {
      error = r;
      return false;
    }
    // Packets of streams without an output are unreferenced, and reading continues.
    if (t.outputOf[static_cast<std::size_t>(t.pending->stream_index)] >= 0) return true;
    av_packet_unref(t.pending);
  }
}

// Copies the tracks' video and audio (and, with `subtitles`, their
// subtitles) into `native`, with the tags.
RemuxResult remuxInto(std::vector<std::unique_ptr<Track>>& tracks, const char* muxer, const std::string& native,
                      const std::function<bool()>& stopped, const FileTags& tags = {}, bool subtitles = false) {
  AVFormatContext* raw = nullptr;
  int r = avformat_alloc_output_context2(&raw, nullptr, muxer, native.c_str());
  if (r < 0) return failed(RemuxFailure::cannotWrite, ffmpegErrorText(r));
  Output out(raw);
  std::vector<AVRational> sourceBase;
  for (auto& t : tracks) {
    // outputOf is sized per input stream, and only video, audio and, when asked, subtitles get an
    // output. Attached pictures are skipped; a cover goes through addCover instead.
    t->outputOf.assign(t->input->nb_streams, -1);
    for (unsigned s = 0; s < t->input->nb_streams; ++s) {
      const AVStream* in = t->input->streams[s];
      const AVMediaType type = in->codecpar->codec_type;
      if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && !(subtitles && type == AVMEDIA_TYPE_SUBTITLE))
        continue;
      if (in->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
      AVStream* target = avformat_new_stream(raw, nullptr);
      if (!target || avcodec_parameters_copy(target->codecpar, in->codecpar) < 0)
        return failed(RemuxFailure::cannotWrite, "no stream");
      // The input container's codec tag may not be valid in the output; zero lets the muxer choose
      // its own.
      target->codecpar->codec_tag = 0;
      target->time_base = in->time_base;
      t->outputOf[s] = target->index;
      sourceBase.push_back(in->time_base);
    }
  }
  // Checked before the file is opened, so nothing is created when no stream would be copied.
  if (raw->nb_streams == 0) return failed(RemuxFailure::damaged, "no video or audio in the stream");
  // The streams copied: the cover comes after them and has no packets of theirs.
  const std::size_t streams = raw->nb_streams;
  AVDictionary* options = nullptr;
  // Tags and the cover stream have to be in place before the header is written.
  putTags(raw, muxer, tags, &options);
  AVStream* cover = addCover(raw, muxer, tags);
  r = avio_open(&raw->pb, native.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    av_dict_free(&options);
    return failed(writeFailure(r), ffmpegErrorText(r));
  }
  // The header may change each output stream's time base, which is why packets are rescaled only
  // afterwards. A refusal is reported as damaged, which both callers treat as the cue for their
  // retry.
  r = avformat_write_header(raw, &options);
  av_dict_free(&options);
  if (r < 0) return failed(RemuxFailure::damaged, ffmpegErrorText(r));
  r = writeCover(raw, cover, tags);
  if (r < 0) return failed(RemuxFailure::damaged, ffmpegErrorText(r));
  // Each output stream's timestamps keep rising: a discontinuity (another
  // encoder's clock in a later fragment) is laid after what came before.
  std::vector<std::int64_t> shift(streams, 0), lastDts(streams, AV_NOPTS_VALUE), lastDuration(streams, 0);
  RemuxResult result;
  int error = 0;
  // Each track reads one packet ahead before the loop, so the choice below compares real packets.
  for (auto& t : tracks)
    if (!readAhead(*t, error)) return failed(RemuxFailure::damaged, ffmpegErrorText(error));
  for (;;) {
    if (stopped && stopped()) return failed(RemuxFailure::stopped, "");
    // The packet that comes first of all tracks', so that the file is
    // interleaved as it is written and nothing piles up in memory.
    Track* next = nullptr;
    // A packet without a dts neither wins nor loses a comparison. It is chosen only when its track
    // is the first one not yet ended.
    for (auto& t : tracks) {
      if (t->ended) continue;
      if (!next) {
        next = t.get();
        continue;
      }
      const AVPacket* a = t->pending;
      const AVPacket* b = next->pending;
      const AVRational ta = t->input->streams[a->stream_index]->time_base;
      const AVRational tb = next->input->streams[b->stream_index]->time_base;
      if (a->dts != AV_NOPTS_VALUE && b->dts != AV_NOPTS_VALUE && av_compare_ts(a->dts, ta, b->dts, tb) < 0)
        next = t.get();
    }
    // Every track has ended: this is the loop's only normal exit.
    if (!next) break;
    AVPacket* packet = next->pending;
    const AVRational base = next->input->streams[packet->stream_index]->time_base;
    const int o = next->outputOf[static_cast<std::size_t>(packet->stream_index)];
    const auto so = static_cast<std::size_t>(o);
    // Rescaled before shifting, so shift, lastDts and lastDuration are all in the output's units.
    av_packet_rescale_ts(packet, base, raw->streams[o]->time_base);
    if (packet->dts != AV_NOPTS_VALUE) {
      // Example: a last dts of 1000 with duration 40, then a packet at 200, gives shift = 1000 +
      // 40 - 200 = 840, so the packet goes out at 1040. Later packets of that stream keep the
      // shift until the next drop. A zero duration still advances by 1.
      if (lastDts[so] != AV_NOPTS_VALUE && packet->dts + shift[so] <= lastDts[so])
        shift[so] = lastDts[so] + std::max<std::int64_t>(lastDuration[so], 1) - packet->dts;
      packet->dts += shift[so];
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift[so];
      lastDts[so] = packet->dts;
      lastDuration[so] = packet->duration;
    }
    // av_interleaved_write_frame takes the packet's data and leaves pending blank, ready for the
    // next readAhead.
    packet->stream_index = o;
    packet->pos = -1;
    r = av_interleaved_write_frame(raw, packet);
    // An error set on the output I/O means the file or disk failed; otherwise the muxer refused
    // the packet.
    if (r < 0) return failed(raw->pb->error < 0 ? writeFailure(raw->pb->error) : RemuxFailure::damaged, ffmpegErrorText(r));
    ++result.packets;
    if (!readAhead(*next, error)) return failed(RemuxFailure::damaged, ffmpegErrorText(error));
  }
  // A stream that yields no packet at all counts as damaged.
  if (result.packets == 0) return failed(RemuxFailure::damaged, "no packets");
  r = av_write_trailer(raw);
  // The trailer alone does not prove the bytes reached the file. The I/O is flushed and its error
  // read, and then closing reports its own error.
  if (r >= 0) {
    avio_flush(raw->pb);
    r = raw->pb->error;
  }
  if (r >= 0) r = avio_closep(&raw->pb);
  if (r < 0) return failed(writeFailure(r), ffmpegErrorText(r));
  return result;
}

// Opens each track anew (a second try reads them from their start).
RemuxResult openTracks(const std::vector<std::vector<std::string>>& paths, std::vector<std::unique_ptr<Track>>& tracks) {
  // Clearing destroys any earlier tracks, so a retry reads every file from byte 0.
  tracks.clear();
  for (const auto& files : paths) {
    auto t = std::make_unique<Track>();
    t->chain = std::make_unique<Chain>(files);
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    // Read-only custom I/O over the chain: write flag 0 and no write callback.
    t->io = avio_alloc_context(buffer, kBuffer, 0, t->chain.get(), &Chain::read, nullptr, &Chain::seek);
    t->input = avformat_alloc_context();
    if (!t->io || !t->input) return failed(RemuxFailure::cannotWrite, "out of memory");
    t->input->pb = t->io;
    t->input->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_open_input(&t->input, nullptr, nullptr, nullptr);
    // On failure, avformat_open_input frees the context and nulls the pointer, so the Track's
    // destructor finds no input. Unrecognised data is notMedia and anything else is damaged.
    // Tracks opened before the failure stay in `tracks`.
    if (r < 0) return failed(r == AVERROR_INVALIDDATA ? RemuxFailure::notMedia : RemuxFailure::damaged, ffmpegErrorText(r));
    r = avformat_find_stream_info(t->input, nullptr);
    if (r < 0) return failed(RemuxFailure::damaged, ffmpegErrorText(r));
    tracks.push_back(std::move(t));
  }
  return {};
}

// The muxer a file is written back with to take its tags; null for a
// container the tags are not written into.
const char* muxerForTags(const AVFormatContext& input, const std::string& path) {
  const std::string format = input.iformat ? input.iformat->name : "";
  const std::size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  // ASCII lower-casing, so .M4A and .m4a choose the same muxer.
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Demuxer names can list several formats, hence find. The extension picks among muxers that
  // share a demuxer: m4a goes to ipod, mov to mov, anything else to mp4.
  if (format.find("mp4") != std::string::npos) return extension == "m4a" ? "ipod" : extension == "mov" ? "mov" : "mp4";
  if (format.find("matroska") != std::string::npos) return extension == "webm" ? "webm" : "matroska";
  if (format == "mp3") return "mp3";
  return nullptr;
}

TagFailure tagFailureOf(RemuxFailure failure) {
  switch (failure) {
    case RemuxFailure::none: return TagFailure::none;
    case RemuxFailure::notMedia: return TagFailure::notTaggable;
    case RemuxFailure::damaged: return TagFailure::damaged;
    case RemuxFailure::noSpace: return TagFailure::noSpace;
    case RemuxFailure::cannotWrite: return TagFailure::cannotWrite;
    case RemuxFailure::stopped: return TagFailure::stopped;
    case RemuxFailure::unavailable: return TagFailure::unavailable;
  }
  // Reached only for a value outside the enumerators.
  return TagFailure::damaged;
}

}  // namespace

TagResult tagInModule(const std::string& path, const FileTags& given, const std::function<bool()>& stopped,
                      const RenameClaim& claim) {
  av_log_set_level(AV_LOG_QUIET);
  TagResult result;
  std::vector<std::unique_ptr<Track>> tracks;
  const RemuxResult opened = openTracks({{path}}, tracks);
  if (opened.failure != RemuxFailure::none) {
    result.failure = tagFailureOf(opened.failure);
    result.detail = opened.detail;
    return result;
  }
  // Only a file that is surely of its container is written again: bytes
  // that merely might be an MP3 are left as they are.
  const char* muxer = tracks.front()->input->probe_score >= AVPROBE_SCORE_MAX / 4
                          ? muxerForTags(*tracks.front()->input, path)
                          : nullptr;
  // Either the probe was too weak or the container takes no tags; the demuxer's name goes into the
  // detail.
  if (!muxer) {
    result.failure = TagFailure::notTaggable;
    result.detail = tracks.front()->input->iformat->name;
    return result;
  }
  FileTags tags = given;
  // Without a new cover, the file's own (a JPEG) stays.
  for (unsigned s = 0; tags.cover.empty() && s < tracks.front()->input->nb_streams; ++s) {
    const AVStream* st = tracks.front()->input->streams[s];
    if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->codecpar->codec_id == AV_CODEC_ID_MJPEG)
      tags.cover.assign(reinterpret_cast<const char*>(st->attached_pic.data), static_cast<std::size_t>(st->attached_pic.size));
  }
  const std::string part = movePartPath(path, "tags");
  // Written to `part` and moved over path only after success, so a failure leaves path as it was.
  // Subtitles are copied as well.
  RemuxResult written = remuxInto(tracks, muxer, toNativePath(part), stopped, tags, true);
  if (written.failure == RemuxFailure::damaged && !tags.cover.empty()) {
    // A container that will not take the picture after all: the tags alone.
    deleteFile(part);
    // The first pass consumed the input, so the file is reopened before trying again without the
    // cover.
    const RemuxResult again = openTracks({{path}}, tracks);
    if (again.failure != RemuxFailure::none) {
      result.failure = tagFailureOf(again.failure);
      return result;
    }
    tags.cover.clear();
    written = remuxInto(tracks, muxer, toNativePath(part), stopped, tags, true);
  }
  result.failure = tagFailureOf(written.failure);
  result.detail = written.detail;
  if (result.failure == TagFailure::none && !moveFile(part, path, true, "", claim)) {
    result.failure = TagFailure::cannotWrite;
    result.detail = "the file cannot take its new bytes";
  }
  if (result.failure != TagFailure::none) {
    deleteFile(part);
    return result;
  }
  giveUserMode(path);
  result.cover = !tags.cover.empty();
  return result;
}

RemuxResult remuxInModule(const std::vector<std::vector<std::string>>& paths, const std::string& outputPath,
                          const std::function<bool()>& stopped) {
  av_log_set_level(AV_LOG_QUIET);
  const std::string native = toNativePath(outputPath);
  std::vector<std::unique_ptr<Track>> tracks;
  RemuxResult opened = openTracks(paths, tracks);
  if (opened.failure != RemuxFailure::none) return opened;
  // MP4 where it holds every codec; Matroska holds any.
  bool mp4 = true;
  // avformat_query_codec answers 1 only for a codec the muxer can store; both 0 and a negative
  // answer send the file to Matroska. Only video and audio are checked, since these are all
  // remuxInto copies here.
  const AVOutputFormat* format = av_guess_format("mp4", nullptr, nullptr);
  for (const auto& t : tracks)
    for (unsigned s = 0; s < t->input->nb_streams; ++s) {
      const AVCodecParameters* c = t->input->streams[s]->codecpar;
      if (c->codec_type == AVMEDIA_TYPE_VIDEO || c->codec_type == AVMEDIA_TYPE_AUDIO)
        mp4 = mp4 && avformat_query_codec(format, c->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    }
  RemuxResult result = remuxInto(tracks, mp4 ? "mp4" : "matroska", native, stopped);
  // Retried only on damaged, the failure a refused header gives. The second attempt opens the
  // output file anew.
  if (mp4 && result.failure == RemuxFailure::damaged) {
    // A stream MP4 would not take after all (its header refused): Matroska.
    opened = openTracks(paths, tracks);
    if (opened.failure != RemuxFailure::none) return opened;
    result = remuxInto(tracks, "matroska", native, stopped);
    mp4 = false;
  }
  // Set even on failure, naming the last container tried.
  result.extension = mp4 ? "mp4" : "mkv";
  return result;
}

}  // namespace zumelo
