#include "cli/table_text.h"

#include "text/visible_text.h"

#include <locale.h>

#include <algorithm>
#include <cwchar>

namespace zumelo::cli {
namespace {

// glibc's character widths (Unicode's East Asian Width), read in the UTF-8
// locale that glibc always has, whatever the terminal's locale is.
locale_t utf8Locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

}  // namespace

int displayWidth(const std::string& text) {
  // ASCII alone (ids, sizes, most paths) takes a column a byte; a control
  // character shows as one too.
  std::size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) - 1u < 0x7Fu) ++ascii;
  if (ascii == text.size()) return static_cast<int>(ascii);
  const locale_t utf8 = utf8Locale();
  if (!utf8) return static_cast<int>(text.size());
  const locale_t before = ::uselocale(utf8);
  int width = static_cast<int>(ascii);
  std::mbstate_t state{};
  const char* p = text.data() + ascii;
  std::size_t left = text.size() - ascii;
  while (left > 0) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, p, left, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      // A byte that is not UTF-8 shows as one replacement character.
      state = {};
      ++width;
      ++p;
      --left;
      continue;
    }
    const std::size_t used = n == 0 ? 1 : n;
    const int w = ::wcwidth(c);
    width += w < 0 ? 1 : w;
    p += used;
    left -= used;
  }
  ::uselocale(before);
  return width;
}

std::string cutToWidth(const std::string& text, int width) {
  if (displayWidth(text) <= width) return text;
  // Character by character (a UTF-8 sequence starts at a byte that is not
  // 10xxxxxx), measuring each start.
  std::size_t end = 0;
  int used = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    const int w = displayWidth(text.substr(end, next - end));
    if (used + w > width) break;
    used += w;
    end = next;
  }
  return text.substr(0, end);
}

std::string fitLine(const std::string& name, const std::string& rest, int width) {
  const std::string whole = name + "  " + rest;
  if (width <= 0 || displayWidth(whole) <= width) return whole;
  const int room = width - displayWidth(rest) - 2 - 2;  // two spaces, and ".."
  if (room >= 4) return cutToWidth(name, room) + "..  " + rest;
  // Not even that: the name takes half the width at most, and what does
  // not fit of the rest (a long path, say) goes. (A few columns: just cut.)
  if (width < 8) return cutToWidth(whole, width);
  const std::string shortName = displayWidth(name) <= width / 2 ? name : cutToWidth(name, width / 2 - 2) + "..";
  return cutToWidth(shortName + "  " + rest, width);
}

namespace {

// Punctuation that closes what stands before it in Chinese text.
bool closesChinese(const std::string& piece) {
  static const char* const kClosing[] = {"，", "。", "、", "；", "：", "）", "」", "』", "？", "！", "》", "”"};
  for (const char* c : kClosing) {
    if (piece == c) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> wrapToWidth(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string paragraph = text.substr(start, end - start);
    if (width <= 0 || displayWidth(paragraph) <= width) {
      lines.push_back(paragraph);
    } else {
      // Pieces: a run of ASCII other than spaces, one space, or one other
      // character; a line is filled with whole pieces.
      std::string line;
      int used = 0;
      std::size_t lastPiece = 0;  // where the line's last piece starts in it
      std::size_t at = 0;
      while (at < paragraph.size()) {
        std::size_t next = at + 1;
        const auto ascii = [&](std::size_t k) { return static_cast<unsigned char>(paragraph[k]) < 0x80; };
        if (paragraph[at] != ' ' && ascii(at)) {
          while (next < paragraph.size() && paragraph[next] != ' ' && ascii(next)) ++next;
        } else if (!ascii(at)) {
          while (next < paragraph.size() && (static_cast<unsigned char>(paragraph[next]) & 0xC0) == 0x80) ++next;
        }
        std::string piece = paragraph.substr(at, next - at);
        at = next;
        int w = displayWidth(piece);
        if (piece == " " && used == 0) continue;  // no line starts with a space
        if (used + w > width && used > 0) {
          // Chinese closing punctuation never starts a line: the character
          // before it goes down with it.
          std::string carried;
          if (closesChinese(piece) && lastPiece > 0) {
            carried = line.substr(lastPiece);
            line.resize(lastPiece);
          }
          while (!line.empty() && line.back() == ' ') line.pop_back();
          lines.push_back(line);
          line = carried;
          used = displayWidth(carried);
          lastPiece = 0;
          if (piece == " ") continue;
        }
        while (w > width) {  // a word longer than a line
          std::string head = cutToWidth(piece, width);
          if (head.empty()) head = piece;  // one character wider than the line
          lines.push_back(head);
          piece.erase(0, head.size());
          w = displayWidth(piece);
        }
        lastPiece = line.size();
        line += piece;
        used += w;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) lines.push_back(line);
    }
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

void TableText::add(std::vector<std::string> row) {
  // Cells hold texts from outside; none may instruct the terminal.
  for (std::string& cell : row) cell = visibleText(cell);
  if (!widthsKept_) {
    if (widths_.size() < row.size()) widths_.resize(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths_[i] = std::max(widths_[i], displayWidth(row[i]));
  }
  rows_.push_back(std::move(row));
}

void TableText::reserve(std::size_t column, int width) {
  if (widthsKept_) return;
  if (widths_.size() <= column) widths_.resize(column + 1, 0);
  widths_[column] = std::max(widths_[column], width);
}

std::string TableText::take() {
  std::string out = text();
  rows_.clear();
  widthsKept_ = true;
  return out;
}

std::string TableText::text() const {
  std::string out;
  for (const std::vector<std::string>& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const bool last = i + 1 == row.size();
      const bool right = i < rightAligned_.size() && rightAligned_[i];
      // A last cell aligned left is never padded: its width is not needed.
      const int width = i < widths_.size() && (right || !last) ? widths_[i] : 0;
      const std::string pad(width > 0 ? static_cast<std::size_t>(std::max(0, width - displayWidth(row[i]))) : 0, ' ');
      if (right) line += pad;
      line += row[i];
      if (!right && !last) line += pad;
      if (!last) line += "  ";
    }
    // A last cell that is empty leaves no trailing spaces.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace zumelo::cli
