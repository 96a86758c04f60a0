// The module's tags and covers: what each container is told, and a cover
// made from a thumbnail with FFmpeg's decoders and its JPEG encoder. The
// pixels are read and laid out here (a handful of lines), so that no
// scaling library is needed for one small picture.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_parts.h"
#include "media/tag_writing.h"

namespace zumelo {
namespace {

bool isMatroska(const char* muxer) { return std::strcmp(muxer, "matroska") == 0; }
// Only these muxer names get a picture stream from addCover; apart from Matroska, every other
// muxer gets no cover at all.
bool holdsPicture(const char* muxer) {
  return std::strcmp(muxer, "mp4") == 0 || std::strcmp(muxer, "ipod") == 0 || std::strcmp(muxer, "mov") == 0 ||
         std::strcmp(muxer, "mp3") == 0;
}

// Deleters that free the FFmpeg objects on every early return; each free call takes the address of
// its by-value parameter, so the unique_ptr's own copy is left alone.
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// The decoder for a picture's bytes, by how they begin.
AVCodecID pictureCodec(const std::string& bytes) {
  // Chosen by the leading file signatures, not by any name. WebP is a RIFF container whose form
  // type sits at bytes 8 to 11, hence the 12-byte minimum. Anything else gives AV_CODEC_ID_NONE,
  // which decodePicture reports as not a picture.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return AV_CODEC_ID_MJPEG;
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return AV_CODEC_ID_PNG;
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0)
    return AV_CODEC_ID_WEBP;
  return AV_CODEC_ID_NONE;
}

CoverResult noCover(std::string problem) {
  CoverResult r;
  r.problem = std::move(problem);
  return r;
}

// The decoded picture, or null with the reason: none of more than
// `maxSide`² pixels.
Frame decodePicture(const std::string& bytes, std::string& problem, int maxSide = kMaxPictureSide) {
  const AVCodecID id = pictureCodec(bytes);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!codec) {
    problem = id == AV_CODEC_ID_NONE ? "not a JPEG, PNG or WebP picture" : "no decoder for the picture";
    return nullptr;
  }
  Codec context(avcodec_alloc_context3(codec));
  // An allocation failure leaves `problem` empty, and coverInModule then falls back to its generic
  // message.
  if (!context) return nullptr;
  context->thread_count = 1;
  // A small file may claim a huge picture: its pixels are never allocated.
  context->max_pixels = static_cast<std::int64_t>(maxSide) * maxSide;
  int r = avcodec_open2(context.get(), codec, nullptr);
  Packet packet(av_packet_alloc());
  // av_new_packet also adds zeroed padding past the copied bytes, which decoders are allowed to
  // read into.
  if (r < 0 || !packet || av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
    problem = r < 0 ? ffmpegErrorText(r) : "out of memory";
    return nullptr;
  }
  std::memcpy(packet->data, bytes.data(), bytes.size());
  Frame frame(av_frame_alloc());
  r = avcodec_send_packet(context.get(), packet.get());
  // A null packet drains the decoder, so a decoder that holds its frame back still hands it over
  // on the single receive below. Only the first frame is taken.
  if (r >= 0) avcodec_send_packet(context.get(), nullptr);
  if (r >= 0) r = avcodec_receive_frame(context.get(), frame.get());
  // A zero-sized frame is refused here, so that boxAverage and encodeJpeg never divide by a side
  // of 0.
  if (r < 0 || frame->width <= 0 || frame->height <= 0) {
    problem = r < 0 ? ffmpegErrorText(r) : "an empty picture";
    return nullptr;
  }
  return frame;
}

