#pragma once
// Cookie lists as the request routine keeps them: "name=value" entries
// separated by ";". Pure functions, safe on any thread.
#include <string>
#include <string_view>
#include <vector>

namespace zumelo {

// The text before the first "=", trimmed; the whole entry trimmed without "=".
std::string cookieName(std::string_view entry);

// True when an entry of the list has this name (byte for byte).
bool hasCookieNamed(const std::vector<std::string>& entries, std::string_view name);

// Merges the cookies a response set into the caller's list: spaces are removed
// from both texts (and written back), the response's entries come first, then
// each of the caller's entries whose name is not there yet; entries ending in
// "=deleted" are dropped. `cookies` becomes the merged list joined by "; ".
// Returns a copy of it.
std::string mergeCookies(std::string& cookies, std::string& responseCookies);

}  // namespace zumelo
