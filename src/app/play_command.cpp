#include "app/play_command.h"

#include "app/event_pump.h"
#include "app/texts.h"
#include "net/address.h"
#include "net/http.h"
#include "platform/opener.h"
#include "sites/flvcd.h"
#include "sites/hosts.h"
#include "sites/site_texts.h"
#include "text/text_extract.h"

namespace zumelo {

namespace {

// Plays one row, by its page address and source label.
void playRow(AppContext& ctx, const std::string& pageAddress, const std::string& source) {
  MainWindowOps& window = *ctx.window;
  if (source == siteTexts().sourceYinyuetai) {
    window.showLoading();
    ctx.state.setText(Text::videoAddress, "");
    const std::string& address = pageAddress;
    std::string page;
    // The request runs off the window thread so the windows keep painting.
    ctx.pump->runWhilePumping([&] { page = flvcdParsePage(address); });
    std::string video = flvcdFirstAddress(page);
    // Only a web address from the service is handed to the system.
    video = isWebAddress(video) ? escapeSpaces(video) : std::string();
    ctx.state.setText(Text::videoAddress, video);
    if (!video.empty()) {
      openWithDefaultHandler(video);
      window.closeLoading();
    } else {
      window.closeLoading();
      window.messageBox(texts().parseFailed, texts().titleReminder, BoxIcon::information);
    }
  } else if (source == siteTexts().sourceIqiyi || source == siteTexts().sourcePps) {
    window.showLoading();
    const std::string& address = pageAddress;
    ctx.state.setText(Text::videoAddress, address);
    if (!isWebAddress(address)) {
      // A link from a search page that is not a web address is not opened.
      window.closeLoading();
      window.messageBox(texts().parseFailed, texts().titleReminder, BoxIcon::information);
      return;
    }
    openWithDefaultHandler(escapeSpaces(address));
    delayPumping(*ctx.pump, 1000);
    window.closeLoading();
  }
}

}  // namespace

void playSelectedRow(AppContext& ctx) {
  MainWindowOps& window = *ctx.window;
  const ResultRow hit = window.hitAt(window.selectedRow());
  const std::string& pageAddress = hit.pageAddress;
  if (pageAddress.empty()) return;
  const std::string& source = hit.source;
  if (source != siteTexts().sourceYinyuetai && source != siteTexts().sourceIqiyi && source != siteTexts().sourcePps)
    return;
  // Not while another play or download resolves its address: said in the
  // notice that is showing for that one, never dropped without a word.
  if (ctx.state.resolving.exchange(true)) {
    window.setLoadingNote(texts().busyResolving);
    return;
  }
  playRow(ctx, pageAddress, source);
  ctx.state.resolving = false;
}

}  // namespace zumelo
