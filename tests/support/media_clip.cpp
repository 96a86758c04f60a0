/*
 * Makes the test media and reads it back through FFmpeg. makeClip opens one Encoder per requested
 * stream, then repeatedly fills a frame for whichever stream is behind in time and hands it to the
 * muxer until both reach the clip's length; after that it flushes and writes the trailer. The
 * readers open a finished file on their own: audioPacketsOf takes raw audio packets and tags,
 * coverOf decodes the attached picture, videoSizeOf reads codec parameters, and frameDigests
 * decodes every frame of one stream and hashes it. makePicture builds its still image through
 * fake::encodePicture.
 */
#include "media_clip.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace zumelo::test {
namespace {

// Prints FFmpeg's text for a negative code and always returns false, so callers can write `return
// say(...)`.
bool say(const char* what, int code = 0) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (code < 0) av_strerror(code, text, sizeof text);
  std::fprintf(stderr, "makeClip: %s %s\n", what, text);
  return false;
}

// Per-stream encoding state. It owns the codec context and the reused frame; the stream belongs to
// the format context. `next` counts frames for video (time base 1/25) and samples for audio (time
// base 1/sample rate).
struct Encoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t next = 0;  // the next frame's pts, in the context's time base
  ~Encoder() {
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// makeClip calls this with a null frame once the last real frame has been sent.
bool encode(AVFormatContext* out, Encoder& e, AVFrame* frame) {
  return fake::encodeFrame(out, e.context, e.stream, frame);
}

// Sets up 25 frames per second with a key frame every 25 frames (one per second), using YUV 4:2:0
// at the spec's size.
bool openVideo(AVFormatContext* out, Encoder& e, const ClipSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.video.c_str());
  if (!codec) return say("no video encoder");
  e.stream = avformat_new_stream(out, nullptr);
  e.context = avcodec_alloc_context3(codec);
  e.context->width = spec.width;
  e.context->height = spec.height;
  e.context->pix_fmt = AV_PIX_FMT_YUV420P;
  e.context->time_base = {1, 25};
  e.context->framerate = {25, 1};
  e.context->gop_size = 25;
  e.stream->time_base = e.context->time_base;
  // The containers that set this flag need the codec headers as extradata rather than inside the
  // packets, so the flag has to be set before the encoder opens.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (spec.video == "libx264") av_opt_set(e.context->priv_data, "preset", "ultrafast", 0);
  if (int r = avcodec_open2(e.context, codec, nullptr); r < 0) return say("open video encoder", r);
  // The parameters are copied only after opening, because the encoder fills in its extradata while
  // it opens.
  avcodec_parameters_from_context(e.stream->codecpar, e.context);
  e.frame = av_frame_alloc();
  e.frame->format = e.context->pix_fmt;
  e.frame->width = spec.width;
  e.frame->height = spec.height;
  return av_frame_get_buffer(e.frame, 0) >= 0;
}

bool openAudio(AVFormatContext* out, Encoder& e, const ClipSpec& spec) {
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.audio.c_str());
  if (!codec) return say("no audio encoder");
  e.stream = avformat_new_stream(out, nullptr);
  e.context = avcodec_alloc_context3(codec);
  // Uses the first sample format the encoder lists, and planar float when it lists none.
  e.context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  e.context->sample_rate = 48000;
  if (spec.audio == "libmp3lame") e.context->sample_rate = 44100;  // FLV takes MP3 at 44.1 kHz
  av_channel_layout_default(&e.context->ch_layout, 2);
  e.context->bit_rate = 96000;
  // A time base of one over the sample rate makes a frame's pts its first sample's index.
  e.context->time_base = {1, e.context->sample_rate};
  e.stream->time_base = e.context->time_base;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) e.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(e.context, codec, nullptr); r < 0) return say("open audio encoder", r);
  avcodec_parameters_from_context(e.stream->codecpar, e.context);
  e.frame = av_frame_alloc();
  e.frame->format = e.context->sample_fmt;
  e.frame->sample_rate = e.context->sample_rate;
  av_channel_layout_copy(&e.frame->ch_layout, &e.context->ch_layout);
  // An encoder that reports no fixed frame size gets frames of 1024 samples.
  e.frame->nb_samples = e.context->frame_size > 0 ? e.context->frame_size : 1024;
  return av_frame_get_buffer(e.frame, 0) >= 0;
}

