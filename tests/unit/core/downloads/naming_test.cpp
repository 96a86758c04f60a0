/*
 * Checks how the names of downloaded files are chosen: numbering " (n)" before the extension,
 * finding the first name not taken on disk or by another download, and names taken from an
 * address, a sound-track stem, a path in a folder, and a generated name. One test writes real
 * files in a temporary folder and removes it at the end; the others are pure string checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "core/downloads/naming.h"
#include "gbk.h"

namespace zumelo {
namespace {
using test::g;

// " (n)" goes before the last dot, but a leading dot is not an extension. unnumbered strips a
// trailing " (digits)" only when something comes before it and only digits are inside the
// brackets. So "x (12).bin" gives "x.bin", while "x (1a).bin" is kept as it is.
TEST(Naming, NumbersGoBeforeTheExtensionAndCountOnFromAnEarlierOne) {
  const struct {
    const char* name;
    int n;
    const char* numbered;
    const char* base;  // without an earlier number
  } cases[] = {
      {"clip.mp4", 2, "clip (2).mp4", "clip.mp4"},
      {"clip (2).mp4", 3, "clip (2) (3).mp4", "clip.mp4"},
      {"a.b.mp4", 2, "a.b (2).mp4", "a.b.mp4"},
      {"noext", 2, "noext (2)", "noext"},
      {".hidden", 2, ".hidden (2)", ".hidden"},     // a leading dot is no extension
      {"x (12).bin", 2, "x (12) (2).bin", "x.bin"},
      {"x (1a).bin", 2, "x (1a) (2).bin", "x (1a).bin"},  // not a number a placement gave
      {" (2).mp4", 2, " (2) (2).mp4", " (2).mp4"},   // nothing before the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numberedName(c.name, c.n), c.numbered);
    EXPECT_EQ(unnumbered(c.name), c.base);
  }
}

TEST(Naming, TheFirstFreeNameSkipsFilesAndOtherDownloads) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test runs in parallel processes from sharing files.
  const fs::path dir = fs::temp_directory_path() / ("zumelo-naming-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The folder is passed with its trailing '/', and names are joined onto it directly.
  const std::string folder = dir.string() + "/";
  std::ofstream(folder + "song.mp4") << "x";
  std::ofstream(folder + "song (2).mp4") << "x";
  EXPECT_EQ(numberedFileName(folder, "free.mp4", {}), "free.mp4");
  // "song.mp4" and "song (2).mp4" both exist on disk, so numbering starts at 2 and goes on to the
  // first free number, 3.
  EXPECT_EQ(numberedFileName(folder, "song.mp4", {}), "song (3).mp4");
  // The third argument lists names already given to other downloads. They count as taken just like
  // files, so 3 is skipped as well.
  EXPECT_EQ(numberedFileName(folder, "song.mp4", {"song (3).mp4"}), "song (4).mp4");
  // A name taken only by another download, with no file on disk, still gets a number.
  EXPECT_EQ(numberedFileName(folder, "other.mp4", {"other.mp4"}), "other (2).mp4");
  // Clean-up runs only if no ASSERT stopped the test; EXPECT failures still reach it.
  fs::remove_all(dir);
}

TEST(Naming, AnAddressTheSongAndThePlacedFileEachGetTheirName) {
  // The query is dropped, and an address with no file part gives the untitled name with ".mp4".
  EXPECT_EQ(fileNameOfAddress("http://h.test/v/clip.mp4?x=1"), "clip.mp4");
  EXPECT_EQ(fileNameOfAddress("http://h.test/"), g("未命名视频.mp4"));
  EXPECT_EQ(audioStem("晴天.mp4"), "晴天");
  EXPECT_EQ(audioStem("a.b.flv"), "a.b");
  EXPECT_EQ(audioStem(".mp4"), g("未命名视频"));  // no hidden file: an extension alone is untitled
  // The stem of an unsafe name must match the stem of its safeName form, so path parts such as
  // ".." cannot reach the stem.
  EXPECT_EQ(audioStem("../x.mp4"), audioStem(safeName("../x.mp4")));
  // The name is returned only for a file directly inside the folder. Subfolders, other folders and
  // the folder itself give an empty text.
  EXPECT_EQ(nameInFolder("/m/", "/m/song (2).mp4"), "song (2).mp4");
  EXPECT_EQ(nameInFolder("/m/", "/m/sub/song.mp4"), "");  // not in the folder itself
  EXPECT_EQ(nameInFolder("/m/", "/home/u/Downloads/song.mp4"), "");
  EXPECT_EQ(nameInFolder("/m/", "/m/"), "");
  // A generated name is a 13-character stem followed by the original extension, 5 characters for
  // ".webm", or ".mp4" when there is none.
  const std::string generated = generatedName("song.webm");
  EXPECT_EQ(generated.size(), 13u + 5u);
  EXPECT_EQ(generated.substr(13), ".webm");
  EXPECT_EQ(generatedName("noext").substr(13), ".mp4");
}

}  // namespace
}  // namespace zumelo
