// DASH manifests read into qualities and pieces: templates, timelines,
// lists and single files, and the refusals.
#include <gtest/gtest.h>

#include "streams/dash_manifest.h"

namespace zumelo {
namespace {

const std::string kBase = "https://cdn.example/v/manifest.mpd";

// The default root is static with a 6 s duration, which bounds both the r="-1" repeat and the
// count of numbered segments below; the live case passes its own root.
std::string mpd(const std::string& body, const std::string& root = "type=\"static\" mediaPresentationDuration=\"PT6S\"") {
  return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + root + ">\n<Period>\n" + body +
         "</Period>\n</MPD>\n";
}

std::vector<std::string> uris(const StreamTrack& t) {
  std::vector<std::string> out;
  for (const StreamPiece& p : t.pieces) out.push_back(p.uri);
  return out;
}

TEST(DashManifest, TemplatesTimelinesListsAndSingleFilesBecomePieces) {
  StreamPlan plan;
  // A video set whose SegmentTemplate and timeline serve both Representations, and an audio set
  // with a byte-ranged SegmentList.
  const DashManifest m = readDash(
      mpd("<BaseURL>media/</BaseURL>\n"
          "<AdaptationSet contentType=\"video\">\n"
          " <SegmentTemplate timescale=\"1000\" initialization=\"$RepresentationID$/init.mp4\""
          "  media=\"$RepresentationID$/t$Time$-n$Number%03d$.m4s\" startNumber=\"5\">\n"
          "  <SegmentTimeline><S t=\"0\" d=\"2000\" r=\"1\"/><S d=\"1500\"/><S d=\"500\" r=\"-1\"/></SegmentTimeline>\n"
          " </SegmentTemplate>\n"
          " <Representation id=\"v720\" bandwidth=\"2000000\" width=\"1280\" height=\"720\" codecs=\"avc1.64001f\"/>\n"
          " <Representation id=\"v360\" bandwidth=\"600000\" width=\"640\" height=\"360\"/>\n"
          "</AdaptationSet>\n"
          "<AdaptationSet mimeType=\"audio/mp4\">\n"
          " <Representation id=\"a\" bandwidth=\"128000\">\n"
          "  <SegmentList duration=\"3\" timescale=\"1\">\n"
          "   <Initialization sourceURL=\"a.mp4\" range=\"0-799\"/>\n"
          "   <SegmentURL media=\"a.mp4\" mediaRange=\"800-1799\"/><SegmentURL mediaRange=\"1800-2599\"/>\n"
          "  </SegmentList>\n"
          " </Representation>\n"
          "</AdaptationSet>\n"),
      kBase, {}, &plan);
  ASSERT_EQ(m.problem, StreamProblem::none);
  // Two video qualities, tallest first, then the audio alone; audioWhere holds the audio
  // Representation's id.
  ASSERT_EQ(m.qualities.size(), 3u);
  EXPECT_EQ(m.qualities[0].height, 720);
  EXPECT_EQ(m.qualities[0].where, "v720");
  EXPECT_EQ(m.qualities[0].audioWhere, "a");
  EXPECT_TRUE(m.qualities[2].audioOnly);
  // Only the v720 video and the audio become tracks. Numbers start at startNumber 5, printed by
  // %03d as 005; $Time$ takes 0 and 2000 from r="1", then 4000, then 5500, as r="-1" repeats 500
  // units only up to 6000, the 6 s end at timescale 1000.
  ASSERT_EQ(plan.tracks.size(), 2u);
  // 2 + 2 + 1.5 s, then 0.5 s segments to the end of the 6 s.
  EXPECT_EQ(uris(plan.tracks[0]),
            (std::vector<std::string>{"https://cdn.example/v/media/v720/init.mp4",
                                      "https://cdn.example/v/media/v720/t0-n005.m4s",
                                      "https://cdn.example/v/media/v720/t2000-n006.m4s",
                                      "https://cdn.example/v/media/v720/t4000-n007.m4s",
                                      "https://cdn.example/v/media/v720/t5500-n008.m4s"}));
  EXPECT_TRUE(plan.tracks[0].pieces[0].init);
  const auto& audio = plan.tracks[1].pieces;
  ASSERT_EQ(audio.size(), 3u);
  // Ranges are inclusive: 0-799 gives length 800 at offset 0, and 1800-2599 gives length 800 at
  // offset 1800.
  EXPECT_EQ(audio[0].offset, 0);
  EXPECT_EQ(audio[0].length, 800);
  // A SegmentURL without media is its representation's own address.
  EXPECT_EQ(audio[2].uri, "https://cdn.example/v/media/");
  EXPECT_EQ(audio[2].offset, 1800);
  EXPECT_EQ(audio[2].length, 800);

  // By number alone: as many as the period holds; and a file of its own.
  StreamPlan numbered;
  // duration 4 at timescale 2 is 2 s, so 6 s holds three segments, numbered from 1 without a
  // startNumber; the absolute BaseURL replaces the manifest's directory.
  readDash(mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" height=\"240\" bandwidth=\"1\">"
               "<SegmentTemplate media=\"s$Number$.m4s\" duration=\"4\" timescale=\"2\"/></Representation>"
               "</AdaptationSet><AdaptationSet contentType=\"audio\"><Representation id=\"a\" bandwidth=\"1\">"
               "<BaseURL>https://other.example/a.m4a</BaseURL><SegmentBase indexRange=\"0-99\"/>"
               "</Representation></AdaptationSet>"),
           kBase, {}, &numbered);
  ASSERT_EQ(numbered.tracks.size(), 2u);
  EXPECT_EQ(uris(numbered.tracks[0]), (std::vector<std::string>{"https://cdn.example/v/s1.m4s", "https://cdn.example/v/s2.m4s",
                                                                "https://cdn.example/v/s3.m4s"}));
  EXPECT_EQ(uris(numbered.tracks[1]), (std::vector<std::string>{"https://other.example/a.m4a"}));
  // A SegmentBase file becomes a single piece that carries length -1, no byte range.
  EXPECT_EQ(numbered.tracks[1].pieces[0].length, -1);
}

TEST(DashManifest, WhatCannotBeDownloadedIsRefused) {
  const std::string video = "<AdaptationSet contentType=\"video\"><Representation id=\"v\" height=\"240\">"
                            "<SegmentTemplate media=\"s$Number$.m4s\" duration=\"2\"/></Representation></AdaptationSet>";
  // Each refusal differs in one respect: unparsable text, a dynamic MPD, a ContentProtection
  // element, a file: BaseURL, or a Period with no Representation.
  const struct {
    std::string name, text;
    StreamProblem problem;
  } cases[] = {
      {"not XML", "<MPD <", StreamProblem::notStream},
      {"live", mpd(video, "type=\"dynamic\""), StreamProblem::live},
      {"protected", mpd("<AdaptationSet contentType=\"video\"><ContentProtection schemeIdUri=\"urn:uuid:edef8ba9\"/>"
                        "<Representation id=\"v\" height=\"240\"/></AdaptationSet>"),
       StreamProblem::protectedContent},
      {"file://", mpd("<BaseURL>file:///etc/</BaseURL>" + video), StreamProblem::notWeb},
      {"no representation", mpd(""), StreamProblem::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPlan plan;
    EXPECT_EQ(readDash(c.text, kBase, {}, &plan).problem, c.problem);
    // A refused manifest adds no track to the plan.
    EXPECT_TRUE(plan.tracks.empty());
  }
  // Only a document whose first element is MPD is taken for a manifest.
  EXPECT_TRUE(looksLikeDash(mpd(video)));
  // Leading bytes and a comment before the root are passed over, and a prefixed dash:MPD is
  // accepted.
  EXPECT_TRUE(looksLikeDash("\xEF\xBB\xBF<!-- made by x -->\n<dash:MPD xmlns:dash=\"urn:mpeg:dash:schema:mpd:2011\">"));
  // MPD inside an html page does not count, whether as text or as an element.
  EXPECT_FALSE(looksLikeDash("<!DOCTYPE html><html><body>&lt;MPD&gt; <MPD> in a page</body></html>"));
  // The length 16 keeps the leading NULs, which would otherwise end the string at once; the
  // literal is split after \x18 so the escape does not take the f of ftyp as another hex digit.
  EXPECT_FALSE(looksLikeDash(std::string("\0\0\0\x18" "ftypmp42<MPD", 16)));
  EXPECT_FALSE(looksLikeDash("<MPDX/>"));
  // 3600 + 120 + 3.5 = 3723.5.
  EXPECT_DOUBLE_EQ(isoDurationSeconds("PT1H2M3.5S"), 3723.5);
  // 86400 for the day, plus 1.
  EXPECT_DOUBLE_EQ(isoDurationSeconds("P1DT1S"), 86401);
  // Years are refused with a negative value.
  EXPECT_LT(isoDurationSeconds("P1Y"), 0);
}

}  // namespace
}  // namespace zumelo
