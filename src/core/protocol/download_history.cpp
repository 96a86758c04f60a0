/*
 * Answers reads of downloads from one of two places. Where the ownership gives another process's
 * owner, each query becomes a JSON call to it and its answer is parsed. Otherwise the history
 * database is opened read-only, on first use, and kept in store_ under mutex_, and the list's own
 * snapshot is laid over what it returns. withHistory is the only way to the store. after() does
 * the merging, and each() walks the whole history through after(), 500 ids at a time.
 */
#include "core/protocol/download_history.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/protocol/protocol.h"
#include "net/address.h"
#include "platform/files.h"

namespace zumelo {
namespace {

// None when the call failed, the answer is not an object, it has no "download", or recordOf cannot
// read that record; the reason left in `wrong` is dropped.
std::optional<DownloadRecord> recordIn(const std::optional<protocol::Json>& answer) {
  if (!answer || !answer->is_object() || !answer->contains("download")) return std::nullopt;
  std::string wrong;
  return protocol::recordOf((*answer)["download"], wrong);
}

// The records of an owner's answer, those it could read.
void recordsIn(const protocol::Json& answer, std::vector<DownloadRecord>& rows) {
  // A missing "downloads" reads as an empty array; a record that cannot be read is skipped, and
  // the rest of the answer is kept.
  for (const protocol::Json& j : answer.value("downloads", protocol::Json::array())) {
    std::string wrong;
    if (auto r = protocol::recordOf(j, wrong)) rows.push_back(std::move(*r));
  }
}

// A page of the history as the owner answers it (none: nothing).
std::optional<protocol::Json> historyAnswer(const RemoteList& owner, std::int64_t upTo,
                                            const std::vector<std::int64_t>& without, std::int64_t offset,
                                            std::int64_t limit) {
  protocol::Json params = {{"offset", offset}, {"limit", limit}, {"without", without}};
  // A negative `upTo` is left out of the call, as end() does with -1.
  if (upTo >= 0) params["upTo"] = upTo;
  auto answer = owner.call("history.page", params);
  if (!answer || !answer->is_object()) return std::nullopt;
  return answer;
}

}  // namespace

DownloadHistory::DownloadHistory(const ListOwnership& lists, std::string databasePath, HistoryProblem noDatabase)
    : lists_(lists), path_(std::move(databasePath)), noDatabase_(std::move(noDatabase)) {}

bool DownloadHistory::withHistory(const std::function<void(DownloadStore&)>& read) const {
  const auto l = lists_.list();
  // Checked before taking the lock, so a list that keeps no history never opens the file.
  if (path_.empty() || (l && !l->keepsHistory())) return false;
  std::lock_guard lock(mutex_);
  // Read-only opening creates nothing: while the file is missing, store_ stays empty and the next
  // call looks again.
  if (!store_ && fileExists(path_)) store_ = std::make_unique<DownloadStore>(path_, true);
  if (!store_) return false;
  read(*store_);
  return true;
}

std::vector<DownloadRecord> DownloadHistory::listed() const {
  const auto l = lists_.list();
  return l ? l->snapshot() : std::vector<DownloadRecord>{};
}

std::optional<DownloadRecord> DownloadHistory::download(std::int64_t id) const {
  // The list is searched first, because its records are newer than the history's.
  for (DownloadRecord& r : listed()) {
    if (r.id == id) return std::move(r);
  }
  if (const auto owner = lists_.remote()) return recordIn(owner->call("download.get", {{"id", id}}));
  std::optional<DownloadRecord> found;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) found = store.read(id);
  });
  return found;
}

std::optional<DownloadRecord> DownloadHistory::latestOf(const std::string& page, const std::string& address,
                                                        const std::string& folder, bool audio) const {
  if (const auto owner = lists_.remote()) {
    return recordIn(
        owner->call("history.latest", {{"page", page}, {"address", address}, {"folder", folder}, {"audio", audio}}));
  }
  std::optional<DownloadRecord> latest;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) latest = store.latestOf(page, address, folder, audio);
  });
  // The list's own are newer than what the history has written of them.
  for (DownloadRecord& r : listed()) {
    // With no page, the address alone matches, and only records that have no page either; with a
    // page, the page alone matches, e.g. page "p" matches any address saved from "p".
    const bool same = page.empty() ? r.address == address && r.page.empty() : r.page == page;
    if (same && r.folder == folder && r.audio == audio && r.phase != JobPhase::cancelled &&
        (!latest || r.id >= latest->id)) {
      latest = std::move(r);
    }
  }
  return latest;
}

std::int64_t DownloadHistory::end() const {
  if (const auto owner = lists_.remote()) {
    // Offset and limit 0 ask for no rows: only "end" is read.
    const auto answer = historyAnswer(*owner, -1, {}, 0, 0);
    return answer ? answer->value("end", std::int64_t{0}) : 0;
  }
  std::int64_t last = 0;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) last = store.lastId();
  });
  return last;
}

std::int64_t DownloadHistory::count(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  if (const auto owner = lists_.remote()) {
    const auto answer = historyAnswer(*owner, upTo, without, 0, 0);
    return answer ? answer->value("count", std::int64_t{0}) : 0;
  }
  std::int64_t n = 0;
  withHistory([&](DownloadStore& store) {
    // A count that failed reads as 0.
    if (store.ok()) n = store.settledCount(upTo, without).value_or(0);
  });
  return n;
}