// One row of the picture as 8-bit RGB, whatever its pixel format: each
// component read by FFmpeg's generic reader, YUV turned to RGB (BT.601),
// and transparency laid over white.
class RowReader {
 public:
  // values_ holds one 16-bit row per possible component, each as wide as the whole picture, so a
  // subsampled chroma row can be widened in place.
  explicit RowReader(const AVFrame& f)
      : frame_(f), desc_(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format))), values_(4) {
    for (auto& v : values_) v.resize(static_cast<std::size_t>(f.width));
  }
  // Refuses what the generic integer line reader cannot serve: hardware surfaces, floating point,
  // and components deeper than 16 bits, which would not fit the buffers. Both callers check this
  // before boxAverage, which reads without checking.
  bool usable() const {
    if (!desc_ || (desc_->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT))) return false;
    for (int c = 0; c < desc_->nb_components; ++c)
      if (desc_->comp[c].depth > 16) return false;
    return desc_->nb_components >= 1;
  }
  // RGB of row `y`, columns [x0, x0 + width).
  void read(int y, std::vector<std::uint8_t>& rgb) {
    const int w = frame_.width;
    // Palette formats read each entry's colour instead of its index, so they take the RGB path and
    // count as 8 bits whatever the index depth.
    const bool pal = desc_->flags & AV_PIX_FMT_FLAG_PAL;
    const bool rgbModel = pal || (desc_->flags & AV_PIX_FMT_FLAG_RGB);
    // Fewer than three components means gray, possibly with alpha as the second component.
    const int colours = desc_->nb_components >= 3 ? 3 : 1;
    const bool alpha = desc_->flags & AV_PIX_FMT_FLAG_ALPHA;
    // When alpha is flagged it is the last component. It is applied only when that is not
    // component 0.
    const int alphaComponent = desc_->nb_components - 1;
    const std::uint8_t* data[4] = {frame_.data[0], frame_.data[1], frame_.data[2], frame_.data[3]};
    for (int c = 0; c < desc_->nb_components; ++c) {
      // Only planes 1 and 2 of a YUV format are subsampled, and for them the width and row shrink
      // by the descriptor's shifts. Example: 4:2:0 with width 5 gives cw = 3, and row y = 7 reads
      // chroma row 3.
      const bool chroma = !rgbModel && (c == 1 || c == 2) && colours == 3;
      const int cw = chroma ? AV_CEIL_RSHIFT(w, desc_->log2_chroma_w) : w;
      const int cy = chroma ? y >> desc_->log2_chroma_h : y;
      std::vector<std::uint16_t>& v = values_[static_cast<std::size_t>(c)];
      // Reads cw samples of component c into 2-byte elements. For palette formats, the flag before
      // that argument returns the palette's component c instead of the index.
      av_read_image_line2(v.data(), data, frame_.linesize, desc_, 0, cy, c, cw, pal ? 1 : 0, 2);
      // Scaled to 0..255 by the component's maximum: a 10-bit 1023 becomes 255, and 512 becomes
      // 127.
      const int depth = pal ? 8 : desc_->comp[c].depth;
      if (depth != 8) {
        const std::uint32_t top = (1u << depth) - 1;
        for (int x = 0; x < cw; ++x) v[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(v[x] * 255u / top);
      }
      // The widening runs from the right end, because each source index x >> shift is never above
      // x. Each source value is therefore read before it is overwritten.
      if (chroma && cw != w) {
        // Each chroma sample spread over the pixels it covers.
        for (int x = w - 1; x >= 0; --x) v[static_cast<std::size_t>(x)] = v[static_cast<std::size_t>(x >> desc_->log2_chroma_w)];
      }
    }
    // The YUVJ formats are full range by definition, even when the frame's color_range is unset.
    const bool fullRange = frame_.color_range == AVCOL_RANGE_JPEG || frame_.format == AV_PIX_FMT_YUVJ420P ||
                           frame_.format == AV_PIX_FMT_YUVJ422P || frame_.format == AV_PIX_FMT_YUVJ444P ||
                           frame_.format == AV_PIX_FMT_YUVJ440P;
    rgb.resize(static_cast<std::size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
      const auto at = static_cast<std::size_t>(x);
      double r, g, b;
      if (colours == 1) {
        double l = values_[0][at];
        // Limited-range luma spans 16..235; this maps 16 to 0 and 235 to 255.
        if (!rgbModel && !fullRange && !pal) l = (l - 16) * 255.0 / 219.0;
        r = g = b = l;
      } else if (rgbModel) {
        r = values_[0][at];
        g = values_[1][at];
        b = values_[2][at];
      } else {
        double l = values_[0][at], u = values_[1][at] - 128.0, v = values_[2][at] - 128.0;
        if (!fullRange) {
          l = (l - 16) * 255.0 / 219.0;
          // Limited-range chroma spans 224 steps around 128, and this stretches it to 255 steps.
          u *= 255.0 / 224.0;
          v *= 255.0 / 224.0;
        }
        r = l + 1.402 * v;
        g = l - 0.344136 * u - 0.714136 * v;
        b = l + 1.772 * u;
      }
      // Blends over white using alpha, which was already scaled to 0..255 above: alpha 128 over
      // black gives about 127.
      if (alpha && alphaComponent > 0) {
        const double a = values_[static_cast<std::size_t>(alphaComponent)][at] / 255.0;
        r = r * a + 255 * (1 - a);
        g = g * a + 255 * (1 - a);
        b = b * a + 255 * (1 - a);
      }
      // Adding 0.5 before truncation rounds to the nearest value, and the clamp catches YUV
      // results outside 0..255.
      rgb[at * 3] = static_cast<std::uint8_t>(std::clamp(r + 0.5, 0.0, 255.0));
      rgb[at * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g + 0.5, 0.0, 255.0));
      rgb[at * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b + 0.5, 0.0, 255.0));
    }
  }

 private:
  const AVFrame& frame_;
  const AVPixFmtDescriptor* desc_;
  std::vector<std::vector<std::uint16_t>> values_;
};

