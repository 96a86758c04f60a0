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
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include "media/ffmpeg_parts.h"
#include "media/tag_writing.h"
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

// Opens the output's file and writes its header, with the tags and the
// cover; false with the failure in `result` (`refused` where the container
// will not hold what it was given).
bool openOutput(AVFormatContext* raw, const char* muxer, const FileTags& tags, const std::string& nativePart,
                AVStream*& cover, AudioResult& result, bool& refused) {
  AVDictionary* options = nullptr;
  putTags(raw, muxer, tags, &options);
  cover = addCover(raw, muxer, tags);
  int r = avio_open(&raw->pb, nativePart.c_str(), AVIO_FLAG_WRITE);
  if (r >= 0) {
    r = avformat_write_header(raw, &options);
    refused = r == AVERROR(EINVAL) || r == AVERROR_INVALIDDATA || r == AVERROR_PATCHWELCOME;
    if (r >= 0) r = writeCover(raw, cover, tags);
  }
  av_dict_free(&options);
  if (r < 0) {
    result.failure = refused ? AudioFailure::damaged : writeFailure(r);
    result.detail = ffmpegErrorText(r);
    return false;
  }
  result.cover = cover != nullptr;
  return true;
}

// Reads the audio stream of `in` through, handing each packet to `take`
// (which answers FFmpeg's way: below 0 is a failure of the writing), and
// checks that all of the audio was there. False with the failure in
// `result`.
bool readAudio(const Opened& in, const std::string& nativeInput, const std::function<bool()>& stopped,
               const std::function<int(AVPacket*)>& take, AVFormatContext* out, AudioResult& result) {
  AVStream* source = in.input->streams[in.stream];
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  const auto fail = [&result](AudioFailure failure, std::string detail) {
    result.failure = failure;
    result.detail = std::move(detail);
    return false;
  };
  std::int64_t audioEnd = 0;  // where the audio read so far ends, in the source's time base
  std::int64_t packets = 0;
  for (;;) {
    if (stopped && stopped()) return fail(AudioFailure::stopped, "");
    int r = av_read_frame(in.input.get(), packet.get());
    if (r == AVERROR_EOF) break;
    // A container that breaks off part-way: its audio is not whole.
    if (r < 0) return fail(AudioFailure::damaged, ffmpegErrorText(r));
    if (packet->stream_index != in.stream) {
      av_packet_unref(packet.get());
      continue;
    }
    if (packet->flags & AV_PKT_FLAG_CORRUPT) return fail(AudioFailure::damaged, "a damaged packet");
    if (packet->pts != AV_NOPTS_VALUE) audioEnd = std::max(audioEnd, packet->pts + packet->duration);
    r = take(packet.get());
    av_packet_unref(packet.get());
    if (r < 0) {
      if (r == AVERROR_INVALIDDATA) return fail(AudioFailure::damaged, ffmpegErrorText(r));
      return fail(out->pb->error < 0 ? writeFailure(out->pb->error) : writeFailure(r), ffmpegErrorText(r));
    }
    ++packets;
  }
  if (in.input->pb && in.input->pb->error < 0) return fail(AudioFailure::damaged, ffmpegErrorText(in.input->pb->error));
  if (packets == 0) return fail(AudioFailure::damaged, "no audio packets");
  if (std::string broken = promiseBroken(*in.input, *source, packets, nativeInput); !broken.empty())
    return fail(AudioFailure::damaged, std::move(broken));
  // A container that says how long it is but ends well before that (cut
  // off) has lost the rest of the song.
  const std::int64_t said = in.input->duration;
  if (said != AV_NOPTS_VALUE && said > 0) {
    const std::int64_t start = std::max<std::int64_t>(source->start_time == AV_NOPTS_VALUE ? 0 : source->start_time, 0);
    const std::int64_t heard = av_rescale_q(audioEnd - start, source->time_base, AVRational{1, AV_TIME_BASE});
    if (heard < said - std::max<std::int64_t>(AV_TIME_BASE, said / 20))
      return fail(AudioFailure::damaged, "the audio ends before the container's end");
  }
  return true;
}

