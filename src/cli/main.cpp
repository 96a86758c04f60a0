// zumelo-cli: the program's search, play addresses, download queue and
// history from a terminal or a script. Exit statuses: see ExitStatus.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/locale_text.h"
#include "cli/parser_words.h"
#include "core/settings/settings.h"
#include "sites/site.h"

namespace {

using namespace zumelo::cli;

// What the command line asks for: the value of each option and argument.
struct Asked {
  std::string site, keyword, folder, proxy, limitRate, definitionFile, savedPage, topic, quality, cookies,
      audioFormat;
  std::vector<std::string> words, ids;
  int number = 0, connections = 4, jobs = 0;
  bool quiet = false, json = false, noWait = false, audio = false, idsOnly = false, deleteFile = false,
       resumeAll = false;
};

// The commands as the parser knows them, to tell which was chosen.
struct Commands {
  CLI::App* search = nullptr;
  CLI::App* url = nullptr;
  CLI::App* download = nullptr;
  CLI::App* list = nullptr;
  CLI::App* sites = nullptr;
  CLI::App* check = nullptr;
  CLI::App* help = nullptr;
  std::vector<CLI::App*> actions;  // in ListAction's order
  CLI::Option* limitOption = nullptr;
  CLI::Option* jobsOption = nullptr;
};

// The help in the user's language: the parser's labels, the help and
// version options and the groups (set before the commands, which take
// them from here).
void setUpHelp(CLI::App& app) {
  const CliTexts& t = cliTexts();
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
}

// Every command with its options, bound to `a`. The sites offered are the
// registry's, and all of them at once.
Commands defineCommands(CLI::App& app, Asked& a, const zumelo::SiteRegistry& registry) {
  const CliTexts& t = cliTexts();
  const auto command = [&](const char* name, const std::string& help, const std::string& examples) {
    CLI::App* c = app.add_subcommand(name, help);
    c->group(t.commandsGroup);
    c->get_help_ptr()->group(t.optionsGroup);
    c->footer(examples);
    return c;
  };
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
  a.site = siteIds.front();
  const auto siteOption = [&a, siteIds, siteHelp](CLI::App* c) {
    c->add_option("--site", a.site, siteHelp)->check(oneOf(siteIds))->type_name("SITE");
  };
  const auto quietOption = [&](CLI::App* c) { c->add_flag("-q,--quiet", a.quiet, t.quietHelp); };
  const auto networkOptions = [&](CLI::App* c) {
    c->add_option("--proxy", a.proxy, t.proxyHelp)->type_name("URL");
    c->add_option("--cookies", a.cookies, t.cookiesHelp)->type_name("FILE");
  };
  Commands c;

  c.search = command("search", t.searchHelp, t.searchExamples);
  siteOption(c.search);
  c.search->add_flag("--json", a.json, t.jsonHelp);
  networkOptions(c.search);
  c.search->add_option("KEYWORD", a.keyword, t.keywordHelp)->required()->type_name("");

  c.url = command("url", t.urlHelp, t.urlExamples);
  siteOption(c.url);
  c.url->add_option("KEYWORD", a.keyword, t.keywordHelp)->required()->type_name("");
  c.url->add_option("N", a.number, t.numberHelp)->required()->check(wholeNumber(-1000000, 1000000))->type_name("");
  networkOptions(c.url);

  CLI::App* download = c.download = command("download", t.downloadHelp, t.downloadExamples);
  siteOption(download);
  download->add_option("--to", a.folder, t.toHelp)->type_name("FOLDER");
  download->add_option("--connections", a.connections, t.connectionsHelp)->check(wholeNumber(1, 16))->type_name("N");
  networkOptions(download);
  c.limitOption = download->add_option("--limit-rate", a.limitRate, t.limitRateHelp)->type_name("RATE");
  c.jobsOption = download->add_option("--jobs", a.jobs, t.jobsHelp)
                     ->check(wholeNumber(zumelo::kMinJobs, zumelo::kMaxJobs))
                     ->type_name("N");
  download->add_flag("--no-wait", a.noWait, t.noWaitHelp);
  download->add_flag("--audio", a.audio, t.audioHelp);
  download->add_option("--audio-format", a.audioFormat, t.audioFormatHelp)
      ->check(oneOf({"copy", "m4a", "mp3"}))
      ->type_name("copy|m4a|mp3");
  download->add_option("--quality", a.quality, t.qualityHelp)
      ->check(oneOf({"best", "worst"}) | wholeNumber(1, 99999))
      ->type_name("best|worst|HEIGHT");
  quietOption(download);
  download->add_option("ADDRESS", a.words, t.numbersHelp)->required()->type_name("");

  c.list = command("list", t.listHelp, t.listExamples);
  c.list->add_flag("--json", a.json, t.jsonHelp);

  c.sites = command("sites", t.sitesHelp, t.sitesExamples);
  c.sites->add_flag("--ids", a.idsOnly, t.sitesIdsHelp);
  c.check = c.sites->add_subcommand("check", t.checkHelp);
  c.check->get_help_ptr()->group(t.optionsGroup);
  c.check->add_option("FILE", a.definitionFile, t.definitionFileHelp)->required()->type_name("");
  c.check->add_option("--page", a.savedPage, t.savedPageHelp)->type_name("SAVED_PAGE");
  c.check->add_option("KEYWORD", a.keyword, t.checkKeywordHelp)->type_name("");

  // The list's downloads by id.
  const std::pair<const char*, const std::string*> actionNames[] = {
      {"pause", &t.pauseHelp}, {"resume", &t.resumeHelp}, {"cancel", &t.cancelHelp},
      {"retry", &t.retryHelp}, {"remove", &t.removeHelp}};
  for (const auto& [name, help] : actionNames) {
    CLI::App* action = command(name, *help, t.actionExamples[c.actions.size()]);
    CLI::Option* idOption = action->add_option("ID", a.ids, t.idsHelp)->type_name("");
    // resume --all names every download that can go on instead.
    if (std::string(name) != "resume") idOption->required();
    c.actions.push_back(action);
  }
  c.actions[static_cast<int>(zumelo::ListAction::resume)]->add_flag("--all", a.resumeAll, t.resumeAllHelp);
  // Resuming and restarting follow the downloads, with their progress.
  quietOption(c.actions[static_cast<int>(zumelo::ListAction::resume)]);
  quietOption(c.actions[static_cast<int>(zumelo::ListAction::restart)]);
  c.actions.back()->add_flag("--delete-file", a.deleteFile, t.deleteFileHelp);

  // help [COMMAND]: the help of every command, or of one.
  c.help = command("help", t.helpCommandHelp, "");
  c.help->add_option("COMMAND", a.topic, t.helpTopicHelp)->type_name("");
  return c;
}

// What is answered before the parser runs: nothing asked (how to ask), the
// help of every command or of one, and a word that names no command or an
// option before any command that the program has not (the parser would
// only ask for a command). None where the parser is to read the line.
std::optional<int> answerBeforeParsing(const CLI::App& app, const Commands& c, int argc, char* argv[]) {
  const CliTexts& t = cliTexts();
  const auto commandNamed = [&](const std::string& name) -> const CLI::App* {
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(name)) return command;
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
  if (argc == 1 || (std::string(argv[1]) == "help" && argc == 2)) {
    std::cout << app.help() << std::flush;
    return kDone;
  }
  if (std::string(argv[1]) == "help" && argc == 3) {
    const CLI::App* asked = commandNamed(argv[2]);
    if (!asked || asked == c.help) {
      say(t.unknownCommand + std::string(argv[2]));
      return kBadUsage;
    }
    std::cout << asked->help("zumelo-cli") << std::flush;
    return kDone;
  }
  return std::nullopt;
}

// `download` of a keyword and the numbers of its hits.
int downloadHits(const Asked& a, const RunOptions& run) {
  const CliTexts& t = cliTexts();
  std::vector<int> numbers;
  for (std::size_t i = 1; i < a.words.size(); ++i) {
    char* end = nullptr;
    const long n = std::strtol(a.words[i].c_str(), &end, 10);
    // A number that names no hit (0, say) is said as such once the hits are known.
    if (a.words[i].empty() || *end != '\0' || n < -1000000 || n > 1000000) {
      say(t.notAnAddress + a.words[i]);
      return kBadUsage;
    }
    numbers.push_back(static_cast<int>(n));
  }
  if (numbers.empty()) {
    say(t.noNumbers + a.words.front());
    return kBadUsage;
  }
  return downloadHitsCommand(a.site, a.words.front(), numbers, a.folder, a.connections, run, a.noWait, a.audio);
}

// Runs the command the parser chose.
int runChosen(const Commands& c, const Asked& a, const zumelo::SiteRegistry& registry) {
  const CliTexts& t = cliTexts();
  setQuiet(a.quiet);
  if (*c.list) return listCommand(a.json);
  if (*c.check) {
    zumelo::prepareCore();
    return checkSiteCommand(a.definitionFile, a.savedPage, a.keyword);
  }
  if (*c.sites) return sitesCommand(a.idsOnly);
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    if (*c.actions[i]) {
      zumelo::prepareCore();
      if (a.ids.empty() && !a.resumeAll) {
        say(t.missing + "ID");
        say(t.seeHelp);
        return kBadUsage;
      }
      return listActionCommand(static_cast<zumelo::ListAction>(i), a.ids, a.deleteFile, a.resumeAll);
    }
  }
  // This run's settings, over the user's kept ones.
  RunOptions run;
  if (!a.proxy.empty()) {
    if (!zumelo::validProxy(a.proxy)) {
      say(t.badProxy + a.proxy);
      return kBadUsage;
    }
    run.proxy = a.proxy;
  }
  if (!a.cookies.empty()) {
    // A whole path: the download keeps it, and may run in another process.
    std::error_code ec;
    const std::string file = std::filesystem::absolute(a.cookies, ec).lexically_normal().string();
    if (ec || !zumelo::readableCookieFile(file)) {
      say(t.badCookies + a.cookies);
      return kBadUsage;
    }
    run.cookies = file;
  }
  if (*c.limitOption) {
    run.limitRate = zumelo::parseRate(a.limitRate);
    if (!run.limitRate) {
      say(t.badRate + a.limitRate);
      return kBadUsage;
    }
  }
  if (*c.jobsOption) run.jobs = a.jobs;
  run.quality = a.quality;
  run.audioFormat = a.audioFormat;
  // A definition that was refused is said before the command's own words.
  sayDefinitionProblems(registry);
  zumelo::prepareCore();
  if (*c.search) return searchCommand(a.site, a.keyword, a.json, run);
  if (*c.url) return urlCommand(a.site, a.keyword, a.number, run);
  // An address, well formed or not: a malformed one is said as such.
  if (zumelo::startsAsWebAddress(a.words.front())) {
    return downloadCommand(a.words, a.folder, a.connections, run, a.noWait, a.audio);
  }
  return downloadHits(a, run);
}

}  // namespace

int main(int argc, char* argv[]) {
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
  setUpHelp(app);
  const zumelo::SiteRegistry registry = zumelo::installedSites();
  Asked asked;
  const Commands commands = defineCommands(app, asked, registry);
  if (const std::optional<int> answered = answerBeforeParsing(app, commands, argc, argv)) return *answered;
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // the help or the version, asked for
  } catch (const CLI::ParseError& e) {
    say(complaintOf(e, app));
    say(t.seeHelp);
    return kBadUsage;
  }
  return runChosen(commands, asked, registry);
}
