#pragma once
// Address and header helpers of the request routine. Texts are UTF-8; pure
// functions, safe on any thread.
#include <string>
#include <string_view>

namespace zumelo {

// The host of an address (scheme optional), lower-cased; with keepPort the
// ":port" part stays.
std::string urlHost(std::string_view url, bool keepPort);

// The port: the number after the last ":" of the host part; 443 for https
// and 80 otherwise when there is none or it is 0 (no digits read as 0); 0
// for a number no port can have.
int urlPort(std::string_view url);

// An international host name (UTF-8) as DNS knows it (IDNA, "xn--..."); an
// ASCII name unchanged; "" when the name is not a valid one. Done here, not
// left to libcurl, whose conversion depends on the process's locale.
std::string asciiHost(std::string_view host);

// An address as libcurl takes it: UTF-8, spaces escaped, an international
// host name in its ASCII form.
std::string curlUrl(const std::string& address);

// The path with its query, from the first "/" after the host; "/" when none.
std::string urlPath(std::string_view url);

// The text after the first ":" of a header line, trimmed; "" without ":".
std::string headerValue(std::string_view line);

// True when a raw header line is the header `name` (compared without regard
// to ASCII case, `name` given in lower case with its colon: "location:").
bool isHeaderLine(std::string_view line, std::string_view name);

// Percent-encodes a keyword: two-byte characters as their UTF-8 bytes, the
// printable ASCII punctuation and TAB, LF, CR as %XX; letters, digits, the
// space and other control characters unchanged.
std::string urlEncode(std::string_view text);

// True for an absolute http:// or https:// address with a host and no
// control characters: the only kind of address from a web page the program
// will hand to the system or fetch. Spaces are allowed; escapeSpaces makes
// such an address usable.
bool isWebAddress(const std::string& address);

// True for a web address (isWebAddress) whose parts parse as the HTTP
// library reads them: a closed IPv6 literal, a port from 1 to 65535, a
// host of valid characters. A malformed one can never be fetched.
bool wellFormedWebAddress(const std::string& address);

// The name a file fetched from `address` gets, as browsers name it (and
// curl -J, wget --content-disposition): the answer's Content-Disposition
// (RFC 6266: filename*, in RFC 5987 form, before filename), else the
// address's last path part percent-decoded (as UTF-8, where it is that);
// with the extension of `contentType` where the name has none. "" where
// neither names anything. The caller makes it safe.
std::string fileNameOfAnswer(const std::string& address, const std::string& contentDisposition,
                             const std::string& contentType);

// `reference` (an address as a playlist or a manifest writes it: absolute,
// or relative to `base`, RFC 3986) as an absolute address; "" where it
// cannot be read. The scheme is kept as it is: the caller checks it.
std::string resolveAddress(const std::string& base, const std::string& reference);
// The address with every space written as %20.
std::string escapeSpaces(const std::string& address);

// The address as it may be shown: a password in it ("http://user:pass@host/")
// written as "***" ("http://user:***@host/"), the rest as it is. The
// download keeps the real one; lists, JSON, events and notifications show
// this.
std::string shownAddress(const std::string& address);

// The parts of a web address: its host (lower case, without port or user)
// and its path ("/" at least); empty when it is not a web address.
struct AddressParts {
  std::string host;
  std::string path;
};
AddressParts addressParts(const std::string& address);
// The last part of an address's path, without its query ("" for none): the
// name a file fetched from it is given.
std::string lastPathPart(const std::string& address);

}  // namespace zumelo