// Writes the trailer and closes the file; a full disk shows here too.
void finishOutput(AVFormatContext* raw, AudioResult& result) {
  int r = av_write_trailer(raw);
  if (r >= 0) r = raw->pb->error;
  if (r >= 0) {
    avio_flush(raw->pb);
    r = raw->pb->error;
  }
  if (r >= 0) r = avio_closep(&raw->pb);
  if (r < 0) {
    result.failure = writeFailure(r);
    result.detail = ffmpegErrorText(r);
  }
}

// A new output context for `extension`; null with the failure in `result`.
Output newOutput(const std::string& extension, const std::string& nativePart, AudioResult& result) {
  AVFormatContext* raw = nullptr;
  const int r = avformat_alloc_output_context2(&raw, nullptr, muxerFor(extension), nativePart.c_str());
  if (r < 0) {
    result.failure = AudioFailure::cannotWrite;
    result.detail = ffmpegErrorText(r);
  }
  return Output(r < 0 ? nullptr : raw);
}

// Writes the audio stream of `in` into `nativePart` as `extension`;
// `refused` when the container will not hold the codec (nothing written).
AudioResult copyPackets(const Opened& in, const std::string& nativeInput, const std::string& nativePart,
                        const std::string& extension, const FileTags& tags, const std::function<bool()>& stopped,
                        bool& refused) {
  refused = false;
  AudioResult result;
  result.extension = extension;
  AVStream* source = in.input->streams[in.stream];
  Output out = newOutput(extension, nativePart, result);
  if (!out) return result;
  AVFormatContext* raw = out.get();
  AVStream* target = avformat_new_stream(raw, nullptr);
  if (!target || avcodec_parameters_copy(target->codecpar, source->codecpar) < 0) {
    result.failure = AudioFailure::cannotWrite;
    result.detail = "no stream";
    return result;
  }
  target->codecpar->codec_tag = 0;  // the container's own tag for the codec
  target->time_base = source->time_base;
  AVStream* cover = nullptr;
  if (!openOutput(raw, muxerFor(extension), tags, nativePart, cover, result, refused)) return result;
  const auto take = [&](AVPacket* packet) {
    av_packet_rescale_ts(packet, source->time_base, target->time_base);
    packet->stream_index = target->index;
    packet->pos = -1;
    ++result.packets;
    return av_interleaved_write_frame(raw, packet);
  };
  if (readAudio(in, nativeInput, stopped, take, raw, result)) finishOutput(raw, result);
  return result;
}

struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FifoFreer {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// One sample of a decoded frame as a float in [-1, 1], whatever the
// decoder's sample format.
float sampleOf(const AVFrame& f, int channel, int index) {
  const auto format = static_cast<AVSampleFormat>(f.format);
  const int size = av_get_bytes_per_sample(format);
  const int channels = f.ch_layout.nb_channels;
  const std::uint8_t* at = av_sample_fmt_is_planar(format)
                               ? f.extended_data[channel] + static_cast<std::ptrdiff_t>(index) * size
                               : f.extended_data[0] + (static_cast<std::ptrdiff_t>(index) * channels + channel) * size;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (*at - 128) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
      std::int16_t v;
      std::memcpy(&v, at, sizeof v);
      return v / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
      std::int32_t v;
      std::memcpy(&v, at, sizeof v);
      return static_cast<float>(v / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
      std::int64_t v;
      std::memcpy(&v, at, sizeof v);
      return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, at, sizeof v);
      return static_cast<float>(v);
    }
    default: return 0;
  }
}