// The part of the picture from (left, top), `width` by `height`, made
// `outWidth` by `outHeight` by averaging the pixels each output pixel
// covers; RGB, row after row.
std::vector<std::uint8_t> boxAverage(const AVFrame& frame, int left, int top, int width, int height, int outWidth,
                                     int outHeight) {
  // One reader serves every row, so its row buffers are allocated only once.
  RowReader reader(frame);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * outHeight * 3);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * 3);
  std::vector<std::uint8_t> row;
  for (int oy = 0; oy < outHeight; ++oy) {
    // Output row oy covers source rows [y0, y1). With height 1000 and outHeight 300, row 0 takes
    // rows 0..2 and row 1 takes rows 3..5. The max keeps at least one row if the output is taller
    // than the source.
    const int y0 = top + oy * height / outHeight, y1 = std::max(y0 + 1, top + (oy + 1) * height / outHeight);
    std::fill(sums.begin(), sums.end(), 0);
    // Each source row is read once and added into the running sums of every output column.
    for (int y = y0; y < y1; ++y) {
      reader.read(y, row);
      for (int ox = 0; ox < outWidth; ++ox) {
        const int x0 = left + ox * width / outWidth, x1 = std::max(x0 + 1, left + (ox + 1) * width / outWidth);
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) sums[static_cast<std::size_t>(ox) * 3 + c] += row[static_cast<std::size_t>(x) * 3 + c];
      }
    }
    for (int ox = 0; ox < outWidth; ++ox) {
      // Recomputed here without `left`. Since `left` is a whole number added to both ends, x1 - x0
      // equals the width summed above.
      const int x0 = ox * width / outWidth, x1 = std::max(x0 + 1, (ox + 1) * width / outWidth);
      // count is the number of source pixels summed, and adding count / 2 rounds the average to
      // the nearest value.
      const auto count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
      for (int c = 0; c < 3; ++c)
        out[(static_cast<std::size_t>(oy) * outWidth + ox) * 3 + c] =
            static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox) * 3 + c] + count / 2) / count);
    }
  }
  return out;
}

