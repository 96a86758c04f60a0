#pragma once
// The protocol every front end speaks with the process that owns the
// download list: JSON-RPC 2.0 over the list's Unix socket, one JSON object
// (UTF-8) a line. docs/protocol.md describes it for other programs; this is
// its vocabulary: the version, the error codes with their messages in the
// client's language, and the JSON forms of the values that cross.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/downloads/download_request.h"
#include "core/history/download_record.h"
#include "core/history/download_store.h"
#include "core/protocol/json_lines.h"
#include "core/search/search_events.h"
#include "core/settings/settings.h"
#include "core/words/wording.h"
#include "sites/result_row.h"

namespace zumelo::protocol {

using Json = nlohmann::json;

// The protocol's version: a client of another major version is refused; a
// minor version only adds (methods, fields a client may ignore).
inline constexpr int kMajor = 1;
inline constexpr int kMinor = 0;
std::string versionText();  // "1.0"

// The longest line either side takes, newline excluded; a longer one ends
// the connection.
inline constexpr std::size_t kMaxLine = 1024 * 1024;
// What may wait for a client that does not read (bytes); past that the
// client is told and let go, so that it never holds up the owner.
inline constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;
// The most connections one owner serves at once (each has two threads);
// one more is told why and closed.
inline constexpr std::size_t kMaxClients = 256;
// The deepest nesting of arrays and objects a line may hold. A line's
// values are copied and freed by recursion, so a deeper one (a few hundred
// KB of brackets fits in a line) would end the process on its stack.
inline constexpr int kMaxDepth = 64;

// `line` parsed; discarded when it is no JSON. Arrays and objects deeper
// than kMaxDepth are left out as they are read, never built, and
// `tooDeep` says there was one.
Json parseLine(const std::string& line, bool& tooDeep);

// The error codes: JSON-RPC's own, then the program's (stable; scripts
// test them).
enum ErrorCode : int {
  parseError = -32700,
  invalidRequest = -32600,
  unknownMethod = -32601,
  invalidParams = -32602,
  internalError = -32603,
  noSuchDownload = -32001,
  notPossibleNow = -32002,  // the download's state forbids the action
  otherVersion = -32003,    // the client speaks another major version
  lineTooLong = -32004,     // the connection is closed
  tooSlow = -32005,         // the client did not read: it is let go
  needsHello = -32006,      // hello must come first
  notHere = -32007,         // this process cannot do it (no history, no window)
  tooManyClients = -32008,  // the owner serves kMaxClients already: the connection is closed
};

// The message of `code` in `language`, with `detail` (a field's name, an
// id, a version) where the message names one.
std::string errorMessage(int code, Language language, const std::string& detail = "");

// A JSON-RPC error object.
struct Error {
  int code = 0;
  std::string message;
  Json data;  // more about it (the field that was wrong), or null
};

// The JSON-RPC envelopes, each a line's text without its newline.
std::string requestLine(std::int64_t id, const std::string& method, const Json& params);
std::string notificationLine(const std::string& method, const Json& params);
std::string resultLine(const Json& id, const Json& result);
std::string errorLine(const Json& id, const Error& error);

// ---- Values ----
// A download as a client sees it: its address with any password masked.
Json recordJson(const DownloadRecord& record);
// The same as one line of JSON, without its newline (bytes that are not
// UTF-8, a path's own, as U+FFFD).
// (recordLine: json_lines.h)
// A record from a client: `wrong` names the field that is missing or of
// the wrong type, where one is.
std::optional<DownloadRecord> recordOf(const Json& json, std::string& wrong);

Json settingsJson(const Settings& settings);
// `base` with the fields the object gives; none when a field is of the
// wrong type or out of range (named in `wrong`).
std::optional<Settings> settingsOf(const Json& json, const Settings& base, std::string& wrong);

Json hitJson(const ResultRow& hit);
std::optional<ResultRow> hitOf(const Json& json, std::string& wrong);

Json searchEndJson(const SearchEnd& end);
SearchEnd searchEndOf(const Json& json);

Json problemJson(const HistoryProblem& problem);
HistoryProblem problemOf(const Json& json);

// The JSON form of a download as a client asks for it, and back.
Json requestJson(const DownloadRequest& request);
std::optional<DownloadRequest> requestOf(const Json& json, std::string& wrong);

// Reading a call's parameters: a parameter that is missing or of the wrong
// type is thrown as WrongParam, which names it.
struct WrongParam {
  std::string field;
};
const Json& member(const Json& params, const char* key);
std::int64_t integerParam(const Json& params, const char* key);
std::int64_t integerParam(const Json& params, const char* key, std::int64_t otherwise);
std::string stringParam(const Json& params, const char* key);
std::string stringParam(const Json& params, const char* key, const std::string& otherwise);
bool boolParam(const Json& params, const char* key, bool otherwise);

}  // namespace zumelo::protocol
