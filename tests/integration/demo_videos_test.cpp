// The demo's sample videos: one real MP4 clip per sample song, each its own
// picture and tune, small enough for the repository, with an AAC sound track
// (for 下载音频), and (where ffprobe is there to say so) H.264 that browsers
// and players open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "demo_content.h"
#include "test_paths.h"

#include "media_clip.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> buffer{};
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

TEST(DemoVideos, OneDistinctPlayableClipPerSong) {
  const fs::path folder = test::paths::demoVideos;
  const bool ffprobe = ::access("/usr/bin/ffprobe", X_OK) == 0;
  if (!ffprobe) std::cout << "[  NOTE    ] no ffprobe here: the clips' streams are not looked into\n";
  std::set<std::string> contents;
  for (const fake::DemoSong& song : fake::demoSongs()) {
    SCOPED_TRACE(song.id + " " + song.title);
    const fs::path clip = folder / (song.id + ".mp4");
    ASSERT_TRUE(fs::is_regular_file(clip));
    const auto size = fs::file_size(clip);
    EXPECT_GT(size, 50u * 1024);
    EXPECT_LT(size, 600u * 1024);
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(4, 4), "ftyp");  // an MP4 file, not a stream named like one
    contents.insert(bytes);
    // Its sound: AAC, whole (four seconds at 44.1 kHz, 1024 samples a packet).
    const test::AudioPackets sound = test::audioPacketsOf(clip.string());
    EXPECT_EQ(sound.codec, "aac");
    EXPECT_GE(sound.packets.size(), 170u);
    if (ffprobe) {
      // "h264,640,360,yuv420p" for the video stream, then the duration.
      const std::string info = run(
          "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,pix_fmt:format=duration "
          "-of csv=p=0 '" + clip.string() + "'");
      EXPECT_EQ(info.substr(0, info.find('\n') + 1), "h264,640,360,yuv420p\n");
      EXPECT_NEAR(std::atof(info.substr(info.find('\n') + 1).c_str()), 4.0, 0.2) << info;
    }
  }
  EXPECT_EQ(contents.size(), fake::demoSongs().size());  // a picture of its own for every song
}

}  // namespace
}  // namespace zumelo
