#pragma once
// A problem with the history, as a value.
#include <string>

namespace zumelo {

// What went wrong with the history, for the front ends to say in their own
// words with the path and the detail.
struct HistoryProblem {
  enum class Kind {
    none,
    cannotOpen,    // the file or its folder cannot be opened or created
    notDatabase,   // the file is not a history (garbage, another program's)
    otherSchema,   // a table this version cannot read
    newerVersion,  // written by a newer version: not touched
    readOnly,      // cannot be written (read-only file or medium)
    noSpace,       // the disk is full
    damaged,       // reading it failed part-way
    link,          // a link was planted where the file belongs
    lost,          // changes could not be written before the program ended
  };
  Kind kind = Kind::none;
  std::string path;    // native (UTF-8)
  std::string detail;  // the database's own words, English ("" none)
  int code = 0;        // the database's result code behind them (0 none), said in the user's language
  explicit operator bool() const { return kind != Kind::none; }
  bool operator==(const HistoryProblem&) const = default;
};

}  // namespace zumelo
