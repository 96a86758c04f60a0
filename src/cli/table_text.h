#pragma once
// Tables for the terminal: columns lined up by how wide their text shows,
// where a Chinese character takes two columns and a Latin letter one.
#include <string>
#include <vector>

namespace zumelo::cli {

// The columns `text` (UTF-8) takes in a terminal: East Asian wide and
// full-width characters two, combining marks none, others one.
int displayWidth(const std::string& text);

// The longest start of `text` that takes at most `width` columns, never a
// character cut in two.
std::string cutToWidth(const std::string& text, int width);

// A line of `name`, two spaces and `rest` in at most `width` columns: the
// name shortened (ending "..") before `rest` is; where even that is not
// enough, the name takes half the width at most and the rest is cut at the
// end. `width` <= 0: as it is.
std::string fitLine(const std::string& name, const std::string& rest, int width);

// `text` broken into lines of at most `width` columns: between words
// (runs of ASCII letters and marks break only at spaces, as English
// does), or between two characters of Chinese; a word wider than a line
// is cut. Lines already in `text` stay. `width` <= 0: as it is.
std::vector<std::string> wrapToWidth(const std::string& text, int width);

// Rows of cells (UTF-8) as lines: each column but the last padded to its
// widest cell, two spaces between columns; the columns in `rightAligned`
// (by index) are padded on the left.
//
// A long table is printed in parts: `take` gives the lines of the rows
// added so far and forgets them; from then on the columns keep their
// widths, and a wider cell of a later row pushes the rest of its line.
class TableText {
 public:
  explicit TableText(std::vector<bool> rightAligned = {}) : rightAligned_(std::move(rightAligned)) {}
  void add(std::vector<std::string> row);
  // Column `column` at least `width` wide (while the widths may change).
  void reserve(std::size_t column, int width);
  std::size_t rows() const { return rows_.size(); }
  std::string text() const;
  std::string take();

 private:
  std::vector<bool> rightAligned_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> widths_;
  bool widthsKept_ = false;
};

}  // namespace zumelo::cli
