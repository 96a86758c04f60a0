// The commands that drive the download list by id: pause, resume, cancel,
// retry, remove. Through the list's owner when another program holds it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/window/download_view.h"
#include "core/session/session.h"
#include "core/words/wording.h"
#include "cli/cli_commands.h"
#include "cli/cli_texts.h"

namespace zumelo::cli {
namespace {

std::string stateWord(const DownloadRecord& r) { return phaseWord(r, languageOfEnvironment()); }

}  // namespace

int listActionCommand(ListAction action, const std::vector<std::string>& idTexts, bool deleteFile, bool all) {
  const CliTexts& t = cliTexts();
  // Every id is read first: one that is not a number names no download.
  std::vector<std::int64_t> ids;
  for (const std::string& text : idTexts) {
    char* end = nullptr;
    const long long id = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || id <= 0) {
      say(t.noSuchDownload + text);
      return kBadUsage;
    }
    ids.push_back(id);
  }
  blockWaitedSignals();
  ChannelWarning channelWarning;
  Session session(cliSessionOptions({}), {&channelWarning});
  std::map<std::int64_t, DownloadRecord> records;
  if (all) {
    // Every download of the list that can go on, besides those named.
    for (DownloadRecord& r : session.downloads()) {
      if (actionSuits(action, r) && std::find(ids.begin(), ids.end(), r.id) == ids.end()) ids.push_back(r.id);
    }
  }
  // An id the list (or its history) does not have is bad usage: nothing is done.
  for (const std::int64_t id : ids) {
    std::optional<DownloadRecord> r = session.download(id);
    if (!r) {
      say(t.noSuchDownload + std::to_string(id));
      return kBadUsage;
    }
    records.emplace(id, std::move(*r));
  }
  // Those the action suits are acted on; each of the others is said.
  int status = 0;
  std::vector<std::int64_t> acted;
  for (const std::int64_t id : ids) {
    const DownloadRecord& r = records.at(id);
    if (!actionSuits(action, r)) {
      say(t.cannotAct + t.actionWords[static_cast<int>(action)] + " " + std::to_string(id) + ": " + stateWord(r));
      status = kFailed;
      continue;
    }
    acted.push_back(id);
  }
  const auto act = [&] {
    for (const std::int64_t id : acted) session.act(action, id, deleteFile);
  };
  // Without another program to run them, what goes on runs here, as a
  // download command would run it.
  if (session.ownsList() && (action == ListAction::resume || action == ListAction::restart) && !acted.empty()) {
    const int followed = followInList(session, acted, act);
    return followed != 0 ? followed : status;
  }
  act();
  session.end();
  return status;
}

}  // namespace zumelo::cli
