/*
 * Checks the text helpers on double-byte text, where a character's second byte can equal an ASCII
 * marker and must never start a match. Markers fold ASCII letters but not full-width ones unless
 * case is made to count, and positions are 1-based byte offsets. extractAll reads its markers as
 * patterns, with escapeMarker escaping only some characters, and must stay linear on hostile
 * pages. replacePairs runs its pairs in order over the text, and readInteger takes the integer at
 * the start of a string.
 */
#include "text/text_extract.h"

#include <gtest/gtest.h>

#include "gbk.h"

namespace zumelo {
namespace {
using test::g;

// Each case wants the text between the first left marker and the first right one after it, or an
// empty string when either is missing.
TEST(TextBetween, MarkerAndBoundaryRules) {
  // 乗 is 81 5C: its second byte is a backslash. 億 is 83 7C: second byte "|".
  struct Case {
    const char* name;
    std::string source, left, right, expected;
  } cases[] = {
      {"first pair only", "a[1]b[2]", "[", "]", "1"},
      {"left missing", "abc", "x", "c", ""},
      {"right only before left", "]a[b", "[", "]", ""},
      {"adjacent markers", "a[]b", "[", "]", ""},
      {"letters fold", "TITLE=abc;", "title=", ";", "abc"},
      {"non-letters exact", "a_b", "a-", "b", ""},
      {"quote token", "x=\"v\"", "x=" + g("#引号"), g("#引号"), "v"},
      {"empty left gives text before right", "abc;d", "", ";", "abc"},
      {"empty right gives nothing", "abc", "a", "", ""},
      {"no match on second byte", g("乗") + "\\x\\", "\\", "\\", "x"},
      {"pipe as second byte", "[" + g("億") + "|z]", "|", "]", "z"},
      {"chinese markers", g("找到<em>12</em>个"), g("找到<em>"), "</em>", "12"},
      {"full-width letters do not fold", g("ＡＢ") + "x", g("ａｂ"), "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textBetween(c.source, c.left, c.right), c.expected);
  }
}

TEST(TextBetween, StartPositionAndCase) {
  // Byte 4 is ], so the search for [ begins there and finds the second pair.
  EXPECT_EQ(textBetween("a[1]b[2]", "[", "]", 4), "2");
  // A start of 0 behaves as 1.
  EXPECT_EQ(textBetween("a[1]", "[", "]", 0), textBetween("a[1]", "[", "]", 1));
  // The fifth argument makes case count, so x= misses X=.
  EXPECT_EQ(textBetween("X=1;", "x=", ";", 0, true), "");
}

TEST(FindText, PositionsFromOne) {
  EXPECT_EQ(findText("abcabc", "c"), 3);
  EXPECT_EQ(findText("abcabc", "c", 4), 6);
  EXPECT_EQ(findText("abc", "", 2), 1);
  EXPECT_EQ(findText("abc", "", 4), -1);
  // This literal is UTF-8, three bytes for 乗, so the backslash is byte 4.
  EXPECT_EQ(findText("乗\\", "\\"), 4);
  // A long run of characters (测 is E6 B5 8B): a marker never starts inside
  // one, even where its bytes are there.
  std::string run;
  for (int i = 0; i < 1000; ++i) run += "测";
  EXPECT_EQ(findText("x" + run, "测"), 2);
  EXPECT_EQ(findText(run, "\xB5\x8B"), -1);
  EXPECT_EQ(findText("\x8B" + run, "测"), 2);  // a stray byte in front is no character's start
  // Byte 100 begins a character, as 99 bytes are 33 of them; the ! follows 3000 bytes of run, at
  // 3001.
  EXPECT_EQ(findText(run + "!", "!", 100), 3001);
}

TEST(ExtractAll, ScanRules) {
  // Each left match up to the first right after it is one item, so a left inside an item stays in
  // it; a dot consumes one whole character, so a. takes a1 and leaves an empty item before b.
  struct Case {
    const char* name;
    std::string source, left, right;
    std::vector<std::string> expected;
  } cases[] = {
      {"two items with line breaks",
       "<li id=1\nA" + g("上传时间") + "..<li id=2\r\nB" + g("上传时间"),
       "<li id=",
       g("上传时间"),
       {"1\nA", "2\r\nB"}},
      {"second left inside", "<a<b>", "<", ">", {"a<b"}},
      {"no right marker", "<a<b", "<", ">", {}},
      {"letters fold", "<LI>x</li><li>y</LI>", "<li>", "</li>", {"x", "y"}},
      {"empty item", "<><b>", "<", ">", {"", "b"}},
      {"parenthesis literal", "f(x)=1;f(y)=2;", "f(", ")", {"x", "y"}},
      {"plus literal", "a+b+c", "a+", "+", {"b"}},
      {"dot matches any character", "a1b a2b", "a.", "b", {"", ""}},
      {"dot over a chinese character", "x" + g("中") + "1;", "x.", ";", {"1"}},
      {"no start on second byte", g("丂") + "@a@", "@", "@", {"a"}},
      {"backslash keeps its pattern meaning", "a1x;", "a\\d", ";", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stale entry shows that the vector is emptied before items are added.
    std::vector<std::string> items{"stale"};
    EXPECT_EQ(extractAll(c.source, c.left, c.right, items), c.expected.size());
    EXPECT_EQ(items, c.expected);
  }
}

TEST(ExtractAll, Options) {
  std::vector<std::string> items;
  ExtractOptions o;
  o.maxLength = 2;
  o.prefix = "(";
  o.suffix = ")";
  o.keepLeft = true;
  o.keepRight = true;
  // abc exceeds maxLength 2 and is dropped; kept items are wrapped in prefix and suffix inside the
  // markers that keepLeft and keepRight keep.
  EXPECT_EQ(extractAll("[ab][abc][x]", "[", "]", items, o), 2u);
  EXPECT_EQ(items, (std::vector<std::string>{"[(ab)]", "[(x)]"}));
}

TEST(ExtractAll, HostilePagesStayLinear) {
  // 100 000 left markers and no right marker, and a long lazy match: both
  // finish at once (a backtracking engine would not).
  std::string page;
  for (int i = 0; i < 100000; ++i) page += "<li id=";
  std::vector<std::string> items;
  EXPECT_EQ(extractAll(page, "<li id=", g("上传时间"), items), 0u);
  EXPECT_EQ(extractAll(page, "<li.id=", g("上传时间"), items), 0u);
  std::string longItem = "<" + std::string(5'000'000, 'x') + ">";
  // One five-million-byte item comes back whole under default options.
  EXPECT_EQ(extractAll(longItem, "<", ">", items), 1u);
  EXPECT_EQ(items[0].size(), 5'000'000u);
  EXPECT_EQ(extractAll(longItem, "<.", ">", items), 1u);
}

TEST(EscapeMarker, EscapesOnlyTheListedCharacters) {
  EXPECT_EQ(escapeMarker("a?*+[](){}b"), "a\\?\\*\\+\\[\\]\\(\\)\\{\\}b");
  // These stay unescaped, so a dot still matches any character and a backslash still starts a
  // class, as in the extractAll cases.
  EXPECT_EQ(escapeMarker(".|^$\\"), ".|^$\\");
  EXPECT_EQ(escapeMarker("x" + g("#引号")), "x\"");
}

TEST(ReplacePairs, ChainingCountsAndCase) {
  // Pairs run in turn over the whole text, so a later pair sees earlier output, ab to bb to cc,
  // but a pair does not search what it inserted; count caps each pair, and start is a 1-based byte
  // position.
  struct Case {
    const char* name;
    std::string result, expected;
  } cases[] = {
      {"entities in capitals", replacePairs("&LT;a&gt;", {{"&lt;", g("《")}, {"&gt;", g("》")}}),
       g("《") + "a" + g("》")},
      {"later pair sees earlier output", replacePairs("ab", {{"a", "b"}, {"b", "c"}}), "cc"},
      {"no rescan of inserted text", replacePairs("aa", {{"a", "aa"}}), "aaaa"},
      {"count per pair", replacePairs("aaa", {{"a", "b"}}, {.count = 2}), "bba"},
      {"count zero", replacePairs("aaa", {{"a", "b"}}, {.count = 0}), "aaa"},
      {"start position", replacePairs("aaa", {{"a", "b"}}, {.start = 2}), "abb"},
      {"case sensitive", replacePairs("Aa", {{"a", "b"}}, {.caseSensitive = true}), "Ab"},
      {"empty find", replacePairs("abc", {{"", "x"}}), "abc"},
      {"empty replacement deletes", replacePairs("a/b", {{"/", ""}}), "ab"},
      {"second bytes untouched", replacePairs(g("乗億") + "\\|", {{"\\", "."}, {"|", "."}}), g("乗億") + ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
}

TEST(ReadInteger, FullWidthDigitsBlanksSignAndSaturation) {
  // Reading stops at the first non-digit, so 1,234 gives 1; blanks, a sign and full-width digits
  // are taken, text without digits gives 0, and overflow saturates at the largest long long.
  struct Case {
    std::string text;
    long long expected;
  } cases[] = {
      {"1,234", 1},
      {"  42x", 42},
      {"-7", -7},
      {"+3", 3},
      {"", 0},
      {"abc", 0},
      {g("１２３"), 123},
      {g("－５"), -5},
      {g("　9"), 9},
      {"99999999999999999999999", 9223372036854775807LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readInteger(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zumelo
