// Terminal tables: widths as a terminal shows them, a long table printed
// in parts whose columns line up, and a progress line fitted to a width.
#include "cli/table_text.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "text/visible_text.h"

namespace zumelo::cli {
namespace {

TEST(TableText, WidthsAreTheColumnsATerminalShows) {
  const struct {
    const char* text;
    int width;
  } cases[] = {
      {"", 0},
      {"12.34MB  /save/a.mp4", 20},
      {"\t", 1},                  // a control character: one column
      {"周杰伦", 6},              // wide
      {"ａｂ", 4},                // full-width Latin
      {"e\xCC\x81", 1},           // e and a combining acute accent
      {"a\xA5" "b", 3},           // a byte that is not UTF-8: one replacement
      {"晴天 (2).m4a", 12},       // mixed
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
}

TEST(TableText, AProgressLineFitsItsWidthNameFirstNeverACharacterCut) {
  const struct {
    const char* name;
    const char* rest;
    int width;
    const char* line;
  } cases[] = {
      {"晴天.mp4", "45%  1.20/3.00MB", 0, "晴天.mp4  45%  1.20/3.00MB"},    // no width: as it is
      {"晴天.mp4", "45%  1.20/3.00MB", 26, "晴天.mp4  45%  1.20/3.00MB"},   // fits exactly
      {"听妈妈的话.mp4", "45%  1.20/3.00MB", 30, "听妈妈的话..  45%  1.20/3.00MB"},  // the name gives way
      {"听妈妈的话.mp4", "45%  1.20/3.00MB", 29, "听妈妈的..  45%  1.20/3.00MB"},    // never half a character
      {"a.mp4", "完成  /very/long/path/a.mp4", 12, "a.mp4  完成 "},             // the rest's end goes
      {"the-first-download.bin", "完成  /save/x", 20, "the-firs..  完成  /s"},  // the name takes half at most
      {"菊花台.mp4", "完成", 3, "菊"},
  };
  for (const auto& c : cases) {
    const std::string line = fitLine(c.name, c.rest, c.width);
    EXPECT_EQ(line, c.line) << c.name << " " << c.width;
    if (c.width > 0) {
      EXPECT_LE(displayWidth(line), c.width) << line;
    }
  }
  EXPECT_EQ(cutToWidth("ab周c", 3), "ab");
  EXPECT_EQ(cutToWidth("ab周c", 4), "ab周");
}

TEST(VisibleText, ControlsFromOutsideAreShownNeverObeyed) {
  const struct {
    const char* text;
    const char* shown;
    bool control;
  } cases[] = {
      {"晴天 live.mp4", "晴天 live.mp4", false},
      {"a\tb", "a\tb", true},                                     // TAB stays, yet counts as a control
      {"\x1b[2J", "\xE2\x90\x9B[2J", true},                      // ESC as its picture
      {"x\x1b]52;c;aGk=\x07", "x\xE2\x90\x9B]52;c;aGk=\xE2\x90\x87", true},  // OSC 52 and BEL
      {"a\nb\rc", "a\xE2\x90\x8A" "b\xE2\x90\x8D" "c", true},     // line breaks
      {"\x7f", "\xE2\x90\xA1", true},                            // DEL
      {"\xC2\x9B" "6n", "\xEF\xBF\xBD" "6n", true},               // C1 CSI
      {"abc\xE2\x80\xAEgpj.4pm", "abc\xEF\xBF\xBDgpj.4pm", true},  // right-to-left override
      {"\xE2\x81\xA7x\xE2\x81\xA9", "\xEF\xBF\xBDx\xEF\xBF\xBD", true},  // isolates
      {"\xE2\x80\x8B", "\xE2\x80\x8B", false},                   // a zero-width space is no control
      {"a\x9b" "b", "a\xEF\xBF\xBD" "b", false},                  // a lone byte a terminal may take for CSI
      {"caf\xE9", "caf\xE9", false},                             // a Latin-1 path's byte stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleText(c.text), c.shown) << c.text;
    EXPECT_EQ(holdsControl(c.text), c.control) << c.text;
  }
  // A table cell is shown so too.
  TableText table;
  table.add({"1", "\x1b[2Jtitle"});
  EXPECT_EQ(table.text(), "1  \xE2\x90\x9B[2Jtitle\n");
  // A file name made of a title keeps no control and no override.
  EXPECT_EQ(safeFileName("abc\xE2\x80\xAEgpj\xC2\x85.4pm", "x"), "abc gpj.4pm");
}

TEST(TableText, APartPrintedLaterKeepsTheFirstPartsColumns) {
  TableText table({true});
  table.add({"id", "state", "file"});
  table.add({"1", "完成", "a.mp4"});
  table.reserve(0, 3);
  EXPECT_EQ(table.take(), " id  state  file\n  1  完成   a.mp4\n");
  // Wider cells later push their line instead of moving the columns.
  table.add({"1000", "已暂停", "b.mp4"});
  table.add({"2", "完成", ""});
  EXPECT_EQ(table.take(), "1000  已暂停  b.mp4\n  2  完成\n");
}

}  // namespace
}  // namespace zumelo::cli
