#include "app/download_command.h"

#include "app/event_pump.h"
#include "app/play_command.h"
#include "app/texts.h"
#include "net/address.h"
#include "net/http.h"
#include "net/size_probe.h"
#include "platform/opener.h"
#include "sites/flvcd.h"
#include "sites/hosts.h"
#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {

void downloadCommand(AppContext& ctx) {
  MainWindowOps& window = *ctx.window;
  const std::string pageAddress = window.cellText(window.selectedRow(), 3);
  if (pageAddress.empty()) return;
  const std::string source = window.cellText(window.selectedRow(), 4);
  const bool iqiyi = source == siteTexts().sourceIqiyi;
  if (source != siteTexts().sourceYinyuetai && !iqiyi && source != siteTexts().sourcePps) return;
  // One resolution at a time: its address, name and size stay its own.
  if (ctx.state.resolving.exchange(true)) return;
  const std::string extension = source == siteTexts().sourceYinyuetai ? ".mp4" : ".flv";
  // Read now: the windows stay usable while the requests run, and the name
  // must belong to the row being resolved even if the selection moves.
  const std::string title = window.cellText(window.selectedRow(), 1);

  window.showLoading();
  ctx.state.setText(Text::videoAddress, "");
  std::string address;
  std::int64_t size = -1;
  ctx.pump->runWhilePumping([&] {
    address = iqiyi ? resolveIqiyiChain(pageAddress) : resolveByParsePage(pageAddress);
    // Only a web address is downloaded; anything else counts as a failed resolution.
    address = isWebAddress(address) ? escapeSpaces(address) : std::string();
    size = probeDownloadSize(address);
  });
  ctx.state.setText(Text::videoAddress, address);
  // The size the download window shows; none (-1) when the probe found none.
  ctx.state.resolvedSize = size < 1 ? -1 : size;
  ctx.state.setText(Text::downloadFileName, title + extension);
  window.closeLoading();
  ctx.state.resolving = false;
  if (!address.empty()) {
    // An open download window comes to the front unchanged.
    window.openDownloadWindow();
  } else {
    window.messageBox(texts().parseFailed, texts().titleReminder, BoxIcon::information);
  }
}

}  // namespace zumelo
