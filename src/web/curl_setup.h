#pragma once
// What every libcurl handle of the program shares: one-time global set-up,
// the connection redirection for tests and the demo, and the protocol limits.
#include <curl/curl.h>

#include <chrono>
#include <string>

namespace zumelo {

// Initialises libcurl once (thread-safe) and ignores SIGPIPE.
void ensureCurlReady();

// Redirected connections, libcurl CONNECT_TO entries
// ("HOST:PORT:CONNECT-HOST:CONNECT-PORT", comma-separated). Read from the
// environment variable ZUMELO_CONNECT_TO on first use; tests may replace it.
void setConnectTo(const std::string& entries);
std::string connectTo();

// Applies to a fresh handle what every request of the program needs: no
// signals, http and https only, HTTP/1.1, the connection redirection, no
// proxy from the environment. `list` receives the CONNECT_TO list, which the
// caller frees with curl_slist_free_all after the transfer.
void applyCommonOptions(CURL* curl, curl_slist*& list);

// The time limits of a transfer: to connect, and how long it may stay
// silent (no byte in either direction; whole seconds, at least one) before
// it is given up.
void applyTimeLimits(CURL* curl, std::chrono::milliseconds connect, std::chrono::milliseconds silence);

}  // namespace zumelo
