#include "sites/flvcd.h"

#include "net/http.h"
#include "text/text_extract.h"

namespace zumelo {
namespace {

// The parsing service's hosts. Tests and the demo keep these names and
// redirect the connections instead (ZUMELO_CONNECT_TO), so requests look
// exactly as in production.
constexpr const char* kParseHost = "www.flvcd.com";
constexpr const char* kDownParseHost = "vip.flvcd.com";

}  // namespace

std::string flvcdParseAddress(const std::string& pageAddress) {
  return std::string("http://") + kParseHost + "/parse.php?format=&kw=" + pageAddress + "&sbt=%BF%AA%CA%BCGO%21";
}

std::string flvcdParsePage(const std::string& pageAddress, const RequestScope& scope) {
  return fetchText(flvcdParseAddress(pageAddress), scope);
}

std::string flvcdFirstAddress(const std::string& page) { return textBetween(page, "inf\" value=\"", "|"); }

std::string resolveByParsePage(const std::string& pageAddress, const RequestScope& scope) {
  return flvcdFirstAddress(flvcdParsePage(pageAddress, scope));
}

std::string resolveIqiyiChain(const std::string& pageAddress, const RequestScope& scope) {
  // Every step runs even when an earlier one came back empty; a request to
  // an empty address gives "" at once, without a connection.
  const std::string page1 = flvcdParsePage(pageAddress, scope);
  const std::string name = textBetween(page1, "name\" value=\"", "\"");
  const std::string tsn = textBetween(page1, "tsn\" value=\"", "\"");
  const std::string msKey = textBetween(page1, "msKey\" value=\"", "\"");
  const std::string page2 =
      fetchText(std::string("http://") + kDownParseHost + "/downparse.php?t=0&name=" + name +
                "&url=" + pageAddress + "&tsn=" + tsn + "&msKey=" + msKey + "&passport=",
                scope);
  const std::string page3 = fetchText(textBetween(page2, "send(\"", "\""), scope);
  const std::string id = textBetween(page3, "javascript:sAlert('", "'");
  const std::string page4 = fetchText(std::string("http://") + kParseHost + "/diy/" + id + ".htm", scope);
  const std::string page5 = fetchText(textBetween(page4, "<C>", "<US>"), scope);
  const std::string tail = textBetween(page5, "http://", "\"");
  return tail.empty() ? "" : "http://" + tail;
}

}  // namespace zumelo
