/*
 * Builds test media from a clip with FFmpeg. makeHls and makeDash copy packets without re-encoding
 * through remuxClip, handing it a callback that fills the muxer's options after the clip is opened
 * and its streams are known, but before the header is written. makeLadder decodes the clip's best
 * video stream once and passes each picture, shrunk by openQuality's whole-number factor where a
 * rung is smaller, to one libx264 encoder per rung through encodeFrame, with the sound copied
 * alongside. encodePicture encodes a single painted frame, and makeCoverPicture paints a seeded
 * picture for it to encode as JPEG.
 */
#include "stream_maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace zumelo::fake {
namespace {

// Prints `what` to stderr, followed by FFmpeg's text for `code` when it is negative. It always
// returns false, so callers can report and fail in one expression, as in `return say(...)` or `ok
// || say(...)`.
bool say(const char* what, int code = 0) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (code < 0) av_strerror(code, text, sizeof text);
  std::fprintf(stderr, "stream maker: %s %s\n", what, text);
  return false;
}

// The clip's packets copied through FFmpeg's muxer `muxer` into `output`,
// with the options `optionsFor` sets (given the opened clip).
bool remuxClip(const std::string& clip, const char* muxer, const std::string& output,
               const std::function<void(const AVFormatContext& in, AVDictionary** options)>& optionsFor) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, clip.c_str(), nullptr, nullptr) < 0) return say("open clip");
  // Probing the stream info fills in the codec parameters that are copied to the output streams
  // below.
  avformat_find_stream_info(in, nullptr);
  AVFormatContext* out = nullptr;
  // On failure the input is closed here, since nothing else owns it yet.
  if (avformat_alloc_output_context2(&out, nullptr, muxer, output.c_str()) < 0) {
    avformat_close_input(&in);
    return say("no muxer");
  }
  // Output stream i mirrors input stream i, so each packet's stream_index carries over unchanged
  // in the copy loop.
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* o = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(o->codecpar, in->streams[i]->codecpar);
    // A zero tag lets the muxer choose a tag valid for its own container instead of keeping the
    // source's.
    o->codecpar->codec_tag = 0;
    o->time_base = in->streams[i]->time_base;
  }
  AVDictionary* options = nullptr;
  // The callback runs once the output streams exist, so the options can depend on the clip's
  // stream layout.
  optionsFor(*in, &options);
  // The muxer may change each stream's time base here, which is why every packet is rescaled
  // against the output stream's base.
  bool ok = avformat_write_header(out, &options) >= 0;
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  while (ok && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    // A byte position in the source means nothing in the output.
    packet->pos = -1;
    ok = av_interleaved_write_frame(out, packet) >= 0;
  }
  av_packet_free(&packet);
  // The trailer is written only when every packet was written.
  ok = ok && av_write_trailer(out) >= 0;
  avformat_free_context(out);
  avformat_close_input(&in);
  // Returns true on success, or reports the failure and returns false.
  return ok || say("write the stream");
}

}  // namespace

bool encodeFrame(AVFormatContext* out, AVCodecContext* encoder, AVStream* stream, const AVFrame* frame) {
  if (avcodec_send_frame(encoder, frame) < 0) return say("encode");
  AVPacket* packet = av_packet_alloc();
  int r = 0;
  // One frame can yield zero or several packets, so every ready packet is drained.
  while ((r = avcodec_receive_packet(encoder, packet)) >= 0) {
    // Packets come out in the encoder's time base (one tick per frame in makeLadder) and are
    // converted to the muxer's base.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) {
      av_packet_free(&packet);
      return say("write");
    }
  }
  av_packet_free(&packet);
  // EAGAIN means the encoder wants more input, and EOF means it is fully flushed after a null
  // frame. Any other code gives false without a message.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

