// Saved files as a music library reads them: the tags and the cover in
// each container, read back by FFmpeg; covers cropped to their centred
// square; and a download whose thumbnail cannot be had, or is no picture,
// or is far too large, saved and tagged without a cover.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core_fixture.h"
#include "download_run.h"
#include "media/audio_track.h"
#include "media/file_tags.h"
#include "media_clip.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;

// Tests the code that tags saved files and pulls their audio out. songTags builds one fixed set of
// song tags whose cover comes from makeCover, and expectTagged reads a saved file back through the
// test's FFmpeg helpers to check every tag and a square cover with a bright corner and centre.
// FileTagsTest runs extractAudio for audio formats, or tagFile in place for videos, and compares
// the result's audio packets with the source's. TaggedDownloadTest sends downloads through a queue
// with thumbnails that load, are missing, are no picture or are too large, and checks the note
// kept on each record.
FileTags songTags(const std::string& picture) {
  FileTags tags;
  tags.title = "晴天";
  tags.artist = "周杰伦";
  tags.album = "叶惠美";
  tags.year = "2003";
  tags.comment = "http://www.yueku.example/video/qt1";
  const CoverResult cover = makeCover(picture);
  EXPECT_FALSE(cover.jpeg.empty()) << cover.problem;
  tags.cover = cover.jpeg;
  return tags;
}

// The tags a library reads, and a square cover that decodes with the
// picture's centre in it (white there, black beside it).
void expectTagged(const std::string& path, int coverSide) {
  const test::AudioPackets read = test::audioPacketsOf(path);
  ASSERT_TRUE(read.readable) << path;
  auto tags = read.tags;
  EXPECT_EQ(tags["title"], "晴天");
  EXPECT_EQ(tags["artist"], "周杰伦");
  EXPECT_EQ(tags["album"], "叶惠美");
  // Only the first four characters are compared, so a container that stores a longer date form
  // still passes.
  EXPECT_EQ(tags["date"].substr(0, 4), "2003");
  EXPECT_EQ(tags["comment"], "http://www.yueku.example/video/qt1");
  const test::FileCover cover = test::coverOf(path);
  ASSERT_TRUE(cover.found);
  ASSERT_TRUE(cover.decodes);
  EXPECT_EQ(cover.width, coverSide);
  EXPECT_EQ(cover.height, coverSide);
  EXPECT_GT(cover.cornerLuma, 200);
  EXPECT_GT(cover.centreLuma, 200);
}

class FileTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folders, and
    // remove_all first clears any folder an earlier run left under the same id.
    dir = fs::temp_directory_path() / ("zumelo-tags-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FileTagsTest, EachContainerCarriesTheTagsAndASquareCover) {
  const std::string png = test::makePicture("png", 320, 180);
  const std::string jpeg = test::makePicture("mjpeg", 200, 300);
  const std::string webp = test::makePicture("libwebp", 1200, 900);
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(webp.empty());
  // The expected side is the picture's shorter side: 320×180 gives 180 and 200×300 gives 200. The
  // 1200×900 WebP is expected at kMaxCoverSide, the cap.
  const struct {
    const char* name;
    test::ClipSpec clip;
    const std::string& picture;
    int side;
    // 下载音频 in this format; for a video (extension "") the file is tagged as it is.
    std::optional<AudioFormat> audio;
    const char* extension;
    const char* codec;
  } cases[] = {
      {"m4a copied", {.format = "mp4"}, png, 180, AudioFormat::copy, "m4a", "aac"},
      {"m4a encoded", {.format = "matroska", .audio = "libopus"}, jpeg, 200, AudioFormat::m4a, "m4a", "aac"},
      {"mp3 encoded", {.format = "mp4"}, webp, kMaxCoverSide, AudioFormat::mp3, "mp3", "mp3"},
      {"mp3 kept", {.format = "flv", .video = "flv", .audio = "libmp3lame"}, png, 180, AudioFormat::mp3, "mp3", "mp3"},
      {"mp4", {.format = "mp4"}, jpeg, 200, std::nullopt, "mp4", "aac"},
      {"mkv", {.format = "matroska", .audio = "libopus"}, png, 180, std::nullopt, "mkv", "opus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is named after the case and the expected extension. Its container comes from
    // clip.format, so "m4a encoded" is really Matroska.
    const fs::path input = dir / (std::string(c.name) + "." + c.extension);
    ASSERT_TRUE(test::makeClip(input.string(), c.clip));
    // This is read before any tagging, because tagFile rewrites the input at the same path.
    const test::AudioPackets source = test::audioPacketsOf(input.string());
    const FileTags tags = songTags(c.picture);
    std::string saved = input.string();
    if (c.audio) {
      // The output path has no extension. The result supplies both the extension and the full path
      // used from here on.
      const AudioResult result = extractAudio(input.string(), (dir / "out" / c.name).string(), tags, *c.audio);
      ASSERT_EQ(result.failure, AudioFailure::none) << result.detail;
      EXPECT_EQ(result.extension, c.extension);
      EXPECT_TRUE(result.cover);
      saved = result.path;
    } else {
      // Frame digests are taken first, because tagging replaces the file these are read from.
      const auto before = test::videoFrameDigests(input.string());
      const TagResult result = tagFile(input.string(), tags);
      ASSERT_EQ(result.failure, TagFailure::none) << result.detail;
      EXPECT_TRUE(result.cover);
      // The video's frames are those it had, in order. (An MP4 whose edit
      // list hid its last frame shows it now: its packets are all copied.)
      const auto afterDigests = test::videoFrameDigests(input.string());
      // Up to one extra frame is allowed, the one an edit list may have hidden, but the earlier
      // frames must match in order.
      ASSERT_GE(afterDigests.size(), before.size());
      EXPECT_LE(afterDigests.size(), before.size() + 1);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), afterDigests.begin()));
      EXPECT_EQ(test::videoSizeOf(input.string()), (std::pair{160, 120}));
    }
    expectTagged(saved, c.side);
    const test::AudioPackets after = test::audioPacketsOf(saved);
    EXPECT_EQ(after.codec, c.codec);
    // Equal codecs mean the stream was copied, so its packets must be byte-equal. Otherwise it was
    // encoded anew (libopus to aac, aac to mp3), and only a plausible packet count is checked.
    if (after.codec == source.codec) {
      EXPECT_TRUE(after.packets == source.packets) << "the packets were changed";
    } else {
      // Encoded anew: about as long as the source.
      EXPECT_GT(after.packets.size(), 20u);
    }
  }
  // Nothing beside the files: no part file is left.
  for (const auto& e : fs::directory_iterator(dir / "out")) EXPECT_NE(e.path().filename().string()[0], '.');
}