std::vector<DownloadRecord> DownloadHistory::page(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                  std::int64_t offset, std::int64_t limit) const {
  std::vector<DownloadRecord> rows;
  if (const auto owner = lists_.remote()) {
    if (const auto answer = historyAnswer(*owner, upTo, without, offset, limit)) recordsIn(*answer, rows);
    return rows;
  }
  withHistory([&](DownloadStore& store) {
    if (store.ok()) rows = store.settledPage(upTo, without, offset, limit).value_or(std::vector<DownloadRecord>{});
  });
  return rows;
}

bool DownloadHistory::after(std::int64_t from, std::int64_t limit, std::vector<DownloadRecord>& rows,
                            HistoryProblem* problem) const {
  if (const auto owner = lists_.ownerToAsk()) {
    const auto answer = owner->call("downloads.page", {{"after", from}, {"limit", limit}});
    if (!answer || !answer->is_object()) {
      // No answer at all (call failed or timed out) is told as cannotOpen of path_, with no
      // detail.
      if (problem) *problem = {HistoryProblem::Kind::cannotOpen, path_, ""};
      return false;
    }
    recordsIn(*answer, rows);
    // Records read before the problem stay in `rows`.
    if (answer->contains("problem")) {
      if (problem) *problem = protocol::problemOf((*answer)["problem"]);
      return false;
    }
    return true;
  }
  const auto l = lists_.list();
  // Without a path, only a list can answer; with neither, noDatabase_ says why.
  if (path_.empty() && !l) {
    if (problem) *problem = noDatabase_;
    return false;
  }
  std::vector<DownloadRecord> page;
  bool read = true;
  withHistory([&](DownloadStore& store) {
    // `read` stays true when withHistory ran nothing (no file yet), so a missing history reads as
    // empty, not failed.
    read = store.ok() && store.pageAfter(from, limit, page);
    if (!read && problem) *problem = store.problem();
  });
  if (l) {
    // The list's own records: their states now, and those not written yet.
    std::map<std::int64_t, DownloadRecord> held;
    for (DownloadRecord& r : l->snapshot()) {
      if (r.id > from) held.emplace(r.id, std::move(r));
    }
    // Only when the history ran out before `limit` may held records past its last id join. For
    // example, with from 0 and limit 3, history ids 1, 2, 5 fill the page: held id 4 joins, and
    // held id 7 waits for a later page.
    const bool last = read && static_cast<std::int64_t>(page.size()) < limit;
    const std::int64_t through = page.empty() ? from : page.back().id;
    for (DownloadRecord& r : page) {
      // A history row the list also holds takes the list's current state.
      if (const auto it = held.find(r.id); it != held.end()) r = it->second;
    }
    for (const auto& entry : held) {
      const std::int64_t id = entry.first;
      if ((id > through && last) || (id <= through && !std::any_of(page.begin(), page.end(),
                                                                    [id](const auto& p) { return p.id == id; }))) {
        page.push_back(entry.second);
      }
    }
    std::sort(page.begin(), page.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Sorting first makes the trim drop the highest ids, so a caller paging on from the last id
    // returned reads them next.
    if (static_cast<std::int64_t>(page.size()) > limit && !last) page.resize(static_cast<std::size_t>(limit));
  } else if (!path_.empty() && !fileLockHeld(path_ + ".lock")) {
    // A download the history calls running runs only while a program
    // holds the history's lock; otherwise that program ended during it,
    // and the download waits for the next start to go on.
    for (DownloadRecord& r : page) {
      // fileLockHeld on the ".lock" beside the database tells whether some program still holds
      // this history.
      if (r.phase == JobPhase::running) r.phase = JobPhase::waiting;
    }
  }
  // Addresses as they may be shown (a password in one masked).
  for (DownloadRecord& r : page) r.address = shownAddress(r.address);
  rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  return read;
}

bool DownloadHistory::each(const std::function<bool(const DownloadRecord&)>& visit, HistoryProblem* problem) const {
  constexpr std::int64_t kPage = 500;
  std::int64_t from = 0;
  for (;;) {
    std::vector<DownloadRecord> rows;
    // `problem` is passed on, so a failure part-way is reported to the caller of each().
    const bool read = after(from, kPage, rows, problem);
    for (const DownloadRecord& r : rows) {
      // A visit that stops counts as success, even on a page whose read failed.
      if (!visit(r)) return true;
    }
    // Rows read before a failure are still visited first.
    if (!read) return false;
    if (static_cast<std::int64_t>(rows.size()) < kPage) return true;
    // Paging goes on from the last id returned, which after() guarantees is the highest of the
    // page.
    from = rows.back().id;
  }
}

std::int64_t DownloadHistory::lastId() const {
  if (const auto owner = lists_.ownerToAsk()) {
    const auto answer = owner->call("downloads.page", {{"after", 0}, {"limit", 0}});
    // A call with limit 0 returns no rows; only "last" is read.
    return answer && answer->is_object() ? answer->value("last", std::int64_t{0}) : 0;
  }
  std::int64_t last = 0;
  withHistory([&](DownloadStore& store) {
    if (store.ok()) last = store.lastId();
  });
  // Ids the list has given but the history has not yet written count too.
  for (const DownloadRecord& r : listed()) last = std::max(last, r.id);
  return last;
}

}  // namespace zumelo
