// The audio of a video as a file of its own, against clips the test makes
// with FFmpeg's encoders: the packets copied unchanged into the container
// that fits the codec, the tags, and each bad input with its failure and
// nothing left under the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/audio_track.h"
#include "media_clip.h"
#include "tmpfs_mount.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;

class AudioTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zumelo-audio-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The files in the output folder, hidden ones too.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir;
};

TEST_F(AudioTrackTest, TheAudioPacketsAreCopiedUnchangedIntoTheContainerOfTheirCodec) {
  const struct {
    const char* name;
    test::ClipSpec clip;
    const char* extension;
  } cases[] = {
      {"mp4 h264 aac", {.format = "mp4", .video = "libx264", .audio = "aac"}, "m4a"},
      {"flv aac", {.format = "flv", .video = "flv", .audio = "aac"}, "m4a"},
      {"flv mp3", {.format = "flv", .video = "flv", .audio = "libmp3lame"}, "mp3"},
      // A codec neither of the two takes: Matroska, which holds any.
      {"mkv opus", {.format = "matroska", .video = "libx264", .audio = "libopus"}, "mka"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / (std::string(c.name) + ".in");
    ASSERT_TRUE(test::makeClip(input.string(), c.clip));
    const test::AudioPackets source = test::audioPacketsOf(input.string());
    ASSERT_GT(source.packets.size(), 10u);
    EXPECT_EQ(audioExtensionOf(input.string()), c.extension);

    const std::string stem = (dir / "out" / c.name).string();
    const AudioResult result = extractAudio(input.string(), stem, {"晴天", "周杰伦"});
    ASSERT_EQ(result.failure, AudioFailure::none) << result.detail;
    EXPECT_EQ(result.extension, c.extension);
    EXPECT_EQ(result.path, stem + "." + c.extension);
    test::AudioPackets copied = test::audioPacketsOf(result.path);
    ASSERT_TRUE(copied.readable);
    EXPECT_EQ(copied.codec, source.codec);
    EXPECT_EQ(copied.packets.size(), source.packets.size());
    EXPECT_TRUE(copied.packets == source.packets) << "the packets differ";
    EXPECT_EQ(result.packets, static_cast<std::int64_t>(source.packets.size()));
    EXPECT_EQ(copied.tags["title"], "晴天");
    EXPECT_EQ(copied.tags["artist"], "周杰伦");
    // No video in it: its only stream is the audio.
    EXPECT_EQ(test::audioPacketsOf(result.path).packets.size(), source.packets.size());
  }
  // Only the audio files are left: no part file.
  EXPECT_EQ(outputs().size(), std::size(cases));
}

TEST_F(AudioTrackTest, BadInputEndsWithItsCauseAndLeavesNothingUnderTheName) {
  const fs::path silent = dir / "silent.mp4";
  ASSERT_TRUE(test::makeClip(silent.string(), {.format = "mp4", .audio = ""}));
  const fs::path text = dir / "page.html";
  std::ofstream(text) << "<html><body>not a video</body></html>\n";
  const fs::path whole = dir / "whole.flv";
  ASSERT_TRUE(test::makeClip(whole.string(), {.format = "flv", .video = "flv", .audio = "aac", .seconds = 4}));
  // The file's first `percent` % of its bytes.
  const auto cutTo = [&](int percent, const std::string& name, const test::ClipSpec& spec) {
    const fs::path full = dir / ("full-" + name), cut = dir / ("cut" + std::to_string(percent) + "-" + name);
    EXPECT_TRUE(test::makeClip(full.string(), spec));
    fs::copy_file(full, cut);
    fs::resize_file(cut, fs::file_size(full) * static_cast<std::uintmax_t>(percent) / 100);
    return cut;
  };
  // Its index at the end, lost; at the start, listing what is not there;
  // a stream container that just stops. Cut at 90 %, what is lost is less
  // than any allowance on the duration would notice: the sample table's
  // packet count (MP4) and the header's file size (FLV) tell.
  const fs::path cutMp4 = cutTo(50, "a.mp4", {.format = "mp4", .seconds = 4});
  const fs::path cutFastStart = cutTo(50, "b.mp4", {.format = "mp4", .seconds = 4, .faststart = true});
  const fs::path cutFlv = cutTo(50, "c.flv", {.format = "flv", .video = "flv", .audio = "aac", .seconds = 4});
  const fs::path tenthFastStart = cutTo(90, "d.mp4", {.format = "mp4", .seconds = 4, .faststart = true});
  const fs::path tenthFlv = cutTo(90, "e.flv", {.format = "flv", .video = "flv", .audio = "aac", .seconds = 4});
  const fs::path tenthFlvMp3 =
      cutTo(90, "f.flv", {.format = "flv", .video = "flv", .audio = "libmp3lame", .seconds = 4});
  const struct {
    fs::path input;
    AudioFailure failure;
  } cases[] = {
      {silent, AudioFailure::noAudio},
      {text, AudioFailure::notMedia},
      {dir / "missing.mp4", AudioFailure::damaged},
      {cutMp4, AudioFailure::notMedia},
      {cutFastStart, AudioFailure::damaged},
      {cutFlv, AudioFailure::damaged},
      {tenthFastStart, AudioFailure::damaged},
      {tenthFlv, AudioFailure::damaged},
      {tenthFlvMp3, AudioFailure::damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.filename().string());
    const AudioResult result = extractAudio(c.input.string(), (dir / "out" / "song").string(), {});
    EXPECT_EQ(result.failure, c.failure) << result.detail;
    EXPECT_TRUE(outputs().empty());
  }
  // A name that is taken is never written over.
  std::ofstream(dir / "out" / "song.m4a") << "the user's own";
  EXPECT_EQ(extractAudio(whole.string(), (dir / "out" / "song").string(), {}).failure, AudioFailure::cannotWrite);
  EXPECT_EQ(outputs(), std::vector<std::string>{"song.m4a"});
  EXPECT_EQ(fs::file_size(dir / "out" / "song.m4a"), 14u);
  // Stopped: nothing left.
  fs::remove(dir / "out" / "song.m4a");
  EXPECT_EQ(extractAudio(whole.string(), (dir / "out" / "song").string(), {}, AudioFormat::copy, [] { return true; }).failure,
            AudioFailure::stopped);
  EXPECT_TRUE(outputs().empty());
}

TEST_F(AudioTrackTest, AFullDiskIsSaidAndLeavesNoHalfFile) {
  test::TmpfsMount small(dir / "out", "32k");
  if (!small.mounted()) GTEST_SKIP() << "needs a tmpfs (root)";
  const fs::path input = dir / "long.mp4";
  ASSERT_TRUE(test::makeClip(input.string(), {.format = "mp4", .video = "", .audio = "aac", .seconds = 10}));
  const AudioResult result = extractAudio(input.string(), (dir / "out" / "long").string(), {});
  EXPECT_EQ(result.failure, AudioFailure::noSpace) << result.detail;
  EXPECT_TRUE(outputs().empty());
  EXPECT_TRUE(fs::exists(input));  // the video stays, for another try
}

}  // namespace
}  // namespace zumelo
