// zumelo-cli: the program's search, play addresses, download queue and
// history from a terminal or a script. Exit statuses: see ExitStatus.
#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/locale_text.h"
#include "cli/table_text.h"
#include "core/settings/settings.h"
#include "sites/site.h"

namespace {

using zumelo::cli::CliTexts;

// `pattern` with its "{}" filled in order by `values`.
std::string filled(std::string pattern, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    const std::size_t at = pattern.find("{}");
    if (at == std::string::npos) break;
    pattern.replace(at, 2, v);
  }
  return pattern;
}

// A whole number from `low` to `high`, complained about in the user's
// language (the parser's own checks speak English).
CLI::Validator wholeNumber(long low, long high) {
  return CLI::Validator(
      [low, high](std::string& value) -> std::string {
        const CliTexts& t = zumelo::cli::cliTexts();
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
        return filled(zumelo::cli::cliTexts().notOneOf, {names}) + value;
      },
      "");
}

// The columns the help is wrapped to: the terminal's, else $COLUMNS, else 80.
int helpColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int n = columns ? std::atoi(columns) : 0;
  return n > 0 ? n : 80;
}

// The help's options lined up by how wide their names show (the parser
// counts bytes, which puts a Chinese label out of line), each description
// wrapped to the terminal's width beside them.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    const std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
    const int width = static_cast<int>(get_column_width());
    const int shown = zumelo::cli::displayWidth(name);
    std::string out = name;
    const std::string indent(static_cast<std::size_t>(width), ' ');
    out += shown >= width ? "\n" + indent : std::string(static_cast<std::size_t>(width - shown), ' ');
    // (One column left free, as some terminals wrap at the last one.)
    const auto lines = zumelo::cli::wrapToWidth(make_option_desc(opt), std::max(20, helpColumns() - width - 1));
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" + indent : "") + lines[i];
    return out + "\n";
  }
  std::string make_description(const CLI::App* app) const override {
    std::string out;
    for (const std::string& line : zumelo::cli::wrapToWidth(app->get_description(), helpColumns() - 1)) {
      out += line + "\n";
    }
    return out;
  }
};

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

// An option nobody has, with the nearest one that is there.
std::string unknownOptionText(const CLI::App& app, const std::string& word) {
  const CliTexts& t = zumelo::cli::cliTexts();
  const std::string near = nearestOption(app, word.substr(0, word.find('=')));
  return t.unknownOption + word + (near.empty() ? "" : t.nearestBefore + near + t.nearestAfter);
}

// The parser's complaint in the user's language: its own texts are English.
std::string complaintOf(const CLI::ParseError& e, const CLI::App& app) {
  const CliTexts& t = zumelo::cli::cliTexts();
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

}  // namespace