bool makeHls(const std::string& clip, const std::string& folder, const HlsSpec& spec) {
  std::filesystem::create_directories(folder);
  // Strips the extension, so "index.m3u8" becomes "index". With no dot, rfind returns npos and the
  // whole name is kept.
  const std::string stem = spec.playlist.substr(0, spec.playlist.rfind('.'));
  // With a master, each variant's files carry its number (FFmpeg's %v).
  const std::string name = spec.master.empty() ? stem : stem + "-%v";
  // With a master the media playlist is named, for example, "index-%v.m3u8".
  const std::string playlist = spec.master.empty() ? spec.playlist : name + ".m3u8";
  return remuxClip(clip, "hls", folder + "/" + playlist, [&](const AVFormatContext& in, AVDictionary** options) {
    av_dict_set(options, "hls_time", std::to_string(spec.seconds).c_str(), 0);
    // A list size of 0 keeps every segment in the playlist, and the VOD type makes it a finished
    // list.
    av_dict_set(options, "hls_list_size", "0", 0);
    av_dict_set(options, "hls_playlist_type", "vod", 0);
    av_dict_set(options, "hls_segment_type", spec.segmentType.c_str(), 0);
    av_dict_set(options, "start_number", std::to_string(spec.startNumber).c_str(), 0);
    // For example, stem "index" with MPEG-TS segments in separate files gives folder/index-%d.ts,
    // while a single fMP4 file gives folder/index.mp4.
    av_dict_set(options, "hls_segment_filename",
                (folder + "/" + name + (spec.singleFile ? (spec.segmentType == "fmp4" ? ".mp4" : ".ts")
                                                        : (spec.segmentType == "fmp4" ? "-%d.m4s" : "-%d.ts")))
                    .c_str(),
                0);
    if (spec.segmentType == "fmp4") av_dict_set(options, "hls_fmp4_init_filename", (name + "-init.mp4").c_str(), 0);
    if (spec.singleFile) av_dict_set(options, "hls_flags", "single_file", 0);
    // Each video stream becomes a variant in the audio group "sound". Two video streams plus sound
    // give "v:0,agroup:sound v:1,agroup:sound a:0,agroup:sound,default:yes".
    if (!spec.master.empty()) {
      std::string map;
      int videos = 0;
      bool sound = false;
      for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVMediaType type = in.streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) map += "v:" + std::to_string(videos++) + ",agroup:sound ";
        // Only the first audio stream counts; later ones are left out of the map.
        if (type == AVMEDIA_TYPE_AUDIO && !sound) sound = true;
      }
      if (sound) map += "a:0,agroup:sound,default:yes";
      av_dict_set(options, "var_stream_map", map.c_str(), 0);
      av_dict_set(options, "master_pl_name", spec.master.c_str(), 0);
    }
    if (!spec.key.empty()) {
      // The key's bytes are written raw.
      std::ofstream(folder + "/" + spec.keyName, std::ios::binary) << spec.key;
      const std::string info = folder + "/" + stem + ".keyinfo";
      // The key info file holds three lines: the key's URI as written into the playlist (its bare
      // name), the path the muxer reads the key from, and the IV line only when an IV is given.
      std::ofstream(info) << spec.keyName << "\n"
                          << folder + "/" + spec.keyName << "\n"
                          << spec.ivHex << (spec.ivHex.empty() ? "" : "\n");
      av_dict_set(options, "hls_key_info_file", info.c_str(), 0);
    }
  });
}

bool makeDash(const std::string& clip, const std::string& folder, const DashSpec& spec) {
  std::filesystem::create_directories(folder);
  return remuxClip(clip, "dash", folder + "/" + spec.manifest, [&](const AVFormatContext& in, AVDictionary** options) {
    std::string sets;
    // With two streams this gives "id=0,streams=0 id=1,streams=1". The other branch groups the
    // streams by type instead.
    if (spec.setPerStream) {
      for (unsigned i = 0; i < in.nb_streams; ++i)
        sets += (sets.empty() ? "" : " ") + std::string("id=") + std::to_string(i) + ",streams=" + std::to_string(i);
    } else {
      sets = "id=0,streams=v id=1,streams=a";
    }
    av_dict_set(options, "seg_duration", std::to_string(spec.seconds).c_str(), 0);
    av_dict_set(options, "use_template", "1", 0);
    av_dict_set(options, "use_timeline", spec.timeline ? "1" : "0", 0);
    av_dict_set(options, "adaptation_sets", sets.c_str(), 0);
    // $RepresentationID$ keeps each stream's init segment distinct.
    av_dict_set(options, "init_seg_name", "init-$RepresentationID$.m4s", 0);
    // $Number$ either way: the muxer names an audio segment after its time
    // before the encoder's delay while its timeline says otherwise.
    av_dict_set(options, "media_seg_name", "chunk-$RepresentationID$-$Number%05d$.m4s", 0);
  });
}