// How much of each input channel goes into each of `outputs` (1 or 2)
// channels: the fronts to their side, the centre and the surrounds to both
// at -3 dB, the low-frequency channel left out; each output's weights add
// up to one so that nothing clips.
std::vector<std::vector<float>> downmix(const AVChannelLayout& layout, int outputs) {
  const int inputs = layout.nb_channels;
  std::vector<std::vector<float>> weights(static_cast<std::size_t>(outputs), std::vector<float>(static_cast<std::size_t>(inputs), 0));
  for (int c = 0; c < inputs; ++c) {
    const AVChannel ch = av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(c));
    float left = 0, right = 0;
    switch (ch) {
      case AV_CHAN_FRONT_LEFT: case AV_CHAN_FRONT_LEFT_OF_CENTER: case AV_CHAN_WIDE_LEFT: left = 1; break;
      case AV_CHAN_FRONT_RIGHT: case AV_CHAN_FRONT_RIGHT_OF_CENTER: case AV_CHAN_WIDE_RIGHT: right = 1; break;
      case AV_CHAN_FRONT_CENTER: case AV_CHAN_BACK_CENTER: left = right = 0.7071f; break;
      case AV_CHAN_BACK_LEFT: case AV_CHAN_SIDE_LEFT: left = 0.7071f; break;
      case AV_CHAN_BACK_RIGHT: case AV_CHAN_SIDE_RIGHT: right = 0.7071f; break;
      case AV_CHAN_LOW_FREQUENCY: break;
      default:
        // A channel of no known place: by its index, even ones left.
        (c % 2 == 0 ? left : right) = 1;
    }
    if (outputs == 1) {
      weights[0][static_cast<std::size_t>(c)] = inputs == 1 ? 1 : (left + right) / 2;
    } else {
      weights[0][static_cast<std::size_t>(c)] = inputs == 1 ? 1 : left;
      weights[1][static_cast<std::size_t>(c)] = inputs == 1 ? 1 : right;
    }
  }
  for (auto& w : weights) {
    float sum = 0;
    for (const float v : w) sum += v;
    if (sum > 1) for (float& v : w) v /= sum;
  }
  return weights;
}

// The encoder for `extension` ("mp3": LAME, VBR quality 2; "m4a":
// FFmpeg's AAC at 192 kb/s), set up for a source of `rate` Hz and
// `channels`; null with the reason in `problem`.
Codec openEncoder(const std::string& extension, int rate, int channels, bool globalHeader, std::string& problem) {
  const AVCodec* codec =
      extension == "mp3" ? avcodec_find_encoder_by_name("libmp3lame") : avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    problem = "no " + extension + " encoder";
    return nullptr;
  }
  bool rateTaken = !codec->supported_samplerates;
  for (const int* r = codec->supported_samplerates; r && *r; ++r) rateTaken = rateTaken || *r == rate;
  if (!rateTaken) {
    problem = "the encoder takes no " + std::to_string(rate) + " Hz";
    return nullptr;
  }
  Codec c(avcodec_alloc_context3(codec));
  if (!c) return nullptr;
  c->sample_rate = rate;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c->ch_layout, channels);
  c->time_base = {1, rate};
  if (extension == "mp3") {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
  } else {
    c->bit_rate = 192000;
  }
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int r = avcodec_open2(c.get(), codec, nullptr);
  if (r < 0) {
    problem = ffmpegErrorText(r);
    return nullptr;
  }
  return c;
}

