// Makes the demo's sample streams from its sample clips, at build time:
// each stream song's clip encoded again in two qualities (640x360 and
// 320x180, key frames every second), then cut by FFmpeg's muxers into an
// HLS stream (a master of both, the sound a rendition of its own, every
// fragment AES-128 encrypted) or a DASH stream (both as representations,
// the sound in a set of its own). And each song's cover picture.
//   zumelo-make-demo-streams OUT_DIR CLIPS_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_content.h"
#include "stream_maker.h"

namespace fs = std::filesystem;

namespace {

// Adds the sound's media playlist `stem`.m3u8 to the folder's master as a
// variant, its BANDWIDTH the fragments' mean bit rate, its CODECS AAC's.
bool addSoundVariant(const fs::path& folder, const std::string& stem) {
  std::uintmax_t bytes = 0;
  double seconds = 0;
  std::ifstream playlist(folder / (stem + ".m3u8"));
  for (std::string line; std::getline(playlist, line);) {
    if (line.rfind("#EXTINF:", 0) == 0) seconds += std::atof(line.c_str() + 8);
    if (!line.empty() && line[0] != '#') bytes += fs::file_size(folder / line);
  }
  if (seconds <= 0) return false;
  std::ofstream(folder / "master.m3u8", std::ios::app)
      << "#EXT-X-STREAM-INF:BANDWIDTH=" << static_cast<long long>(static_cast<double>(bytes) * 8 / seconds)
      << ",CODECS=\"mp4a.40.2\"\n"
      << stem << ".m3u8\n";
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zumelo-make-demo-streams OUT_DIR CLIPS_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path clips = argv[2];
  std::error_code error;
  fs::remove_all(out, error);
  fs::create_directories(out / "work");
  const std::vector<zumelo::fake::Rung> rungs = {{640, 360, 450'000}, {320, 180, 150'000}};
  for (const zumelo::fake::DemoStream& stream : zumelo::fake::demoStreams()) {
    const fs::path ladder = out / "work" / (stream.id + ".mp4");
    if (!zumelo::fake::makeLadder((clips / (stream.id + ".mp4")).string(), ladder.string(), rungs))
      return 1;
    const fs::path folder = out / stream.id;
    bool made = false;
    if (stream.hls) {
      zumelo::fake::HlsSpec spec;
      spec.master = "master.m3u8";
      // A demo's key, served beside the fragments as a site serves its own.
      spec.key = "zumelo demo key.";
      made = zumelo::fake::makeHls(ladder.string(), folder.string(), spec);
      fs::remove(folder / "index.keyinfo", error);  // the build's own note of where the key lies
      // FFmpeg's master has the sound as a rendition only; a site offers it
      // as a variant of its own too, for a player that wants the song alone.
      made = made && addSoundVariant(folder, "index-" + std::to_string(rungs.size()));
    } else {
      zumelo::fake::DashSpec spec;
      spec.setPerStream = false;
      made = zumelo::fake::makeDash(ladder.string(), folder.string(), spec);
    }
    if (!made || !fs::exists(out / stream.entry)) {
      std::fprintf(stderr, "zumelo-make-demo-streams: %s was not made\n", stream.entry.c_str());
      return 1;
    }
  }
  // Each song's cover, as the fourth site gives its hits' pictures: wider
  // than tall, as a video's still is.
  fs::create_directories(out / "covers");
  for (const zumelo::fake::DemoSong& song : zumelo::fake::demoSongs()) {
    const std::string picture = zumelo::fake::makeCoverPicture(static_cast<unsigned>(std::stoul(song.id)), 480, 270);
    if (picture.empty()) return 1;
    std::ofstream(out / "covers" / (song.id + ".jpg"), std::ios::binary) << picture;
  }
  fs::remove_all(out / "work", error);
  std::ofstream(out / "made") << "the demo's streams\n";
  return 0;
}