int main(int argc, char* argv[]) {
  using namespace zumelo::cli;
  // Arguments in the terminal's encoding become UTF-8, and what is printed
  // goes out in it.
  useLocaleEncoding();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(argumentText(argv[i]));
  std::vector<char*> converted;
  for (std::string& a : arguments) converted.push_back(a.data());
  converted.push_back(nullptr);
  argv = converted.data();
  const CliTexts& t = cliTexts();
  CLI::App app(t.description, "zumelo-cli");
  // The help in the user's language: the parser's labels, the help and
  // version options and the groups (set before the commands, which take
  // them from here).
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->label("Usage", t.usageLabel);
  formatter->label("Positionals", t.argumentsLabel);
  formatter->label("OPTIONS", t.optionsLabel);
  formatter->label("SUBCOMMAND", t.commandLabel);
  formatter->label("REQUIRED", t.requiredLabel);
  formatter->column_width(26);
  app.formatter(formatter);
  app.option_defaults()->group(t.optionsGroup);
  app.set_help_flag("-h,--help", t.helpHelp);
  app.set_version_flag("-V,--version", std::string("zumelo-cli ") + ZUMELO_VERSION, t.versionHelp);
  app.require_subcommand(1);
  const auto command = [&](const char* name, const std::string& help, const std::string& examples) {
    CLI::App* c = app.add_subcommand(name, help);
    c->group(t.commandsGroup);
    c->get_help_ptr()->group(t.optionsGroup);
    c->footer(examples);
    return c;
  };

  // The sites the command line offers are the registry's, and all of them
  // at once.
  const zumelo::SiteRegistry registry = zumelo::installedSites();
  std::vector<std::string> siteIds = registry.ids();
  std::string siteHelp = t.siteHelp;
  // (The sites' names are Chinese: the English help names the ids alone.)
  for (const auto& s : registry.all()) {
    const std::string mark = siteHelp == t.siteHelp ? t.siteDefault : "";
    siteHelp += s->id() + (englishMessages() ? (mark.empty() ? "" : " (" + mark + ")") : "（" + s->name() + mark + "）") +
                t.siteJoin;
  }
  siteHelp += t.siteOr + t.siteAll;
  siteIds.push_back(zumelo::kAllSites);
  std::string site = siteIds.front();
  const auto siteOption = [&](CLI::App* c) {
    c->add_option("--site", site, siteHelp)->check(oneOf(siteIds))->type_name("SITE");
  };
  bool quiet = false;
  const auto quietOption = [&](CLI::App* c) { c->add_flag("-q,--quiet", quiet, t.quietHelp); };
  // This run's settings, over the user's kept ones.
  RunOptions run;
  std::string proxy, limitRate;
  int jobs = 0;
  const auto networkOptions = [&](CLI::App* c) {
    c->add_option("--proxy", proxy, t.proxyHelp)->type_name("URL");
  };

  std::string keyword;
  bool json = false;
  CLI::App* search = command("search", t.searchHelp, t.searchExamples);
  siteOption(search);
  search->add_flag("--json", json, t.jsonHelp);
  networkOptions(search);
  search->add_option("KEYWORD", keyword, t.keywordHelp)->required()->type_name("");

  int number = 0;
  CLI::App* url = command("url", t.urlHelp, t.urlExamples);
  siteOption(url);
  url->add_option("KEYWORD", keyword, t.keywordHelp)->required()->type_name("");
  url->add_option("N", number, t.numberHelp)->required()->check(wholeNumber(-1000000, 1000000))->type_name("");
  networkOptions(url);

  std::vector<std::string> words;
  std::string folder;
  CLI::App* download = command("download", t.downloadHelp, t.downloadExamples);
  siteOption(download);
  download->add_option("--to", folder, t.toHelp)->type_name("FOLDER");
  int connections = 4;
  download->add_option("--connections", connections, t.connectionsHelp)->check(wholeNumber(1, 16))->type_name("N");
  networkOptions(download);
  CLI::Option* limitOption = download->add_option("--limit-rate", limitRate, t.limitRateHelp)->type_name("RATE");
  CLI::Option* jobsOption = download->add_option("--jobs", jobs, t.jobsHelp)
                                ->check(wholeNumber(zumelo::kMinJobs, zumelo::kMaxJobs))
                                ->type_name("N");
  bool noWait = false;
  download->add_flag("--no-wait", noWait, t.noWaitHelp);
  bool audio = false;
  download->add_flag("--audio", audio, t.audioHelp);
  quietOption(download);
  download->add_option("ADDRESS", words, t.numbersHelp)->required()->type_name("");

  CLI::App* list = command("list", t.listHelp, t.listExamples);
  list->add_flag("--json", json, t.jsonHelp);

  CLI::App* sites = command("sites", t.sitesHelp, t.sitesExamples);
  bool idsOnly = false;
  sites->add_flag("--ids", idsOnly, t.sitesIdsHelp);
  CLI::App* check = sites->add_subcommand("check", t.checkHelp);
  check->get_help_ptr()->group(t.optionsGroup);
  std::string definitionFile, savedPage;
  check->add_option("FILE", definitionFile, t.definitionFileHelp)->required()->type_name("");
  check->add_option("--page", savedPage, t.savedPageHelp)->type_name("SAVED_PAGE");
  check->add_option("KEYWORD", keyword, t.checkKeywordHelp)->type_name("");

  // The list's downloads by id.
  std::vector<std::string> ids;
  bool deleteFile = false;
  const std::pair<const char*, const std::string*> actionNames[] = {
      {"pause", &t.pauseHelp}, {"resume", &t.resumeHelp}, {"cancel", &t.cancelHelp},
      {"retry", &t.retryHelp}, {"remove", &t.removeHelp}};
  std::vector<CLI::App*> actions;
  for (const auto& [name, help] : actionNames) {
    CLI::App* c = command(name, *help, t.actionExamples[actions.size()]);
    CLI::Option* idOption = c->add_option("ID", ids, t.idsHelp)->type_name("");
    // resume --all names every download that can go on instead.
    if (std::string(name) != "resume") idOption->required();
    actions.push_back(c);
  }
  bool resumeAll = false;
  actions[static_cast<int>(zumelo::ListAction::resume)]->add_flag("--all", resumeAll, t.resumeAllHelp);
  // Resuming and restarting follow the downloads, with their progress.
  quietOption(actions[static_cast<int>(zumelo::ListAction::resume)]);
  quietOption(actions[static_cast<int>(zumelo::ListAction::restart)]);
  actions.back()->add_flag("--delete-file", deleteFile, t.deleteFileHelp);

  // help [COMMAND]: the help of every command, or of one.
  CLI::App* help = command("help", t.helpCommandHelp, "");
  std::string topic;
  help->add_option("COMMAND", topic, t.helpTopicHelp)->type_name("");

  // A word that names no command is said as such (the parser would only
  // ask for a command), and so is an option before any command that the
  // program has not.
  const auto commandNamed = [&](const std::string& name) -> CLI::App* {
    for (CLI::App* c : app.get_subcommands({})) {
      if (c->check_name(name)) return c;
    }
    return nullptr;
  };
  if (argc > 1 && argv[1][0] != '-' && !commandNamed(argv[1])) {
    say(t.unknownCommand + std::string(argv[1]));
    return kBadUsage;
  }
  if (argc > 1 && argv[1][0] == '-' && !app.get_option_no_throw(argv[1]) && std::string(argv[1]) != "--") {
    say(unknownOptionText(app, argv[1]));
    say(t.seeHelp);
    return kBadUsage;
  }
  // Nothing asked: how to ask.
  if (argc == 1) {
    std::cout << app.help() << std::flush;
    return kDone;
  }
  if (std::string(argv[1]) == "help" && argc <= 3) {
    if (argc == 2) {
      std::cout << app.help() << std::flush;
      return kDone;
    }
    const CLI::App* asked = commandNamed(argv[2]);
    if (!asked || asked == help) {
      say(t.unknownCommand + std::string(argv[2]));
      return kBadUsage;
    }
    std::cout << asked->help("zumelo-cli") << std::flush;
    return kDone;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // the help or the version, asked for
  } catch (const CLI::ParseError& e) {
    say(complaintOf(e, app));
    say(t.seeHelp);
    return kBadUsage;
  }
  setQuiet(quiet);
  if (*list) return listCommand(json);
  if (*check) {
    zumelo::prepareCore();
    return checkSiteCommand(definitionFile, savedPage, keyword);
  }
  if (*sites) return sitesCommand(idsOnly);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (*actions[i]) {
      zumelo::prepareCore();
      if (ids.empty() && !resumeAll) {
        say(t.missing + "ID");
        say(t.seeHelp);
        return kBadUsage;
      }
      return listActionCommand(static_cast<zumelo::ListAction>(i), ids, deleteFile, resumeAll);
    }
  }
  if (!proxy.empty()) {
    if (!zumelo::validProxy(proxy)) {
      say(t.badProxy + proxy);
      return kBadUsage;
    }
    run.proxy = proxy;
  }
  if (*limitOption) {
    run.limitRate = zumelo::parseRate(limitRate);
    if (!run.limitRate) {
      say(t.badRate + limitRate);
      return kBadUsage;
    }
  }
  if (*jobsOption) run.jobs = jobs;
  // A definition that was refused is said before the command's own words.
  sayDefinitionProblems(registry);
  zumelo::prepareCore();
  if (*search) return searchCommand(site, keyword, json, run);
  if (*url) return urlCommand(site, keyword, number, run);
  // An address, well formed or not: a malformed one is said as such.
  if (zumelo::startsAsWebAddress(words.front())) {
    return downloadCommand(words, folder, connections, run, noWait, audio);
  }
  {
    // A keyword and the numbers of its hits.
    std::vector<int> numbers;
    for (std::size_t i = 1; i < words.size(); ++i) {
      char* end = nullptr;
      const long n = std::strtol(words[i].c_str(), &end, 10);
      // A number that names no hit (0, say) is said as such once the hits are known.
      if (words[i].empty() || *end != '\0' || n < -1000000 || n > 1000000) {
        say(t.notAnAddress + words[i]);
        return kBadUsage;
      }
      numbers.push_back(static_cast<int>(n));
    }
    if (numbers.empty()) {
      say(t.noNumbers + words.front());
      return kBadUsage;
    }
    return downloadHitsCommand(site, words.front(), numbers, folder, connections, run, noWait, audio);
  }
}
