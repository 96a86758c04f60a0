#include "download/download_command.h"

#include "app/hosts.h"
#include "app/texts.h"
#include "download/size_probe.h"
#include "platform/opener.h"
#include "play/play_command.h"
#include "search/text_extract.h"
#include "web/http.h"
#include "web/wait.h"

namespace zumelo {

std::string resolveByParsePage(const std::string& pageAddress) {
  return flvcdFirstAddress(flvcdParsePage(pageAddress));
}

std::string resolveIqiyiChain(const std::string& pageAddress) {
  // Every step runs even when an earlier one came back empty, as the service
  // expects; a request to an empty address simply gives "".
  const std::string page1 = flvcdParsePage(pageAddress);
  const std::string name = textBetween(page1, "name\" value=\"", "\"");
  const std::string tsn = textBetween(page1, "tsn\" value=\"", "\"");
  const std::string msKey = textBetween(page1, "msKey\" value=\"", "\"");
  const std::string page2 =
      fetchText(std::string("http://") + hosts::flvcdDownParse + "/downparse.php?t=0&name=" + name +
                "&url=" + pageAddress + "&tsn=" + tsn + "&msKey=" + msKey + "&passport=");
  const std::string page3 = fetchText(textBetween(page2, "send(\"", "\""));
  const std::string id = textBetween(page3, "javascript:sAlert('", "'");
  const std::string page4 = fetchText(std::string("http://") + hosts::flvcdParse + "/diy/" + id + ".htm");
  const std::string page5 = fetchText(textBetween(page4, "<C>", "<US>"));
  const std::string tail = textBetween(page5, "http://", "\"");
  return tail.empty() ? "" : "http://" + tail;
}

void downloadCommand(AppContext& ctx) {
  MainWindowOps& window = *ctx.window;
  const std::string pageAddress = window.cellText(window.selectedRow(), 3);
  if (pageAddress.empty()) return;
  const std::string source = window.cellText(window.selectedRow(), 4);
  const bool iqiyi = source == texts().sourceIqiyi;
  if (source != texts().sourceYinyuetai && !iqiyi && source != texts().sourcePps) return;
  // One command at a time: its resolution, window and file stay its own.
  if (ctx.state.commandBusy.exchange(true)) return;
  const std::string extension = source == texts().sourceYinyuetai ? ".mp4" : ".flv";
  // Read now: the windows stay usable while the requests run, and the name
  // must belong to the row being resolved even if the selection moves.
  const std::string title = window.cellText(window.selectedRow(), 1);

  window.showLoading();
  ctx.state.setText(Text::videoAddress, "");
  ctx.state.setText(Text::downloadSizeText, "");
  std::string address;
  std::int64_t size = -1;
  ctx.pump->runWhilePumping([&] {
    address = iqiyi ? resolveIqiyiChain(pageAddress) : resolveByParsePage(pageAddress);
    // Only a web address is downloaded; anything else counts as a failed resolution.
    address = isWebAddress(address) ? escapeSpaces(address) : std::string();
    size = probeDownloadSize(address);
  });
  ctx.state.setText(Text::videoAddress, address);
  ctx.state.setText(Text::downloadSizeText, size < 1 ? texts().unknownSize : std::to_string(size));
  ctx.state.setText(Text::downloadFileName, title + extension);
  window.closeLoading();
  if (!address.empty()) {
    // The command goes on in the download window, which ends it.
    window.openDownloadWindow();
  } else {
    ctx.state.commandBusy = false;
    window.messageBox(texts().parseFailed, texts().titleReminder, kIconInformation);
  }
}

}  // namespace zumelo