// Decodes the audio stream of `in` and encodes it as `extension` ("m4a" or
// "mp3") into `nativePart`, in at most two channels at the source's rate.
AudioResult encodePackets(const Opened& in, const std::string& nativeInput, const std::string& nativePart,
                          const std::string& extension, const FileTags& tags, const std::function<bool()>& stopped) {
  AudioResult result;
  result.extension = extension;
  result.encoded = true;
  const AVStream* source = in.input->streams[in.stream];
  const auto failed = [&result](AudioFailure failure, std::string detail) {
    result.failure = failure;
    result.detail = std::move(detail);
    return result;
  };
  const AVCodec* decoderCodec = avcodec_find_decoder(source->codecpar->codec_id);
  if (!decoderCodec) return failed(AudioFailure::notMedia, "no decoder for the audio");
  Codec decoder(avcodec_alloc_context3(decoderCodec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), source->codecpar) < 0)
    return failed(AudioFailure::cannotWrite, "out of memory");
  decoder->pkt_timebase = source->time_base;
  decoder->thread_count = 1;
  int r = avcodec_open2(decoder.get(), decoderCodec, nullptr);
  if (r < 0) return failed(AudioFailure::damaged, ffmpegErrorText(r));
  const int inputs = std::max(decoder->ch_layout.nb_channels, 1);
  const int outputs = std::min(inputs, 2);
  Output out = newOutput(extension, nativePart, result);
  if (!out) return result;
  AVFormatContext* raw = out.get();
  std::string problem;
  Codec encoder = openEncoder(extension, decoder->sample_rate, outputs,
                              (raw->oformat->flags & AVFMT_GLOBALHEADER) != 0, problem);
  if (!encoder) return failed(AudioFailure::cannotEncode, problem);
  AVStream* target = avformat_new_stream(raw, nullptr);
  if (!target || avcodec_parameters_from_context(target->codecpar, encoder.get()) < 0)
    return failed(AudioFailure::cannotWrite, "no stream");
  target->time_base = encoder->time_base;
  AVStream* cover = nullptr;
  bool refused = false;
  if (!openOutput(raw, muxerFor(extension), tags, nativePart, cover, result, refused)) return result;

  const std::vector<std::vector<float>> weights = downmix(decoder->ch_layout, outputs);
  std::unique_ptr<AVAudioFifo, FifoFreer> fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, outputs, 4096));
  std::unique_ptr<AVFrame, FrameFreer> decoded(av_frame_alloc()), frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> encodedPacket(av_packet_alloc());
  if (!fifo || !decoded || !frame || !encodedPacket) return failed(AudioFailure::cannotWrite, "out of memory");
  std::int64_t samplesOut = 0;
  std::vector<std::vector<float>> mixed(static_cast<std::size_t>(outputs));
  // Takes the encoder's packets out and writes them.
  const auto drainEncoder = [&]() {
    for (;;) {
      int e = avcodec_receive_packet(encoder.get(), encodedPacket.get());
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return 0;
      if (e < 0) return e;
      av_packet_rescale_ts(encodedPacket.get(), encoder->time_base, target->time_base);
      encodedPacket->stream_index = target->index;
      e = av_interleaved_write_frame(raw, encodedPacket.get());
      if (e < 0) return e;
      ++result.packets;
    }
  };
  // Encodes whole frames from the FIFO (the last one, at the end, short).
  const auto encodeFromFifo = [&](bool atEnd) {
    const int size = encoder->frame_size > 0 ? encoder->frame_size : 1152;
    while (av_audio_fifo_size(fifo.get()) >= size || (atEnd && av_audio_fifo_size(fifo.get()) > 0)) {
      const int n = std::min(size, av_audio_fifo_size(fifo.get()));
      av_frame_unref(frame.get());
      frame->nb_samples = n;
      frame->format = AV_SAMPLE_FMT_FLTP;
      frame->sample_rate = encoder->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
      int e = av_frame_get_buffer(frame.get(), 0);
      if (e < 0) return e;
      if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), n) < n) return AVERROR(EIO);
      frame->pts = samplesOut;
      samplesOut += n;
      e = avcodec_send_frame(encoder.get(), frame.get());
      if (e < 0) return e;
      e = drainEncoder();
      if (e < 0) return e;
    }
    return 0;
  };
  // Takes the decoder's frames out, mixed down into the FIFO.
  const auto drainDecoder = [&]() {
    for (;;) {
      int e = avcodec_receive_frame(decoder.get(), decoded.get());
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return 0;
      if (e < 0) return e;
      const int n = decoded->nb_samples;
      const int channels = std::min(decoded->ch_layout.nb_channels, inputs);
      for (int o = 0; o < outputs; ++o) {
        std::vector<float>& m = mixed[static_cast<std::size_t>(o)];
        m.assign(static_cast<std::size_t>(n), 0);
        for (int c = 0; c < channels; ++c) {
          const float w = weights[static_cast<std::size_t>(o)][static_cast<std::size_t>(c)];
          if (w == 0) continue;
          for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i)] += w * sampleOf(*decoded, c, i);
        }
      }
      std::vector<void*> planes;
      for (auto& m : mixed) planes.push_back(m.data());
      av_frame_unref(decoded.get());
      if (av_audio_fifo_write(fifo.get(), planes.data(), n) < n) return AVERROR(ENOMEM);
      e = encodeFromFifo(false);
      if (e < 0) return e;
    }
  };
  const auto take = [&](AVPacket* packet) {
    const int e = avcodec_send_packet(decoder.get(), packet);
    return e < 0 ? e : drainDecoder();
  };
  if (!readAudio(in, nativeInput, stopped, take, raw, result)) return result;
  // The decoder's last frames, the FIFO's last samples, the encoder's last packets.
  r = avcodec_send_packet(decoder.get(), nullptr);
  if (r >= 0) r = drainDecoder();
  if (r >= 0) r = encodeFromFifo(true);
  if (r >= 0) r = avcodec_send_frame(encoder.get(), nullptr);
  if (r >= 0) r = drainEncoder();
  if (r < 0) return failed(r == AVERROR_INVALIDDATA ? AudioFailure::damaged : writeFailure(r), ffmpegErrorText(r));
  finishOutput(raw, result);
  return result;
}