// make_writable runs first because the encoder may still hold the previous frame's buffer. The
// luma is a diagonal ramp that moves 3 steps per frame and wraps through the uint8_t cast. For
// example, pixel (10,20) of frame 4 is 10+20+12 = 42. The chroma planes are half size.
void fillPicture(Encoder& e) {
  av_frame_make_writable(e.frame);
  const int t = static_cast<int>(e.next);
  for (int y = 0; y < e.frame->height; ++y) {
    for (int x = 0; x < e.frame->width; ++x) e.frame->data[0][y * e.frame->linesize[0] + x] = static_cast<std::uint8_t>(x + y + t * 3);
  }
  for (int y = 0; y < e.frame->height / 2; ++y) {
    for (int x = 0; x < e.frame->width / 2; ++x) {
      e.frame->data[1][y * e.frame->linesize[1] + x] = static_cast<std::uint8_t>(128 + y + t * 2);
      e.frame->data[2][y * e.frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + x + t * 5);
    }
  }
  e.frame->pts = e.next++;
}

// A 440 Hz sine at amplitude 0.3, with its phase taken from e.next + i so the wave runs on across
// frames. Planar formats write to channel c's own plane, and packed S16/FLT interleave in data[0].
// For example, with 1024-sample frames at 44100 Hz the second frame gets pts 1024 and starts at
// sample 1024 of the wave.
bool fillTone(Encoder& e) {
  av_frame_make_writable(e.frame);
  const int channels = e.frame->ch_layout.nb_channels;
  for (int i = 0; i < e.frame->nb_samples; ++i) {
    const double v = 0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(e.next + i) / e.frame->sample_rate);
    for (int c = 0; c < channels; ++c) {
      switch (e.frame->format) {
        case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(e.frame->data[c])[i] = static_cast<float>(v); break;
        case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(e.frame->data[c])[i] = static_cast<std::int16_t>(v * 32767); break;
        case AV_SAMPLE_FMT_S32P: reinterpret_cast<std::int32_t*>(e.frame->data[c])[i] = static_cast<std::int32_t>(v * 2147483647.0); break;
        case AV_SAMPLE_FMT_S16: reinterpret_cast<std::int16_t*>(e.frame->data[0])[i * channels + c] = static_cast<std::int16_t>(v * 32767); break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(e.frame->data[0])[i * channels + c] = static_cast<float>(v); break;
        default: return say("sample format");
      }
    }
  }
  e.frame->pts = e.next;
  e.next += e.frame->nb_samples;
  return true;
}

}  // namespace

// The streams are added and the tags set before the header is written, so the muxer records both.
bool makeClip(const std::string& path, const ClipSpec& spec) {
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, spec.format.c_str(), path.c_str()) < 0) return say("no muxer");
  // The deleter closes the file if it was opened and frees the context on every early return. The
  // Encoders are declared after it, so they are destroyed first.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owned(out, [](AVFormatContext* c) {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  });
  Encoder video, audio;
  // An empty encoder name leaves that stream out, and its Encoder keeps a null context.
  if (!spec.video.empty() && !openVideo(out, video, spec)) return false;
  if (!spec.audio.empty() && !openAudio(out, audio, spec)) return false;
  for (const auto& [key, value] : spec.tags) av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0);
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return say("open file");
  AVDictionary* options = nullptr;
  if (spec.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(out, &options);
  av_dict_free(&options);
  if (header < 0) return say("header", header);
  const double end = spec.seconds;
  for (;;) {
    // Each stream's position in seconds; a missing stream counts as already at the end.
    const double videoAt = video.context ? static_cast<double>(video.next) / 25 : end;
    const double audioAt = audio.context ? static_cast<double>(audio.next) / audio.context->sample_rate : end;
    if (videoAt >= end && audioAt >= end) break;
    // The stream that is behind goes next, and video wins a tie. After the first video frame (0.04
    // s), audio goes at 0 and again at about 0.023 s, and at 0.046 s the video frame is next.
    if (videoAt <= audioAt) {
      fillPicture(video);
      if (!encode(out, video, video.frame)) return false;
    } else {
      if (!fillTone(audio) || !encode(out, audio, audio.frame)) return false;
    }
  }
  // After the loop, a null frame goes to each open encoder so the frames it still holds reach the
  // file.
  if (video.context && !encode(out, video, nullptr)) return false;
  if (audio.context && !encode(out, audio, nullptr)) return false;
  // When the trailer fails, `say` reports it and makes the result false.
  return av_write_trailer(out) >= 0 || say("trailer");
}

