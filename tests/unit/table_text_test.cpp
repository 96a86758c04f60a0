// Terminal tables: widths as a terminal shows them, and a long table
// printed in parts whose columns line up.
#include "cli/table_text.h"

#include <gtest/gtest.h>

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
