// zumelo-cli: the program's download queue and history from a terminal or
// a script. Exit status: 0 success, 1 a failed download, 2 bad usage, 130
// interrupted.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_texts.h"
#include "net/curl_handle.h"

int main(int argc, char* argv[]) {
  using namespace zumelo::cli;
  const CliTexts& t = cliTexts();
  CLI::App app(t.description, "zumelo-cli");
  app.require_subcommand(1);

  std::vector<std::string> addresses;
  std::string folder;
  CLI::App* download = app.add_subcommand("download", t.downloadHelp);
  download->add_option("ADDRESS", addresses, t.addressHelp)->required();
  download->add_option("--to", folder, t.toHelp);

  bool json = false;
  CLI::App* list = app.add_subcommand("list", t.listHelp);
  list->add_flag("--json", json, t.jsonHelp);

  // A word that names no command is said as such (the parser would only
  // ask for a command).
  if (argc > 1 && argv[1][0] != '-' && !download->check_name(argv[1]) && !list->check_name(argv[1])) {
    std::fprintf(stderr, "%s%s\n", t.unknownCommand.c_str(), argv[1]);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  if (*download) {
    zumelo::ensureCurlReady();
    return downloadCommand(addresses, folder);
  }
  return listCommand(json);
}