// `readable` becomes true once stream info is found, even when the file has no audio. In that case
// `codec` and `packets` stay empty.
AudioPackets audioPacketsOf(const std::string& path) {
  AudioPackets result;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return result;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owned(in, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(in, nullptr) < 0) return result;
  result.readable = true;
  const AVDictionaryEntry* tag = nullptr;
  // Keys as lower case: containers spell them differently (ARTIST, artist).
  while ((tag = av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = tag->key;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    result.tags[key] = tag->value;
  }
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return result;
  result.codec = avcodec_get_name(in->streams[stream]->codecpar->codec_id);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in, packet) >= 0) {
    // The bytes are copied because av_packet_unref releases the packet's data.
    if (packet->stream_index == stream) result.packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return result;
}

namespace {

// Decodes one picture's bytes with the decoder of `id`; null when it does not.
AVFrame* decodeOne(AVCodecID id, const std::uint8_t* data, int size) {
  // Sends the one packet and then a null packet to drain the decoder, and takes a single frame. On
  // failure the frame is freed and null is returned; otherwise the caller frees it.
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = c && avcodec_open2(c, codec, nullptr) >= 0 && av_new_packet(packet, size) >= 0;
  if (ok) {
    std::copy(data, data + size, packet->data);
    ok = avcodec_send_packet(c, packet) >= 0 && avcodec_send_packet(c, nullptr) >= 0 &&
         avcodec_receive_frame(c, frame) >= 0;
  }
  av_packet_free(&packet);
  avcodec_free_context(&c);
  if (!ok) av_frame_free(&frame);
  return frame;
}

}  // namespace

// PNG gets RGB, MJPEG gets full-range YUV (0..255) and other encoders get limited-range YUV, where
// black is 16 and white is 235.
std::string makePicture(const std::string& encoder, int width, int height) {
  const AVPixelFormat format =
      encoder == "png" ? AV_PIX_FMT_RGB24 : encoder == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  return fake::encodePicture(encoder.c_str(), format, width, height, 0, [&](AVFrame& frame) {
    // The square's side is the shorter dimension, centred. At 160x120 the side is 120, left is 20
    // and top is 0, so columns 20..139 are white.
    const int side = std::min(width, height), left = (width - side) / 2, top = (height - side) / 2;
    const auto inside = [&](int x, int y) { return x >= left && x < left + side && y >= top && y < top + side; };
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = inside(x, y) ? 255 : 0;
        if (format == AV_PIX_FMT_RGB24) {
          for (int k = 0; k < 3; ++k) frame.data[0][y * frame.linesize[0] + x * 3 + k] = v;
        } else {
          frame.data[0][y * frame.linesize[0] + x] = format == AV_PIX_FMT_YUVJ420P ? v : (v ? 235 : 16);
        }
      }
    // Sets both chroma planes to neutral grey (128) so the picture has no colour. Their size
    // rounds up, so odd widths and heights are covered.
    if (format != AV_PIX_FMT_RGB24)
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (height + 1) / 2; ++y)
          for (int x = 0; x < (width + 1) / 2; ++x) frame.data[p][y * frame.linesize[p] + x] = 128;
  });
}

