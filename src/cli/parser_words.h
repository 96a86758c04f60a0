#pragma once
// The parser's side of the command line in the user's language: its
// checks of values, its help laid out by the columns a terminal shows, and
// its complaints (the parser's own words are English).
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace zumelo::cli {

// A whole number from `low` to `high`, complained about in the user's words.
CLI::Validator wholeNumber(long low, long high);
// One of `allowed`.
CLI::Validator oneOf(const std::vector<std::string>& allowed);

// The help's options lined up by how wide their names show (the parser
// counts bytes, which puts a Chinese label out of line), each description
// wrapped to the terminal's width beside them.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_description(const CLI::App* app) const override;
};

// An option nobody has, with the nearest one that is there.
std::string unknownOptionText(const CLI::App& app, const std::string& word);
// The parser's complaint in the user's language.
std::string complaintOf(const CLI::ParseError& e, const CLI::App& app);

}  // namespace zumelo::cli