// RGB as a full-range 4:2:0 frame (JPEG's own), then encoded.
CoverResult encodeJpeg(const std::vector<std::uint8_t>& rgb, int side) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return noCover("no JPEG encoder");
  Codec context(avcodec_alloc_context3(codec));
  Frame frame(av_frame_alloc());
  if (!context || !frame) return noCover("out of memory");
  context->width = context->height = side;
  context->pix_fmt = AV_PIX_FMT_YUVJ420P;
  context->color_range = AVCOL_RANGE_JPEG;
  // An encoder refuses to open without a time base, even for a single picture.
  context->time_base = {1, 25};
  // Uses a fixed quantiser rather than a bit rate: global_quality is in lambda units, FF_QP2LAMBDA
  // times quantiser 3. The frame's quality is given the same value, because a fixed quantiser is
  // taken from each frame.
  context->flags |= AV_CODEC_FLAG_QSCALE;
  context->global_quality = FF_QP2LAMBDA * 3;
  int r = avcodec_open2(context.get(), codec, nullptr);
  if (r < 0) return noCover(ffmpegErrorText(r));
  frame->format = AV_PIX_FMT_YUVJ420P;
  frame->width = frame->height = side;
  frame->color_range = AVCOL_RANGE_JPEG;
  frame->quality = context->global_quality;
  r = av_frame_get_buffer(frame.get(), 0);
  if (r < 0) return noCover(ffmpegErrorText(r));
  // Pixel lookup clamped to the last row and column, so the 2x2 chroma boxes of an odd side repeat
  // the edge. With side 5, chroma column 2 averages source column 4 with itself.
  const auto px = [&](int x, int y, int c) {
    x = std::min(x, side - 1);
    y = std::min(y, side - 1);
    return static_cast<double>(rgb[(static_cast<std::size_t>(y) * side + x) * 3 + c]);
  };
  // Luma uses BT.601 weights on full-range values, rounded, and is written through linesize
  // because rows may be padded.
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<std::uint8_t>(std::clamp(0.299 * px(x, y, 0) + 0.587 * px(x, y, 1) + 0.114 * px(x, y, 2) + 0.5, 0.0, 255.0));
  // Chroma averages each 2x2 block's RGB first; since the conversion is linear, this equals
  // averaging Cb and Cr. The 128.5 is the 128 offset plus rounding.
  for (int y = 0; y < (side + 1) / 2; ++y)
    for (int x = 0; x < (side + 1) / 2; ++x) {
      double r4 = 0, g4 = 0, b4 = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          r4 += px(2 * x + dx, 2 * y + dy, 0);
          g4 += px(2 * x + dx, 2 * y + dy, 1);
          b4 += px(2 * x + dx, 2 * y + dy, 2);
        }
      r4 /= 4;
      g4 /= 4;
      b4 /= 4;
      frame->data[1][y * frame->linesize[1] + x] =
          static_cast<std::uint8_t>(std::clamp(-0.168736 * r4 - 0.331264 * g4 + 0.5 * b4 + 128.5, 0.0, 255.0));
      frame->data[2][y * frame->linesize[2] + x] =
          static_cast<std::uint8_t>(std::clamp(0.5 * r4 - 0.418688 * g4 - 0.081312 * b4 + 128.5, 0.0, 255.0));
    }
  Packet packet(av_packet_alloc());
  r = avcodec_send_frame(context.get(), frame.get());
  // One frame in, one packet out, with no flush: the MJPEG encoder is intra-only and returns each
  // picture's packet as soon as the picture is sent.
  if (r >= 0) r = avcodec_receive_packet(context.get(), packet.get());
  if (r < 0) return noCover(ffmpegErrorText(r));
  CoverResult result;
  // The JPEG bytes are copied out because the packet is freed on return.
  result.jpeg.assign(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
  result.side = side;
  return result;
}

}  // namespace

CoverResult coverInModule(const std::string& picture) {
  av_log_set_level(AV_LOG_QUIET);
  // Checked before decoding, so an oversized input is refused before it is copied into a packet.
  if (picture.empty()) return noCover("no picture");
  if (picture.size() > kMaxPictureBytes) return noCover("the picture is too large");
  std::string problem;
  const Frame frame = decodePicture(picture, problem);
  if (!frame) return noCover(problem.empty() ? "the picture cannot be decoded" : problem);
  // Built here only to test the pixel format; boxAverage constructs its own reader.
  RowReader reader(*frame);
  if (!reader.usable()) return noCover("a picture of an unusual pixel format");
  // The cover is the largest centred square, shrunk to at most kMaxCoverSide and never enlarged. A
  // 1920x1080 picture is cropped from column 420 as a 1080 square, and side is the smaller of 1080
  // and kMaxCoverSide.
  const int side = std::min({frame->width, frame->height, kMaxCoverSide});
  const int square = std::min(frame->width, frame->height);
  return encodeJpeg(
      boxAverage(*frame, (frame->width - square) / 2, (frame->height - square) / 2, square, square, side, side), side);
}