TEST_F(FileTagsTest, AnMp3CarriesAnId3v1TagAtItsEndForOldPlayers) {
  const fs::path input = dir / "song.mp4";
  ASSERT_TRUE(test::makeClip(input.string(), {.format = "mp4"}));
  const AudioResult result =
      extractAudio(input.string(), (dir / "out" / "song").string(), songTags(test::makePicture("png", 64, 64)),
                   AudioFormat::mp3);
  ASSERT_EQ(result.failure, AudioFailure::none) << result.detail;
  std::ifstream in(result.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // An ID3v1 tag fills the last 128 bytes and starts with "TAG", so the file must be longer than
  // that for the check below to mean anything.
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(bytes.compare(0, 3, "ID3"), 0);
  // The fourth byte of an ID3v2 header is its major version, so 3 here means ID3v2.3.
  EXPECT_EQ(bytes[3], 3) << "ID3v2.3";
  EXPECT_EQ(bytes.compare(bytes.size() - 128, 3, "TAG"), 0);
}

TEST_F(FileTagsTest, WhatIsNoPictureMakesNoCover) {
  const std::string png = test::makePicture("png", 64, 48);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a page", "<html><body>404</body></html>"},
      {"empty", ""},
      {"cut", png.substr(0, png.size() / 3)},
      {"png head, no picture", png.substr(0, 8) + std::string(200, 'x')},
      {"too large", std::string(kMaxPictureBytes + 1, '\xFF')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must give no JPEG and a non-empty problem text: an HTML page, no bytes, a PNG cut
    // to a third, a PNG signature followed by junk, and one byte over kMaxPictureBytes.
    const CoverResult cover = makeCover(c.bytes);
    EXPECT_TRUE(cover.jpeg.empty());
    EXPECT_FALSE(cover.problem.empty());
  }
}

TEST_F(FileTagsTest, AFileThatIsNoMediaIsLeftExactlyAsItWas) {
  const fs::path file = dir / "out" / "clip.mp4";
  std::ofstream(file) << std::string(50000, 'z');
  // The file is 50000 'z' bytes with an .mp4 name, so only its content can show it is no media.
  const TagResult result = tagFile(file.string(), songTags(test::makePicture("png", 32, 32)));
  EXPECT_NE(result.failure, TagFailure::none);
  // An unchanged size and a single entry in the folder show the file was not rewritten and no side
  // file was left.
  EXPECT_EQ(fs::file_size(file), 50000u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 1);
}

class TaggedDownloadTest : public test::CoreTest {};

TEST_F(TaggedDownloadTest, AThumbnailThatCannotBeHadLeavesTheFileSavedAndTaggedWithoutACover) {
  const fs::path clip = dir / "clip.mp4";
  ASSERT_TRUE(test::makeClip(clip.string(), {.format = "mp4"}));
  std::ifstream in(clip, std::ios::binary);
  const std::string video((std::istreambuf_iterator<char>(in)), {});
  // Every picture is served as image/png, even the HTML page, so only the bytes can show whether
  // it is a picture. missing.png is never set, so fetching it fails.
  sites->setPage("media.example", "/clip.mp4", video, "video/mp4");
  sites->setPage("pics.example", "/good.png", test::makePicture("png", 320, 180), "image/png");
  sites->setPage("pics.example", "/page.png", "<html>not found</html>", "image/png");
  // Twenty megabytes that begin as a PNG does: given up at the cap.
  sites->setPage("pics.example", "/huge.png", "\x89PNG\r\n\x1A\n" + std::string(20 << 20, 'x'), "image/png");
  const struct {
    const char* thumbnail;
    bool cover;
    const char* note;
  } cases[] = {
      {"http://pics.example/good.png", true, ""},
      {"http://pics.example/missing.png", false, DownloadRecord::kCoverUnreachable},
      {"http://pics.example/page.png", false, DownloadRecord::kCoverUnreadable},
      {"http://pics.example/huge.png", false, DownloadRecord::kCoverTooLarge},
  };
  // One queue serves all cases, so its records pile up and the snapshot below holds one per case.
  test::QueueRun run(downloadOptions, *window);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thumbnail);
    DownloadRecord fresh;
    fresh.address = "http://media.example/clip.mp4";
    fresh.folder = folder("save");
    // Numbered names give each case its own saved file, so no case reads another's.
    fresh.fileName = "song" + std::to_string(++n) + ".mp4";
    fresh.title = "晴天";
    fresh.artist = "周杰伦";
    fresh.album = "叶惠美";
    fresh.year = "2003";
    fresh.page = "http://www.yueku.example/video/qt1";
    fresh.thumbnail = c.thumbnail;
    const std::int64_t id = run.queue().add(fresh);
    const auto ended = run.waitEnd(id);
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->phase, JobPhase::finished);
    // A good thumbnail leaves the note empty. Each failure has its own constant, and the file is
    // still tagged, just without a cover.
    EXPECT_EQ(ended->tagNote, c.note);
    const test::AudioPackets saved = test::audioPacketsOf(ended->savedPath);
    ASSERT_TRUE(saved.readable);
    EXPECT_EQ(saved.tags.at("title"), "晴天");
    EXPECT_EQ(saved.tags.at("album"), "叶惠美");
    EXPECT_EQ(test::coverOf(ended->savedPath).found, c.cover);
  }
  // The history keeps the note.
  const auto kept = run.queue().snapshot();
  ASSERT_EQ(kept.size(), std::size(cases));
  // The last case is the oversized PNG, so its note must survive in the queue's history.
  EXPECT_EQ(kept.back().tagNote, DownloadRecord::kCoverTooLarge);
  // An address given as it is: no hit says what it is, and its bytes are
  // the server's.
  const std::int64_t id = run.queue().add("http://media.example/clip.mp4", folder("save"), "pasted.mp4");
  const auto pasted = run.waitEnd(id);
  ASSERT_TRUE(pasted);
  ASSERT_EQ(pasted->phase, JobPhase::finished);
  std::ifstream back(pasted->savedPath, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(back)), {}) == video);
  EXPECT_EQ(pasted->tagNote, "");
}

}  // namespace
}  // namespace zumelo
