#pragma once
// What the list's owner serves to the program's other processes, as the
// session it runs offers it: each method of the protocol (docs/protocol.md)
// is a call of one of these, and the protocol adds none of its own. The
// session implements it; the protocol's service (session_service.h) calls it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/downloads/download_request.h"
#include "core/downloads/phase_rules.h"
#include "core/history/download_record.h"
#include "core/history/history_problem.h"
#include "core/settings/settings.h"
#include "platform/job_id.h"
#include "sites/result_row.h"
#include "sites/site.h"

namespace zumelo {

class ServedSession {
 public:
  virtual ~ServedSession() = default;

  // Sites, searches and resolutions.
  virtual const SiteRegistry& sites() const = 0;
  virtual JobId search(const std::string& siteId, const std::string& keyword, bool replaceOlder) = 0;
  virtual void stopSearch(JobId search) = 0;
  virtual JobId resolveForDownload(std::vector<ResultRow> hits) = 0;
  virtual JobId resolveAddresses(const std::vector<std::string>& addresses) = 0;

  // The list.
  virtual AddOutcome add(DownloadRequest request, TakenName rule, Earlier earlier) = 0;
  virtual void act(ListAction action, std::int64_t id, bool withFile) = 0;
  virtual std::vector<DownloadRecord> downloads() const = 0;
  virtual std::optional<DownloadRecord> download(std::int64_t id) const = 0;
  virtual std::string tempPath(std::int64_t id) const = 0;
  virtual bool keepsHistory() const = 0;
  virtual bool downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                              HistoryProblem* problem) const = 0;
  virtual std::int64_t lastDownloadId() const = 0;

  // Its history.
  virtual std::int64_t historyEnd() const = 0;
  virtual std::int64_t historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const = 0;
  virtual std::vector<DownloadRecord> historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                  std::int64_t offset, std::int64_t limit) const = 0;
  virtual std::optional<DownloadRecord> latestDownloadOf(const std::string& page, const std::string& address,
                                                         const std::string& folder, bool audio) const = 0;
  virtual std::vector<std::pair<std::string, std::string>> savedFilesOf(const std::vector<std::string>& keys) const = 0;

  // The settings, and the window.
  virtual Settings settings() const = 0;
  virtual void applySettings(const Settings& settings) = 0;
  virtual bool raiseWindow() = 0;
};

}  // namespace zumelo