ThumbnailResult thumbnailInModule(const std::string& picture, int maxWidth, int maxHeight) {
  av_log_set_level(AV_LOG_QUIET);
  ThumbnailResult result;
  // The message names the first check that failed, in the same order as the condition.
  if (picture.empty() || picture.size() > kMaxPictureBytes || maxWidth <= 0 || maxHeight <= 0) {
    result.problem = picture.empty()                     ? "no picture"
                     : picture.size() > kMaxPictureBytes ? "the picture is too large"
                                                         : "no box to fit the picture in";
    return result;
  }
  // Two of them may be decoded at once for a list: a smaller bound.
  const Frame frame = decodePicture(picture, result.problem, kMaxPictureSide / 2);
  if (!frame) return result;
  if (!RowReader(*frame).usable()) {
    result.problem = "a picture of an unusual pixel format";
    return result;
  }
  // The whole picture, in the box by its aspect, never made larger.
  const double scale = std::min({1.0, static_cast<double>(maxWidth) / frame->width,
                                 static_cast<double>(maxHeight) / frame->height});
  // Rounded, with at least one pixel. 4000x3000 in a 200x200 box gives scale 0.05 and 200x150.
  // 10000x10 in 100x100 gives scale 0.01 and a height of 0.6, truncated to 0 and raised to 1.
  const int width = std::max(1, static_cast<int>(frame->width * scale + 0.5));
  const int height = std::max(1, static_cast<int>(frame->height * scale + 0.5));
  const std::vector<std::uint8_t> rgb = boxAverage(*frame, 0, 0, frame->width, frame->height, width, height);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  Codec context(codec ? avcodec_alloc_context3(codec) : nullptr);
  Frame out(av_frame_alloc());
  if (!context || !out) {
    result.problem = codec ? "out of memory" : "no PNG encoder";
    return result;
  }
  context->width = width;
  context->height = height;
  // RGB24 matches boxAverage's output byte for byte, so the rows are copied without conversion.
  context->pix_fmt = AV_PIX_FMT_RGB24;
  context->time_base = {1, 25};
  int r = avcodec_open2(context.get(), codec, nullptr);
  out->format = AV_PIX_FMT_RGB24;
  out->width = width;
  out->height = height;
  // Each step runs only while r holds no error, so the code of the first failure is the one
  // reported.
  if (r >= 0) r = av_frame_get_buffer(out.get(), 0);
  if (r >= 0) {
    // Rows are copied one by one because the frame's linesize may exceed width * 3.
    for (int y = 0; y < height; ++y)
      std::memcpy(out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0],
                  rgb.data() + static_cast<std::size_t>(y) * width * 3, static_cast<std::size_t>(width) * 3);
  }
  Packet packet(av_packet_alloc());
  if (r >= 0) r = avcodec_send_frame(context.get(), out.get());
  if (r >= 0) r = avcodec_receive_packet(context.get(), packet.get());
  if (r < 0) {
    result.problem = ffmpegErrorText(r);
    return result;
  }
  result.png.assign(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
  result.width = width;
  result.height = height;
  return result;
}

void putTags(AVFormatContext* out, const char* muxer, const FileTags& tags, AVDictionary** options) {
  const bool mp3 = std::strcmp(muxer, "mp3") == 0;
  // Empty values are skipped, so an empty field writes no key at all rather than an empty tag.
  const auto put = [out](const char* key, const std::string& value) {
    if (!value.empty()) av_dict_set(&out->metadata, key, value.c_str(), 0);
  };
  put("title", tags.title);
  put("artist", tags.artist);
  put("album", tags.album);
  // ID3v2.3 has no date frame of its own: the year is its TYER.
  put(mp3 ? "TYER" : "date", tags.year);
  put("comment", tags.comment);
  // options may be null. When it is given, MP3 output gets ID3v2.3 tags to match TYER, plus an
  // ID3v1 tag.
  if (mp3 && options) {
    av_dict_set(options, "id3v2_version", "3", 0);
    av_dict_set(options, "write_id3v1", "1", 0);
  }
}