namespace {

// These holders free their FFmpeg objects on every return. Frame and Packet allocate theirs when
// constructed.
struct Codec {
  AVCodecContext* context = nullptr;
  ~Codec() { avcodec_free_context(&context); }
};
struct Frame {
  AVFrame* frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};
struct Packet {
  AVPacket* packet = av_packet_alloc();
  ~Packet() { av_packet_free(&packet); }
};

// A rung's encoder, its stream in the output and its frame.
struct Quality {
  Rung rung;
  // The clip's width divided by the rung's width. At 1 the decoded picture is encoded as it is and
  // `picture` gets no buffer.
  int factor = 1;
  Codec encoder;
  AVStream* stream = nullptr;
  Frame picture;
};

// `to`'s planes, each pixel the mean of the factor x factor pixels of `from`
// it covers (YUV 4:2:0, so the chroma planes shrink by the same factor).
void shrink(const AVFrame& from, AVFrame& to, int factor) {
  for (int plane = 0; plane < 3; ++plane) {
    // Plane 0 is luma at full size, and planes 1 and 2 are chroma at half size, rounded up.
    const int width = plane ? (to.width + 1) / 2 : to.width;
    const int height = plane ? (to.height + 1) / 2 : to.height;
    const int area = factor * factor;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = to.data[plane] + static_cast<std::ptrdiff_t>(y) * to.linesize[plane];
      for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int j = 0; j < factor; ++j) {
          const std::uint8_t* source =
              from.data[plane] + static_cast<std::ptrdiff_t>(y * factor + j) * from.linesize[plane] + x * factor;
          for (int i = 0; i < factor; ++i) sum += source[i];
        }
        // Rounded mean: for factor 2 with pixels 10, 11, 11, 11, the sum 43 gives (43 + 2) / 4 =
        // 11.
        row[x] = static_cast<std::uint8_t>((sum + area / 2) / area);
      }
    }
  }
}

bool openQuality(AVFormatContext* out, Quality& q, const AVCodecContext& decoded, AVRational rate) {
  // Both sides must shrink by the same whole factor. A 1280x720 clip with a 640x360 rung gives
  // factor 2, while a 640x480 rung is refused because 720 % 480 != 0.
  if (q.rung.width <= 0 || q.rung.height <= 0 || decoded.width % q.rung.width || decoded.height % q.rung.height ||
      decoded.width / q.rung.width != decoded.height / q.rung.height)
    return say("a rung's size is not the clip's divided by a whole number");
  q.factor = decoded.width / q.rung.width;
  // Even sides keep each shrunk chroma sample's factor x factor block inside the clip's chroma
  // plane. An odd width of 321 would give 161 chroma columns, reading 322 from a plane 321 wide.
  if (q.factor > 1 && (q.rung.width % 2 || q.rung.height % 2)) return say("a smaller picture's size must be even");
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return say("no H.264 encoder");
  q.encoder.context = avcodec_alloc_context3(codec);
  AVCodecContext& c = *q.encoder.context;
  c.width = q.rung.width;
  c.height = q.rung.height;
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per frame: 25/1 fps gives a time base of 1/25, so a picture's pts is its frame index.
  c.time_base = av_inv_q(rate);
  c.framerate = rate;
  c.bit_rate = q.rung.bitRate;
  // For example, a bitRate of 1000000 gives a maximum of 1250000 and a buffer of 2000000.
  c.rc_max_rate = q.rung.bitRate * 5 / 4;
  c.rc_buffer_size = q.rung.bitRate * 2;
  // One key frame per second, with the rate rounded and at least 1: 29.97 fps gives 30.
  const int keyEvery = std::max(1, static_cast<int>(std::lround(av_q2d(rate))));
  c.gop_size = keyEvery;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "veryfast", 0);
  // With scene cuts off and the minimum interval equal to keyint, key frames fall only every
  // keyEvery frames, on the same frames in every rung.
  const std::string keys = "scenecut=0:keyint=" + std::to_string(keyEvery) + ":min-keyint=" + std::to_string(keyEvery);
  av_dict_set(&options, "x264-params", keys.c_str(), 0);
  const int opened = avcodec_open2(&c, codec, &options);
  av_dict_free(&options);
  if (opened < 0) return say("open the H.264 encoder", opened);
  // Streams are added in rung order, so output stream i is rung i, and the sound comes after them.
  q.stream = avformat_new_stream(out, nullptr);
  avcodec_parameters_from_context(q.stream->codecpar, &c);
  q.stream->time_base = c.time_base;
  // At factor 1 the decoded frame is encoded directly, so no buffer is needed.
  if (q.factor == 1) return true;
  q.picture.frame->format = AV_PIX_FMT_YUV420P;
  q.picture.frame->width = c.width;
  q.picture.frame->height = c.height;
  return av_frame_get_buffer(q.picture.frame, 0) >= 0 || say("a frame");
}

}  // namespace