std::string extensionOfFile(const std::string& inputPath) {
  const Opened in = openInput(toNativePath(inputPath));
  if (in.failure != AudioFailure::none) return "";
  return extensionOf(*in.input->streams[in.stream]->codecpar);
}

AudioResult extract(const std::string& inputPath, const std::function<std::string(const std::string& extension)>& stemFor,
                    const FileTags& tags, AudioFormat format, const std::function<bool()>& stopped,
                    const RenameClaim& claim) {
  // Failures are told by the result: FFmpeg's own messages stay out of the
  // program's output.
  av_log_set_level(AV_LOG_QUIET);
  const std::string nativeInput = toNativePath(inputPath);
  Opened in = openInput(nativeInput);
  if (in.failure != AudioFailure::none) {
    AudioResult result;
    result.failure = in.failure;
    result.detail = in.detail;
    return result;
  }
  const std::string copied = extensionOf(*in.input->streams[in.stream]->codecpar);
  std::string extension = audioExtensionAs(format, copied);
  // Packets already of the codec asked for are copied: no second loss.
  const bool encode = extension != copied;
  std::string target = stemFor(extension) + "." + extension;
  std::string part = movePartPath(target, "audio");
  bool refused = false;
  FileTags withCover = tags;
  const auto write = [&]() {
    return encode ? encodePackets(in, nativeInput, toNativePath(part), extension, withCover, stopped)
                  : copyPackets(in, nativeInput, toNativePath(part), extension, withCover, stopped, refused);
  };
  AudioResult result = write();
  // A retry reads the input from its start again.
  const auto again = [&]() {
    deleteFile(part);
    in = openInput(nativeInput);
    return in.failure == AudioFailure::none;
  };
  if (refused && !withCover.cover.empty() && again()) {
    // A container that will not take the picture: the song without it.
    withCover.cover.clear();
    result = write();
  }
  if (refused && extension != "mka" && !encode && again()) {
    // A codec the container cannot hold after all: into Matroska, which
    // holds any.
    extension = "mka";
    target = stemFor(extension) + "." + extension;
    part = movePartPath(target, "audio");
    withCover = tags;
    result = write();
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

constexpr AudioModule kModule = {kAudioModuleVersion, extensionOfFile, extract, remuxInModule, tagInModule,
                                 coverInModule, thumbnailInModule};

}  // namespace
}  // namespace zumelo

extern "C" __attribute__((visibility("default"))) const zumelo::AudioModule* zumelo_audio_module() {
  return &zumelo::kModule;
}