AVStream* addCover(AVFormatContext* out, const char* muxer, const FileTags& tags) {
  // Returns null for an empty picture or for a muxer outside Matroska and holdsPicture's list;
  // writeCover then treats a null stream as having no cover.
  if (tags.cover.empty()) return nullptr;
  const bool matroska = isMatroska(muxer);
  if (!matroska && !holdsPicture(muxer)) return nullptr;
  AVStream* stream = avformat_new_stream(out, nullptr);
  if (!stream) return nullptr;
  stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
  if (matroska) {
    // An attachment named as players look for a cover.
    stream->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    // Attachment bytes travel in extradata, which must be followed by zeroed padding, and
    // av_mallocz provides both. The codec parameters own the buffer from here on.
    stream->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(tags.cover.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!stream->codecpar->extradata) return nullptr;
    std::memcpy(stream->codecpar->extradata, tags.cover.data(), tags.cover.size());
    stream->codecpar->extradata_size = static_cast<int>(tags.cover.size());
    av_dict_set(&stream->metadata, "filename", "cover.jpg", 0);
    av_dict_set(&stream->metadata, "mimetype", "image/jpeg", 0);
    // The attachment is carried in the stream's parameters, so writeCover sends no packet for this
    // stream.
    return stream;
  }
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  // Other muxers take the cover as a video stream flagged as an attached picture. writeCover sends
  // its single packet after the header.
  stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
  stream->time_base = {1, 90000};
  av_dict_set(&stream->metadata, "comment", "Cover (front)", 0);
  // The size, from the JPEG's own frame header, which the muxers write.
  const std::string& j = tags.cover;
  // Walks the JPEG segments, starting just after the two-byte start marker. Each segment is 0xFF,
  // a marker byte, and a big-endian length that counts itself but not the marker, so the next
  // segment begins at i + 2 + length. The bound keeps bytes up to i + 8 readable.
  for (std::size_t i = 2; i + 9 < j.size();) {
    // A byte other than 0xFF ends the walk, and width and height then stay unset.
    if (static_cast<unsigned char>(j[i]) != 0xFF) break;
    const auto marker = static_cast<unsigned char>(j[i + 1]);
    const std::size_t length = static_cast<unsigned char>(j[i + 2]) << 8 | static_cast<unsigned char>(j[i + 3]);
    // SOF0 to SOF3 hold the precision at i + 4, followed by height and width as 16-bit big-endian
    // values.
    if (marker >= 0xC0 && marker <= 0xC3) {
      stream->codecpar->height = static_cast<unsigned char>(j[i + 5]) << 8 | static_cast<unsigned char>(j[i + 6]);
      stream->codecpar->width = static_cast<unsigned char>(j[i + 7]) << 8 | static_cast<unsigned char>(j[i + 8]);
      break;
    }
    i += 2 + length;
  }
  return stream;
}

int writeCover(AVFormatContext* out, AVStream* cover, const FileTags& tags) {
  // For the Matroska attachment, or when there is no cover, nothing is written and 0 is returned.
  if (!cover || cover->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  Packet packet(av_packet_alloc());
  if (!packet || av_new_packet(packet.get(), static_cast<int>(tags.cover.size())) < 0) return AVERROR(ENOMEM);
  std::memcpy(packet->data, tags.cover.data(), tags.cover.size());
  packet->stream_index = cover->index;
  // The single picture is a keyframe stamped at time 0 on the cover stream's own index.
  packet->flags |= AV_PKT_FLAG_KEY;
  packet->pts = packet->dts = 0;
  return av_interleaved_write_frame(out, packet.get());
}

}  // namespace zumelo