// Stops at the first stream that carries attached-picture bytes. `found` stays true even when
// decoding fails, and the loop condition then ends the loop. The corner sample at (2,2) falls in
// the black margin of a picture wider or taller than square (at 160x120, x=2 < 20), while the
// centre falls in the white square.
FileCover coverOf(const std::string& path) {
  FileCover cover;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return cover;
  avformat_find_stream_info(in, nullptr);
  for (unsigned s = 0; s < in->nb_streams && !cover.found; ++s) {
    const AVStream* st = in->streams[s];
    if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0) continue;
    cover.found = true;
    AVFrame* frame = decodeOne(st->codecpar->codec_id, st->attached_pic.data, st->attached_pic.size);
    if (!frame) continue;
    cover.decodes = true;
    cover.width = frame->width;
    cover.height = frame->height;
    cover.cornerLuma = frame->data[0][2 * frame->linesize[0] + 2];
    cover.centreLuma = frame->data[0][frame->height / 2 * frame->linesize[0] + frame->width / 2];
    av_frame_free(&frame);
  }
  avformat_close_input(&in);
  return cover;
}

// Reads the size from the codec parameters without decoding anything.
std::pair<int, int> videoSizeOf(const std::string& path) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return {0, 0};
  avformat_find_stream_info(in, nullptr);
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const std::pair<int, int> size =
      stream >= 0 ? std::pair{in->streams[stream]->codecpar->width, in->streams[stream]->codecpar->height}
                  : std::pair{0, 0};
  avformat_close_input(&in);
  return size;
}

namespace {

// av_find_best_stream picks the stream and also returns its decoder. Packets of other streams are
// skipped.
std::vector<std::uint64_t> frameDigests(const std::string& path, AVMediaType type) {
  std::vector<std::uint64_t> digests;
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return digests;
  avformat_find_stream_info(in, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(in, type, -1, -1, &codec, 0);
  AVCodecContext* context = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  if (!context || avcodec_parameters_to_context(context, in->streams[stream]->codecpar) < 0 ||
      avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    avformat_close_input(&in);
    return digests;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes every frame the decoder has ready and hashes it with 64-bit FNV-1a.
  const auto drain = [&] {
    while (avcodec_receive_frame(context, frame) >= 0) {
      std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the planes' visible bytes
      const auto mix = [&h](const std::uint8_t* p, int n) {
        for (int k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
      };
      if (type == AVMEDIA_TYPE_VIDEO) {
        for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
          // Only each row's visible bytes are hashed, not the linesize padding. The chroma planes
          // are hashed at half size, rounded up.
          const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
          const int width = plane == 0 ? frame->width : (frame->width + 1) / 2;
          for (int y = 0; y < rows; ++y) mix(frame->data[plane] + y * frame->linesize[plane], width);
        }
      } else {
        // Each plane's length in bytes is bytes-per-sample times the sample count, hashed over at
        // most 8 planes.
        const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) * frame->nb_samples;
        for (int plane = 0; plane < frame->ch_layout.nb_channels && plane < 8 && frame->extended_data[plane]; ++plane)
          mix(frame->extended_data[plane], bytes);
      }
      digests.push_back(h);
    }
  };
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) drain();
    av_packet_unref(packet);
  }
  // The null packet flushes the decoder, and the drain that follows collects the frames it was
  // still holding.
  avcodec_send_packet(context, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&in);
  return digests;
}

}  // namespace

std::vector<std::uint64_t> videoFrameDigests(const std::string& path) { return frameDigests(path, AVMEDIA_TYPE_VIDEO); }
std::vector<std::uint64_t> audioFrameDigests(const std::string& path) { return frameDigests(path, AVMEDIA_TYPE_AUDIO); }

}  // namespace zumelo::test
