// zumelo-cli: the program's search, play addresses, download queue and
// history from a terminal or a script. Exit status: 0 success, 1 a failed
// search or download, 2 bad usage, 130 interrupted.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "cli/locale_text.h"
#include "net/address.h"
#include "net/curl_handle.h"
#include "app/settings.h"
#include "app/site.h"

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
  app.require_subcommand(1);

  // The sites the command line offers are the registry's.
  const std::vector<std::string> siteIds = zumelo::builtInSites().ids();
  std::string site = siteIds.front();
  const auto siteOption = [&](CLI::App* command) {
    command->add_option("--site", site, t.siteHelp)->check(CLI::IsMember(siteIds));
  };
  // This run's settings, over the user's kept ones.
  RunOptions run;
  std::string proxy, limitRate;
  int jobs = 0;
  const auto networkOptions = [&](CLI::App* command) {
    command->add_option("--proxy", proxy, t.proxyHelp);
  };

  std::string keyword;
  bool json = false;
  CLI::App* search = app.add_subcommand("search", t.searchHelp);
  siteOption(search);
  search->add_flag("--json", json, t.jsonHelp);
  networkOptions(search);
  search->add_option("KEYWORD", keyword, t.keywordHelp)->required();

  int number = 0;
  CLI::App* url = app.add_subcommand("url", t.urlHelp);
  siteOption(url);
  url->add_option("KEYWORD", keyword, t.keywordHelp)->required();
  url->add_option("N", number, t.numberHelp)->required();
  networkOptions(url);

  std::vector<std::string> words;
  std::string folder;
  CLI::App* download = app.add_subcommand("download", t.downloadHelp);
  siteOption(download);
  download->add_option("--to", folder, t.toHelp);
  int connections = 4;
  download->add_option("--connections", connections, t.connectionsHelp)->check(CLI::Range(1, 16));
  networkOptions(download);
  CLI::Option* limitOption = download->add_option("--limit-rate", limitRate, t.limitRateHelp);
  CLI::Option* jobsOption =
      download->add_option("--jobs", jobs, t.jobsHelp)->check(CLI::Range(zumelo::kMinJobs, zumelo::kMaxJobs));
  bool noWait = false;
  download->add_flag("--no-wait", noWait, t.noWaitHelp);
  download->add_option("ADDRESS", words, t.numbersHelp)->required();

  CLI::App* list = app.add_subcommand("list", t.listHelp);
  list->add_flag("--json", json, t.jsonHelp);

  // The list's downloads by id.
  std::vector<std::string> ids;
  bool deleteFile = false;
  const std::pair<const char*, const std::string*> actionNames[] = {
      {"pause", &t.pauseHelp}, {"resume", &t.resumeHelp}, {"cancel", &t.cancelHelp},
      {"retry", &t.retryHelp}, {"remove", &t.removeHelp}};
  std::vector<CLI::App*> actions;
  for (const auto& [name, help] : actionNames) {
    CLI::App* command = app.add_subcommand(name, *help);
    command->add_option("ID", ids, t.idsHelp)->required();
    actions.push_back(command);
  }
  actions.back()->add_flag("--delete-file", deleteFile, t.deleteFileHelp);

  // A word that names no command is said as such (the parser would only
  // ask for a command).
  bool known = false;
  for (const CLI::App* command : app.get_subcommands({})) known = known || (argc > 1 && command->check_name(argv[1]));
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::fprintf(stderr, "%s%s\n", t.unknownCommand.c_str(), argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (*list) return listCommand(json);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (*actions[i]) {
      zumelo::ensureCurlReady();
      return listActionCommand(static_cast<zumelo::ListAction>(i), ids, deleteFile);
    }
  }
  if (!proxy.empty()) run.proxy = proxy;
  if (*limitOption) {
    run.limitRate = zumelo::parseRate(limitRate);
    if (!run.limitRate) {
      std::fprintf(stderr, "%s%s\n", t.badRate.c_str(), limitRate.c_str());
      return 2;
    }
  }
  if (*jobsOption) run.jobs = jobs;
  zumelo::ensureCurlReady();
  if (*search) return searchCommand(site, keyword, json, run);
  if (*url) return urlCommand(site, keyword, number, run);
  if (zumelo::isWebAddress(zumelo::escapeSpaces(words.front()))) {
    return downloadCommand(words, folder, connections, run, noWait);
  }
  {
    // A keyword and the numbers of its hits.
    std::vector<int> numbers;
    for (std::size_t i = 1; i < words.size(); ++i) {
      char* end = nullptr;
      const long n = std::strtol(words[i].c_str(), &end, 10);
      // A number that names no hit (0, say) is said as such once the hits are known.
      if (words[i].empty() || *end != '\0' || n < -1000000 || n > 1000000) {
        std::fprintf(stderr, "%s%s\n", t.notAnAddress.c_str(), words[i].c_str());
        return 2;
      }
      numbers.push_back(static_cast<int>(n));
    }
    if (numbers.empty()) {
      std::fprintf(stderr, "%s%s\n", t.notAnAddress.c_str(), words.front().c_str());
      return 2;
    }
    return downloadHitsCommand(site, words.front(), numbers, folder, connections, run, noWait);
  }
}
