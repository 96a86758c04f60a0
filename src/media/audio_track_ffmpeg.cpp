// The audio module: the audio of a video copied out with FFmpeg's
// libraries. Loaded by the program on first use (see audio_module.h).
#include "media/audio_module.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "media/ffmpeg_parts.h"
#include "platform/files.h"

namespace zumelo {
namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// FFmpeg's muxer for an extension.
const char* muxerFor(const std::string& extension) {
  if (extension == "m4a") return "ipod";
  if (extension == "mp3") return "mp3";
  return "matroska";
}

// The input opened with its streams known, and its best audio stream; the
// failure said otherwise.
struct Opened {
  Input input;
  int stream = -1;
  AudioFailure failure = AudioFailure::none;
  std::string detail;
};

// What an FLV's onMetaData says its whole file measures (its "filesize",
// an AMF number: a big-endian double after the key); -1 where it says
// nothing. The script tag comes first, within the file's first bytes.
std::int64_t flvDeclaredSize(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  static const std::string key("\x00\x08" "filesize" "\x00", 11);
  const std::size_t at = head.find(key);
  if (at == std::string::npos || at + key.size() + 8 > head.size()) return -1;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(head[at + key.size() + i]);
  double size = 0;
  std::memcpy(&size, &bits, sizeof size);
  return size >= 1 && size < 9.0e15 ? static_cast<std::int64_t>(size) : -1;
}

// Whether the input holds all the audio its container promises, judged
// exactly where the container says it: an MP4's sample table gives the
// number of audio packets, an FLV's header the size of the whole file. A
// container that promises neither is judged by its duration (see
// copyPackets). "" when the promise is kept, else what is missing.
std::string promiseBroken(const AVFormatContext& input, const AVStream& audio, std::int64_t packets,
                          const std::string& nativePath) {
  const std::string format = input.iformat ? input.iformat->name : "";
  if (format.find("mp4") != std::string::npos && audio.nb_frames > 0 && packets != audio.nb_frames) {
    return "the sample table promises " + std::to_string(audio.nb_frames) + " audio packets, " +
           std::to_string(packets) + " were read";
  }
  if (format == "flv") {
    const std::int64_t declared = flvDeclaredSize(nativePath);
    const std::int64_t size = input.pb ? avio_size(input.pb) : -1;
    if (declared > 0 && size >= 0 && size < declared) {
      return "the header promises " + std::to_string(declared) + " bytes, the file has " + std::to_string(size);
    }
  }
  return "";
}

Opened openInput(const std::string& nativePath) {
  Opened o;
  AVFormatContext* raw = nullptr;
  int r = avformat_open_input(&raw, nativePath.c_str(), nullptr, nullptr);
  if (r < 0) {
    o.failure = r == AVERROR_INVALIDDATA ? AudioFailure::notMedia : AudioFailure::damaged;
    o.detail = ffmpegErrorText(r);
    return o;
  }
  o.input.reset(raw);
  r = avformat_find_stream_info(raw, nullptr);
  if (r < 0) {
    o.failure = AudioFailure::damaged;
    o.detail = ffmpegErrorText(r);
    return o;
  }
  o.stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (o.stream < 0) {
    o.failure = AudioFailure::noAudio;
    o.detail = ffmpegErrorText(o.stream);
  }
  return o;
}

std::string extensionOf(const AVCodecParameters& codec) { return audioExtensionFor(avcodec_get_name(codec.codec_id)); }

AudioFailure writeFailure(int code) {
  return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) ? AudioFailure::noSpace : AudioFailure::cannotWrite;
}