bool makeLadder(const std::string& clip, const std::string& output, const std::vector<Rung>& rungs) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, clip.c_str(), nullptr, nullptr) < 0) return say("open clip");
  // Holds &in, so avformat_close_input runs on every return below.
  const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeIn(&in, avformat_close_input);
  avformat_find_stream_info(in, nullptr);
  const AVCodec* decoderCodec = nullptr;
  const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
  const int audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0) return say("no video in the clip");
  Codec decoder;
  decoder.context = avcodec_alloc_context3(decoderCodec);
  if (avcodec_parameters_to_context(decoder.context, in->streams[video]->codecpar) < 0 ||
      avcodec_open2(decoder.context, decoderCodec, nullptr) < 0)
    return say("open the clip's decoder");
  // Only YUV 4:2:0 is accepted, since shrink and every encoder assume that layout.
  if (decoder.context->pix_fmt != AV_PIX_FMT_YUV420P) return say("the clip's picture is not YUV 4:2:0");
  AVRational rate = in->streams[video]->avg_frame_rate;
  // An unknown average rate (zero or negative) falls back to 25 fps.
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};

  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "mp4", output.c_str()) < 0) return say("no MP4 muxer");
  const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> freeOut(out, avformat_free_context);
  // Each Quality is held by pointer, so no Quality, whose members free their objects on
  // destruction, is ever copied or moved.
  std::vector<std::unique_ptr<Quality>> qualities;
  for (const Rung& rung : rungs) {
    qualities.push_back(std::make_unique<Quality>());
    qualities.back()->rung = rung;
    // If a rung fails, the rungs already opened are freed by their destructors.
    if (!openQuality(out, *qualities.back(), *decoder.context, rate)) return false;
  }
  AVStream* sound = nullptr;
  if (audio >= 0) {
    sound = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(sound->codecpar, in->streams[audio]->codecpar);
    sound->codecpar->codec_tag = 0;
    sound->time_base = in->streams[audio]->time_base;
  }
  // The MP4 muxer writes one file, so its I/O is opened here after every stream is added.
  if (avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE) < 0) return say("create the ladder");
  bool ok = avformat_write_header(out, nullptr) >= 0;

  Frame decoded;
  const AVRational clipBase = in->streams[video]->time_base;
  // Every decoded picture, in each rung's size, to each rung's encoder.
  auto encodeDecoded = [&]() {
    int r = 0;
    while (ok && (r = avcodec_receive_frame(decoder.context, decoded.frame)) >= 0) {
      // Converts the clip's timestamp to frame ticks: with a clip base of 1/12800 at 25 fps, 1024
      // becomes 2.
      const std::int64_t pts = av_rescale_q(decoded.frame->best_effort_timestamp, clipBase, av_inv_q(rate));
      for (const auto& q : qualities) {
        AVFrame* picture = decoded.frame;
        if (q->factor > 1) {
          // The encoder may still hold a reference to the previous shrunk picture, so a fresh
          // buffer is taken if it is shared, rather than overwriting that picture.
          ok = ok && av_frame_make_writable(q->picture.frame) >= 0;
          if (!ok) break;
          shrink(*decoded.frame, *q->picture.frame, q->factor);
          picture = q->picture.frame;
        }
        picture->pts = pts;
        // Clearing the decoder's frame type leaves key frame placement to the keyint settings.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        ok = ok && encodeFrame(out, q->encoder.context, q->stream, picture);
      }
      av_frame_unref(decoded.frame);
    }
  };
  Packet packet;
  while (ok && av_read_frame(in, packet.packet) >= 0) {
    if (packet.packet->stream_index == video) {
      // A send failure stops the read loop, but the frames already decoded are still drained.
      ok = avcodec_send_packet(decoder.context, packet.packet) >= 0;
      encodeDecoded();
    } else if (packet.packet->stream_index == audio && sound) {
      av_packet_rescale_ts(packet.packet, in->streams[audio]->time_base, sound->time_base);
      packet.packet->stream_index = sound->index;
      packet.packet->pos = -1;
      ok = av_interleaved_write_frame(out, packet.packet) >= 0;
    }
    av_packet_unref(packet.packet);
  }
  if (ok) {
    // A null packet flushes the decoder, and its remaining pictures are encoded.
    avcodec_send_packet(decoder.context, nullptr);
    encodeDecoded();
  }
  // A null frame flushes each encoder in turn.
  for (const auto& q : qualities) ok = ok && encodeFrame(out, q->encoder.context, q->stream, nullptr);
  ok = ok && av_write_trailer(out) >= 0;
  // Only the I/O is closed here; freeOut frees the context.
  avio_closep(&out->pb);
  return ok || say("write the ladder");
}

