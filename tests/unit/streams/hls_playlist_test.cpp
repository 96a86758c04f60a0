// HLS playlists read into qualities and pieces: the RFC's rules for IVs,
// byte ranges and init sections, the refusals, and a choice of quality.
#include <gtest/gtest.h>
#include <malloc.h>

#include "streams/hls_playlist.h"

namespace zumelo {
namespace {

const std::string kBase = "https://cdn.example/v/index.m3u8";

TEST(HlsPlaylist, PiecesFollowTheRfcsRulesForKeysRangesAndInitSections) {
  StreamPlan plan;
  // A MAP range, two ranges in one file under key k1, a new key with its own IV on another host,
  // then clear media.
  ASSERT_EQ(readHlsMedia("#EXTM3U\n"
                         "#EXT-X-MEDIA-SEQUENCE:7\n"
                         "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"600@0\"\n"
                         "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\"\n"
                         "#EXTINF:2.5,\n#EXT-X-BYTERANGE:1000@600\nall.mp4\n"
                         "#EXTINF:2.5,\n#EXT-X-BYTERANGE:500\nall.mp4\n"
                         "#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k2\",IV=0x0A0B\n"
                         "#EXT-X-DISCONTINUITY\n"
                         "#EXTINF:1,\nhttps://other.example/x.ts?t=1\n"
                         "#EXT-X-KEY:METHOD=NONE\n"
                         "#EXTINF:1,\nclear.ts\n"
                         "#EXT-X-ENDLIST\n",
                         kBase, plan),
            StreamProblem::none);
  ASSERT_EQ(plan.tracks.size(), 1u);
  const auto& p = plan.tracks[0].pieces;
  // The EXT-X-MAP init section and four fragments; the discontinuity adds no piece.
  ASSERT_EQ(p.size(), 5u);
  // The EXTINF values sum to 2.5 + 2.5 + 1 + 1 = 7.
  EXPECT_DOUBLE_EQ(plan.tracks[0].seconds, 7.0);
  EXPECT_TRUE(p[0].init);
  EXPECT_EQ(p[0].uri, "https://cdn.example/v/init.mp4");
  // BYTERANGE="600@0" gives offset 0 and length 600.
  EXPECT_EQ(p[0].length, 600);
  // A range without an offset goes on where the last one of its resource ended.
  EXPECT_EQ(p[1].uri, "https://cdn.example/v/all.mp4");
  EXPECT_EQ(p[1].offset, 600);
  // 500 has no offset, so it starts at 600 + 1000 = 1600, where the previous range of all.mp4
  // ended.
  EXPECT_EQ(p[2].offset, 1600);
  EXPECT_EQ(p[2].length, 500);
  // Pieces name their key by index into this list.
  EXPECT_EQ(plan.keys, (std::vector<std::string>{"https://cdn.example/keys/k1", "https://cdn.example/keys/k2"}));
  // Without an IV of its own a fragment's IV is its media sequence number.
  std::array<unsigned char, 16> seven{}, eight{}, explicitIv{};
  // The default IV is the media sequence number in the last bytes: the first fragment is 7 from
  // EXT-X-MEDIA-SEQUENCE, the next one 8.
  seven[15] = 7;
  eight[15] = 8;
  // The explicit IV 0x0A0B is right-aligned, with zeros before it.
  explicitIv[14] = 0x0A;
  explicitIv[15] = 0x0B;
  EXPECT_EQ(p[1].key, 0);
  EXPECT_EQ(p[1].iv, seven);
  EXPECT_EQ(p[2].iv, eight);
  EXPECT_EQ(p[3].key, 1);
  EXPECT_EQ(p[3].iv, explicitIv);
  EXPECT_EQ(p[3].uri, "https://other.example/x.ts?t=1");
  // After METHOD=NONE a piece carries key -1, no key.
  EXPECT_EQ(p[4].key, -1);
}

TEST(HlsPlaylist, WhatCannotBeDownloadedIsRefused) {
  // Each case breaks one rule: no #EXTM3U, no EXT-X-ENDLIST, SAMPLE-AES, a KEYFORMAT naming a key
  // system, a file: fragment or key, or no fragment at all.
  const struct {
    std::string name, text;
    StreamProblem problem;
  } cases[] = {
      {"no header", "#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", StreamProblem::notStream},
      {"live: no end", "#EXTM3U\n#EXTINF:1,\na.ts\n", StreamProblem::live},
      {"SAMPLE-AES", "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n",
       StreamProblem::protectedContent},
      {"a key system", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
                       "#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n",
       StreamProblem::protectedContent},
      {"file://", "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n", StreamProblem::notWeb},
      {"a key at file://", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"file:///k\"\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n",
       StreamProblem::notWeb},
      {"no fragment", "#EXTM3U\n#EXT-X-ENDLIST\n", StreamProblem::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPlan plan;
    EXPECT_EQ(readHlsMedia(c.text, kBase, plan), c.problem);
    // A refused playlist adds no track.
    EXPECT_TRUE(plan.tracks.empty());
  }
}

TEST(HlsPlaylist, AMasterOffersItsVariantsBestFirstAndAChoiceTakesOne) {
  // The I-frame stream does not become a quality.
  const HlsMaster m = readHlsMaster(
      "#EXTM3U\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=NO,URI=\"audio/en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"zh\",DEFAULT=YES,URI=\"audio/zh.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"a\"\n"
      "360.m3u8\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"iframes.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\",AUDIO=\"a\"\n"
      "720.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=854x480\n"
      "480.m3u8\n",
      kBase);
  ASSERT_TRUE(m.isMaster);
  ASSERT_EQ(m.qualities.size(), 5u);  // three variants, then the two renditions of sound alone
  // Best first: 720, 480, then 360, though 360 is listed first.
  EXPECT_EQ(m.qualities[0].height, 720);
  EXPECT_EQ(m.qualities[0].audioWhere, "https://cdn.example/v/audio/zh.m3u8");  // the group's default
  EXPECT_EQ(m.qualities[1].height, 480);
  EXPECT_EQ(m.qualities[2].where, "https://cdn.example/v/360.m3u8");
  EXPECT_TRUE(m.qualities[3].audioOnly);
  // worst is the lowest video variant, not an audio rendition; a height takes the tallest variant
  // not above it, so 500 gives 480; audio takes the first rendition of sound alone.
  const struct {
    QualityChoice choice;
    int index;
  } choices[] = {
      {{QualityChoice::Kind::best}, 0},
      {{QualityChoice::Kind::worst}, 2},
      {{QualityChoice::Kind::height, 480}, 1},
      {{QualityChoice::Kind::height, 500}, 1},
      {{QualityChoice::Kind::height, 100}, 2},  // none that short: the lowest
      {{QualityChoice::Kind::audio}, 3},
  };
  for (const auto& c : choices) EXPECT_EQ(chooseQuality(m.qualities, c.choice), c.index);
  // A media playlist is no master.
  EXPECT_FALSE(readHlsMaster("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n", kBase).isMaster);
}

TEST(HlsPlaylist, AHundredThousandFragmentsTakeBoundedMemory) {
  // 100000 fragments of 2 s, built before the first reading so the text itself is not counted.
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  for (int i = 0; i < 100000; ++i) text += "#EXTINF:2.0,\nseg-" + std::to_string(i) + ".ts\n";
  text += "#EXT-X-ENDLIST\n";
  // uordblks is the bytes in allocated heap blocks, so the difference is what reading left in use
  // while plan is still alive.
  const std::size_t before = mallinfo2().uordblks;
  StreamPlan plan;
  ASSERT_EQ(readHlsMedia(text, kBase, plan), StreamProblem::none);
  ASSERT_EQ(plan.pieces(), 100000);
  // Each piece is its address and a few numbers: well under 200 bytes.
  EXPECT_LT(mallinfo2().uordblks - before, 100000u * 200u);
}

}  // namespace
}  // namespace zumelo