// Writes the audio stream of `in` into `nativePart` as `extension`;
// `refused` when the container will not hold the codec (nothing written).
AudioResult copyPackets(const Opened& in, const std::string& nativeInput, const std::string& nativePart,
                        const std::string& extension, const AudioTags& tags, const std::function<bool()>& stopped,
                        bool& refused) {
  refused = false;
  AudioResult result;
  result.extension = extension;
  AVStream* source = in.input->streams[in.stream];
  AVFormatContext* raw = nullptr;
  int r = avformat_alloc_output_context2(&raw, nullptr, muxerFor(extension), nativePart.c_str());
  if (r < 0) {
    result.failure = AudioFailure::cannotWrite;
    result.detail = ffmpegErrorText(r);
    return result;
  }
  Output out(raw);
  AVStream* target = avformat_new_stream(raw, nullptr);
  if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0) {
    result.failure = AudioFailure::cannotWrite;
    result.detail = "no stream";
    return result;
  }
  target->codecpar->codec_tag = 0;  // the container's own tag for the codec
  target->time_base = source->time_base;
  if (!tags.title.empty()) av_dict_set(&raw->metadata, "title", tags.title.c_str(), 0);
  if (!tags.artist.empty()) av_dict_set(&raw->metadata, "artist", tags.artist.c_str(), 0);
  r = avio_open(&raw->pb, nativePart.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    result.failure = writeFailure(r);
    result.detail = ffmpegErrorText(r);
    return result;
  }
  r = avformat_write_header(raw, nullptr);
  if (r < 0) {
    refused = r == AVERROR(EINVAL) || r == AVERROR_INVALIDDATA || r == AVERROR_PATCHWELCOME;
    result.failure = refused ? AudioFailure::damaged : writeFailure(r);
    result.detail = ffmpegErrorText(r);
    return result;
  }
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::int64_t audioEnd = 0;  // where the audio read so far ends, in the source's time base
  for (;;) {
    if (stopped && stopped()) {
      result.failure = AudioFailure::stopped;
      return result;
    }
    r = av_read_frame(in.input.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) {
      // A container that breaks off part-way: its audio is not whole.
      result.failure = AudioFailure::damaged;
      result.detail = ffmpegErrorText(r);
      return result;
    }
    if (packet->stream_index != in.stream) {
      av_packet_unref(packet.get());
      continue;
    }
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
      result.failure = AudioFailure::damaged;
      result.detail = "a damaged packet";
      return result;
    }
    if (packet->pts != AV_NOPTS_VALUE) audioEnd = std::max(audioEnd, packet->pts + packet->duration);
    av_packet_rescale_ts(packet.get(), source->time_base, target->time_base);
    packet->stream_index = 0;
    packet->pos = -1;
    r = av_interleaved_write_frame(raw, packet.get());
    if (r < 0) {
      result.failure = raw->pb->error < 0 ? writeFailure(raw->pb->error) : writeFailure(r);
      result.detail = ffmpegErrorText(r);
      return result;
    }
    ++result.packets;
  }
  if (in.input->pb && in.input->pb->error < 0) {
    result.failure = AudioFailure::damaged;
    result.detail = ffmpegErrorText(in.input->pb->error);
    return result;
  }
  if (result.packets == 0) {
    result.failure = AudioFailure::damaged;
    result.detail = "no audio packets";
    return result;
  }
  if (std::string broken = promiseBroken(*in.input, *source, result.packets, nativeInput); !broken.empty()) {
    result.failure = AudioFailure::damaged;
    result.detail = std::move(broken);
    return result;
  }
  // A container that says how long it is but ends well before that (cut
  // off) has lost the rest of the song.
  const std::int64_t said = in.input->duration;
  if (said != AV_NOPTS_VALUE && said > 0) {
    const std::int64_t heard = av_rescale_q(audioEnd - std::max<std::int64_t>(source->start_time == AV_NOPTS_VALUE ? 0 : source->start_time, 0),
                                            source->time_base, AVRational{1, AV_TIME_BASE});
    if (heard < said - std::max<std::int64_t>(AV_TIME_BASE, said / 20)) {
      result.failure = AudioFailure::damaged;
      result.detail = "the audio ends before the container's end";
      return result;
    }
  }
  r = av_write_trailer(raw);
  if (r >= 0) r = raw->pb->error;
  // Whatever was buffered reaches the disk now: a full disk shows here too.
  if (r >= 0) {
    avio_flush(raw->pb);
    r = raw->pb->error;
  }
  if (r >= 0) r = avio_closep(&raw->pb);
  if (r < 0) {
    result.failure = writeFailure(r);
    result.detail = ffmpegErrorText(r);
  }
  return result;
}

std::string extensionOfFile(const std::string& inputPath) {
  const Opened in = openInput(toNativePath(inputPath));
  if (in.failure != AudioFailure::none) return "";
  return extensionOf(*in.input->streams[in.stream]->codecpar);
}

AudioResult extract(const std::string& inputPath,
                         const std::function<std::string(const std::string& extension)>& stemFor,
                         const AudioTags& tags, const std::function<bool()>& stopped, const RenameClaim& claim) {
  // Failures are told by the result: FFmpeg's own messages stay out of the
  // program's output.
  av_log_set_level(AV_LOG_QUIET);
  const std::string nativeInput = toNativePath(inputPath);
  const Opened in = openInput(nativeInput);
  if (in.failure != AudioFailure::none) {
    AudioResult result;
    result.failure = in.failure;
    result.detail = in.detail;
    return result;
  }
  std::string extension = extensionOf(*in.input->streams[in.stream]->codecpar);
  std::string target = stemFor(extension) + "." + extension;
  std::string part = movePartPath(target, "audio");
  bool refused = false;
  AudioResult result = copyPackets(in, nativeInput, toNativePath(part), extension, tags, stopped, refused);
  if (refused && extension != "mka") {
    // A codec the container cannot hold after all: into Matroska, which
    // holds any.
    deleteFile(part);
    extension = "mka";
    target = stemFor(extension) + "." + extension;
    part = movePartPath(target, "audio");
    result = copyPackets(in, nativeInput, toNativePath(part), extension, tags, stopped, refused);
  }
  result.path = target;
  if (result.failure == AudioFailure::none && !moveFile(part, target, false, "", claim)) {
    result.failure = AudioFailure::cannotWrite;
    result.detail = "the name is taken, or the folder cannot be written";
  }
  if (result.failure != AudioFailure::none) deleteFile(part);
  if (result.failure == AudioFailure::none) giveUserMode(target);
  return result;
}

constexpr AudioModule kModule = {kAudioModuleVersion, extensionOfFile, extract, remuxInModule};

}  // namespace
}  // namespace zumelo

extern "C" __attribute__((visibility("default"))) const zumelo::AudioModule* zumelo_audio_module() {
  return &zumelo::kModule;
}