std::string encodePicture(const char* encoder, int pixelFormat, int width, int height, int quality,
                          const std::function<void(AVFrame&)>& paint) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return "";
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = width;
  c->height = height;
  // The encoder needs a time base to open; only one frame is ever sent.
  c->time_base = {1, 25};
  c->pix_fmt = static_cast<AVPixelFormat>(pixelFormat);
  if (quality > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // The global quality is set in lambda units, so quality 4 becomes 4 * FF_QP2LAMBDA.
    c->global_quality = FF_QP2LAMBDA * quality;
  }
  std::string bytes;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (avcodec_open2(c, codec, nullptr) >= 0) {
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    frame->quality = c->global_quality;
    if (av_frame_get_buffer(frame, 0) >= 0) {
      paint(*frame);
      // The null frame flushes the encoder so it emits its packet. Only the first packet is kept.
      if (avcodec_send_frame(c, frame) >= 0 && avcodec_send_frame(c, nullptr) >= 0 &&
          avcodec_receive_packet(c, packet) >= 0)
        bytes.assign(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
    }
  }
  // Everything is freed on every path; bytes stays "" if any step failed.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return bytes;
}

std::string makeCoverPicture(unsigned seed, int width, int height) {
  // Three bands across, their hues from the seed; lighter towards the middle.
  const int u[3] = {static_cast<int>(seed * 37 % 200) + 28, static_cast<int>(seed * 91 % 200) + 28,
                    static_cast<int>(seed * 53 % 200) + 28};
  const int v[3] = {static_cast<int>(seed * 71 % 200) + 28, static_cast<int>(seed * 17 % 200) + 28,
                    static_cast<int>(seed * 29 % 200) + 28};
  return encodePicture("mjpeg", AV_PIX_FMT_YUVJ420P, width, height, 4, [&](AVFrame& frame) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int dx = x - width / 2, dy = y - height / 2;
        // Brightness is 220 at the centre and about 70 at the corners, where the squared distance
        // equals the divisor. The +1 avoids dividing by zero.
        const int light = 220 - std::min(150, (dx * dx + dy * dy) * 150 / (width * width / 4 + height * height / 4 + 1));
        frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(light);
      }
    for (int y = 0; y < (height + 1) / 2; ++y)
      for (int x = 0; x < (width + 1) / 2; ++x) {
        // Chroma columns span half the width, so x * 6 / width goes from 0 to 2. With width 300,
        // columns 0..49 are band 0, 50..99 band 1 and 100..149 band 2.
        const int band = std::min(2, x * 2 * 3 / width);
        frame.data[1][y * frame.linesize[1] + x] = static_cast<std::uint8_t>(u[band]);
        frame.data[2][y * frame.linesize[2] + x] = static_cast<std::uint8_t>(v[band]);
      }
  });
}

}  // namespace zumelo::fake
