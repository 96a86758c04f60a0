/*
 * Turns the selected result rows into downloads. A single row is resolved off the window thread to
 * an address, a file name and a size, and these go into the shared state for the download window
 * to show. Several rows are resolved one after another; after one yes/no question, all of them go
 * into the download list under names that clash with nothing. Both paths share the state's
 * resolving flag, so only one resolution runs at a time, and a second command while it is set only
 * gets a busy note.
 */
#include "app/download_command.h"

#include <algorithm>
#include <vector>

#include "app/event_pump.h"
#include "app/file_placement.h"
#include "app/folder_file.h"
#include "app/play_command.h"
#include "app/search_run.h"
#include "app/texts.h"
#include "net/http.h"
#include "net/size_probe.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "sites/hosts.h"
#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {
namespace {

// The row's title, page address and source, read before any request;
// false for a row without an address or of an unknown source.
bool readRow(MainWindowOps& window, int row, ResultRow& out) {
  // The row is copied out whole. Only its page address and its source decide whether it can be
  // resolved, and the source must be one of the three named in the site texts.
  out = window.hitAt(row);
  if (out.pageAddress.empty()) return false;
  return out.source == siteTexts().sourceYinyuetai || out.source == siteTexts().sourceIqiyi ||
         out.source == siteTexts().sourcePps;
}

void downloadSeveral(AppContext& ctx, const std::vector<int>& rows);

}  // namespace

std::string numberedFileName(const std::string& folder, const std::string& name,
                             const std::vector<std::string>& taken) {
  // A candidate is free only when no file in the folder has that name and no name already handed
  // out in this batch matches it.
  const auto free = [&](const std::string& candidate) {
    return !fileExists(folder + candidate) && std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  if (free(name)) return name;
  // Numbering starts at 2 and rises by one until a candidate is free; when the plain name and the
  // one numbered 2 are both taken, the name numbered 3 is returned.
  for (int n = 2;; ++n) {
    const std::string candidate = numberedName(name, n);
    if (free(candidate)) return candidate;
  }
}

void downloadCommand(AppContext& ctx) {
  MainWindowOps& window = *ctx.window;
  const std::vector<int> rows = window.selectedRows();
  // A multiple selection goes its own way; selectedRow below serves only a single selection.
  if (rows.size() > 1) {
    downloadSeveral(ctx, rows);
    return;
  }
  ResultRow row;
  if (!readRow(window, window.selectedRow(), row)) return;
  // One resolution at a time: its address, name and size stay its own; a
  // second one is refused in words.
  if (ctx.state.resolving.exchange(true)) {
    window.setLoadingNote(texts().busyResolving);
    return;
  }

  window.showLoading();
  // The old address is cleared first, so nothing from an earlier row is shown while this one
  // resolves.
  ctx.state.setText(Text::videoAddress, "");
  DownloadTarget target;
  std::int64_t size = -1;
  // Both the resolution and the size probe run off the window thread. The lambda writes into these
  // locals by reference, and they are read only after runWhilePumping has returned.
  ctx.pump->runWhilePumping([&] {
    target = downloadTargetOf(row);
    size = probeDownloadSize(target.address);
  });
  const std::string& address = target.address;
  ctx.state.setText(Text::videoAddress, address);
  // The size the download window shows; none (-1) when the probe found none.
  ctx.state.resolvedSize = size < 1 ? -1 : size;
  ctx.state.setText(Text::downloadFileName, target.fileName);
  window.closeLoading();
  // The flag is released before any window or box opens, so a new command is accepted while this
  // result is on screen.
  ctx.state.resolving = false;
  // An empty address means that resolution failed.
  if (!address.empty()) {
    // An open download window comes to the front unchanged.
    window.openDownloadWindow();
  } else {
    window.messageBox(texts().parseFailed, texts().titleReminder, BoxIcon::information);
  }
}

namespace {

void downloadSeveral(AppContext& ctx, const std::vector<int>& rows) {
  MainWindowOps& window = *ctx.window;
  // Read now: the list stays usable while the requests run.
  std::vector<ResultRow> wanted;
  for (const int r : rows) {
    ResultRow row;
    if (readRow(window, r, row)) wanted.push_back(row);
  }
  // With no resolvable row the function ends before the resolving flag is touched.
  if (wanted.empty()) return;
  if (ctx.state.resolving.exchange(true)) {
    window.setLoadingNote(texts().busyResolving);
    return;
  }

  struct Resolved {
    std::string address, name;
    std::int64_t size = -1;
  };
  std::vector<Resolved> resolved;
  std::vector<std::string> failed;  // titles
  window.showLoading();
  // This is the counter suffix: for three rows the note reads the many-text followed by 1/3, then
  // 2/3, then 3/3.
  const std::string of = "/" + std::to_string(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    window.setLoadingNote(texts().resolvingMany + std::to_string(i + 1) + of);
    Resolved r;
    // Rows are resolved strictly one after another, each waiting for the previous row's request
    // and probe.
    ctx.pump->runWhilePumping([&] {
      const DownloadTarget target = downloadTargetOf(wanted[i]);
      r.address = target.address;
      r.name = target.fileName;
      r.size = probeDownloadSize(r.address);
    });
    // A failure is kept by its title for the closing report, and the loop goes on to the next row.
    if (r.address.empty()) {
      failed.push_back(wanted[i].title);
    } else {
      resolved.push_back(r);
    }
  }
  window.closeLoading();
  ctx.state.resolving = false;

  // Without a download list nothing is queued; only the failure report below still runs.
  if (!resolved.empty() && ctx.downloads) {
    // Where the download window would propose: the remembered folder, else
    // the desktop.
    std::string folder = withTrailingSeparator(readFolderFile());
    if (folder.empty()) folder = specialFolders().desktop;
    std::int64_t bytes = 0;
    // Unknown sizes (-1) count as zero in the total handed to the folder check, so 10 MB, unknown
    // and 5 MB ask for 15 MB.
    for (const Resolved& r : resolved) bytes += std::max<std::int64_t>(r.size, 0);
    const BoxAnswer answer =
        window.messageBox(texts().downloadManyPrefix + std::to_string(resolved.size()) + texts().downloadManySuffix +
                              folder,
                          texts().titleInfo, BoxIcon::question, BoxButtons::yesNo);
    if (answer == BoxAnswer::yes) {
      const std::string refusal = folderRefusal(folder, bytes);
      if (!refusal.empty()) {
        window.messageBox(refusal, texts().titleInfo, BoxIcon::information);
        return;
      }
      // Never over a file that is there, nor over another download's.
      std::vector<std::string> taken;
      // Unfinished downloads into the same folder reserve their names. These are cleaned with the
      // same fallback as the new names, so the comparisons match.
      for (const DownloadRecord& d : ctx.downloads->snapshot()) {
        if (d.folder == folder && d.phase != JobPhase::finished && d.phase != JobPhase::cancelled) {
          taken.push_back(safeFileName(d.fileName, texts().untitledFileName));
        }
      }
      for (const Resolved& r : resolved) {
        const std::string name = numberedFileName(folder, safeFileName(r.name, texts().untitledFileName), taken);
        // Each chosen name joins the reserved list at once, so two rows that resolve to the same
        // name get different numbers.
        taken.push_back(name);
        ctx.downloads->add(r.address, folder, name);
      }
    }
  }
  if (!failed.empty()) {
    std::string text = texts().resolveFailedMany;
    // Failed titles follow the text, one per line.
    for (const std::string& title : failed) text += "\n" + title;
    window.messageBox(text, texts().titleReminder, BoxIcon::information);
  }
}

}  // namespace

}  // namespace zumelo
