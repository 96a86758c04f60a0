#include "cli/parser_words.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cli/cli_texts.h"
#include "cli/table_text.h"

namespace zumelo::cli {

namespace {

// `pattern` with its "{}" filled in order by `values`.
std::string filled(std::string pattern, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    const std::size_t at = pattern.find("{}");
    if (at == std::string::npos) break;
    pattern.replace(at, 2, v);
  }
  return pattern;
}

// The columns the help is wrapped to: the terminal's, else $COLUMNS, else 80.
int helpColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int n = columns ? std::atoi(columns) : 0;
  return n > 0 ? n : 80;
}

// The part of `text` after `marker`, or all of it.
std::string after(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

// How many letters must be added, taken away or changed to make `a` of `b`.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The option of `app` (and of the command chosen in it) nearest to `word`,
// as written on a command line; "" where none is near (at most two letters
// off, and less than half the word).
std::string nearestOption(const CLI::App& app, const std::string& word) {
  std::vector<const CLI::App*> apps = {&app};
  for (const CLI::App* c : app.get_subcommands()) apps.push_back(c);
  std::string best;
  std::size_t bestDistance = std::min<std::size_t>(3, (word.size() + 1) / 2);
  for (const CLI::App* a : apps) {
    for (const CLI::Option* o : a->get_options()) {
      std::vector<std::string> names;
      for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
      for (const std::string& n : o->get_snames()) names.push_back("-" + n);
      for (const std::string& n : names) {
        const std::size_t d = editDistance(word, n);
        if (d < bestDistance) bestDistance = d, best = n;
      }
    }
  }
  return best;
}

}  // namespace

CLI::Validator wholeNumber(long low, long high) {
  return CLI::Validator(
      [low, high](std::string& value) -> std::string {
        const CliTexts& t = cliTexts();
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE) return t.notNumber + value;
        if (n < low || n > high) return filled(t.notInRange, {std::to_string(low), std::to_string(high)}) + value;
        return "";
      },
      "");
}

CLI::Validator oneOf(const std::vector<std::string>& allowed) {
  return CLI::Validator(
      [allowed](std::string& value) -> std::string {
        if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return "";
        std::string names;
        for (const std::string& a : allowed) names += (names.empty() ? "" : ", ") + a;
        return filled(cliTexts().notOneOf, {names}) + value;
      },
      "");
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
  const int width = static_cast<int>(get_column_width());
  const int shown = displayWidth(name);
  std::string out = name;
  const std::string indent(static_cast<std::size_t>(width), ' ');
  out += shown >= width ? "\n" + indent : std::string(static_cast<std::size_t>(width - shown), ' ');
  // (One column left free, as some terminals wrap at the last one.)
  const auto lines = wrapToWidth(make_option_desc(opt), std::max(20, helpColumns() - width - 1));
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" + indent : "") + lines[i];
  return out + "\n";
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  std::string out;
  for (const std::string& line : wrapToWidth(app->get_description(), helpColumns() - 1)) {
    out += line + "\n";
  }
  return out;
}

// An option nobody has, with the nearest one that is there.
std::string unknownOptionText(const CLI::App& app, const std::string& word) {
  const CliTexts& t = cliTexts();
  const std::string near = nearestOption(app, word.substr(0, word.find('=')));
  return t.unknownOption + word + (near.empty() ? "" : t.nearestBefore + near + t.nearestAfter);
}

// The parser's complaint in the user's language: its own texts are English.
std::string complaintOf(const CLI::ParseError& e, const CLI::App& app) {
  const CliTexts& t = cliTexts();
  const std::string what = e.what();
  if (dynamic_cast<const CLI::RequiredError*>(&e)) return t.missing + what.substr(0, what.find(" is required"));
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    const std::string extra = after(what, ": ");
    if (!extra.empty() && extra[0] == '-' && extra.find(' ') == std::string::npos) return unknownOptionText(app, extra);
    return t.notExpected + extra;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) return t.needsValue + what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ConversionError*>(&e)) return t.notNumber + after(what, "convert: ");
  // The checks above give their complaints in the user's words already.
  if (dynamic_cast<const CLI::ValidationError*>(&e)) return what;
  return t.badUsage + what;
}

}  // namespace zumelo::cli
