#include "core/protocol/list_channel.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "core/downloads/download_queue.h"
#include "platform/local_socket.h"

#ifndef ZUMELO_VERSION
#define ZUMELO_VERSION "0"
#endif

namespace zumelo {

using protocol::Json;

namespace {

// How long a client waits for an answer before it takes the owner as gone.
constexpr std::chrono::seconds kAnswerWait{30};
// How long the owner's writer may be held by a client whose socket is full
// before that client is let go.
constexpr int kSendTimeoutSeconds = 30;

// The major version of a "MAJOR.MINOR" text; -1 for anything else.
int majorOf(const std::string& version) {
  char* end = nullptr;
  const long major = std::strtol(version.c_str(), &end, 10);
  return end != version.c_str() && (*end == '.' || *end == '\0') ? static_cast<int>(major) : -1;
}

std::string withNewline(std::string line) { return line + '\n'; }

}  // namespace

std::string listChannelPath(const std::string& databasePath) {
  if (databasePath.empty()) return "";
  // The database's path, hashed (FNV-1a), names the socket.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : databasePath) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "list-%016llx.sock", static_cast<unsigned long long>(hash));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path = runtime && runtime[0] == '/' ? std::string(runtime) + "/zumelo/" + name
                                                  : databasePath.substr(0, databasePath.rfind('/') + 1) + name;
  // A socket's path has room for 107 bytes.
  return path.size() < 108 ? path : "";
}

// ---- The owner's side ----

struct ListServer::Connection {
  Connection(int socket, ClientId client) : fd(socket), id(client) {}
  int fd;
  ClientId id;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> out;  // under mutex
  std::size_t queued = 0;       // bytes in out; under mutex
  bool watching = false;        // under mutex: hears the list's events
  bool closed = false;          // under mutex: nothing more is queued
  bool closeAfter = false;      // under mutex: the writer closes once out is sent
  bool readerDone = false;      // under mutex: both threads have ended, and may be
  bool writerDone = false;      // joined at once
  bool greeted = false;         // the reader's: hello came
  // Set by the reader at hello; read by whoever tells the client why it
  // is let go.
  std::atomic<Language> language{Language::chinese};
  std::thread reader;
  std::thread writer;

  // Queues a line; the writer sends it. Never waits on the client: one
  // that lets too much wait is told why and let go.
  void send(std::string line, bool event) {
    std::lock_guard lock(mutex);
    if (closed || (event && !watching)) return;
    if (queued + line.size() > protocol::kMaxQueued) {
      out.clear();
      queued = 0;
      out.push_back(withNewline(protocol::notificationLine(
          "connection.closed", {{"code", protocol::tooSlow},
                                {"message", protocol::errorMessage(protocol::tooSlow, language)}})));
      closed = closeAfter = true;
      // Nothing more of it is read, let alone done.
      ::shutdown(fd, SHUT_RD);
    } else {
      queued += line.size();
      out.push_back(std::move(line));
    }
    ready.notify_all();
  }
  // A last line, then the connection ends.
  void sendLast(std::string line) {
    std::lock_guard lock(mutex);
    if (closed) return;
    out.push_back(std::move(line));
    closed = closeAfter = true;
    ready.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closeHeld();
  }
  // The reader is done: the connection ends, unless a last line is still
  // to be sent (the writer ends it then).
  void readingEnded() {
    std::lock_guard lock(mutex);
    readerDone = true;
    if (!closeAfter) closeHeld();
  }
  // Ends the connection at once, what waits for it dropped (mutex held).
  void closeHeld() {
    closed = true;
    out.clear();
    ::shutdown(fd, SHUT_RDWR);
    ready.notify_all();
  }
  bool finished() {
    std::lock_guard lock(mutex);
    return readerDone && writerDone;
  }
  void write() {
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || !out.empty(); });
        if (out.empty()) {
          if (closeAfter) ::shutdown(fd, SHUT_RDWR);
          writerDone = true;
          return;
        }
        line = std::move(out.front());
        out.pop_front();
        queued -= std::min(queued, line.size());
      }
      if (!sendAllLocal(fd, line)) {
        close();
        std::lock_guard lock(mutex);
        writerDone = true;
        return;
      }
    }
  }
};

std::unique_ptr<ListServer> ListServer::start(const std::string& path, ListService& service) {
  const int fd = listenLocal(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ListServer>(new ListServer(path, fd, service));
}

ListServer::ListServer(std::string path, int fd, ListService& service)
    : path_(std::move(path)), fd_(fd), service_(service) {
  acceptor_ = std::thread([this] { accept(); });
}

ListServer::~ListServer() {
  // accept() returns once the socket is shut down.
  ::shutdown(fd_, SHUT_RDWR);
  acceptor_.join();
  ::unlink(path_.c_str());
  ::close(fd_);
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (const auto& c : connections) {
    c->close();
    c->reader.join();
    c->writer.join();
    ::close(c->fd);
  }
}

void ListServer::accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    // A client whose socket stays full this long is let go.
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::lock_guard lock(mutex_);
    // Connections whose client went are let go.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->finished()) {
        (*it)->reader.join();
        (*it)->writer.join();
        ::close((*it)->fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (connections_.size() >= protocol::kMaxClients) {
      // Told why in one line (a client that cannot take it now loses
      // nothing else), and closed: the owner's threads stay bounded.
      const std::string said = withNewline(protocol::notificationLine(
          "connection.closed", {{"code", protocol::tooManyClients},
                                {"message", protocol::errorMessage(protocol::tooManyClients, Language::chinese)}}));
      [[maybe_unused]] const ssize_t sent = ::send(fd, said.data(), said.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<Connection>(fd, nextClient_++);
    connection->writer = std::thread([connection] { connection->write(); });
    connection->reader = std::thread([this, connection] { serve(connection); });
    connections_.push_back(std::move(connection));
  }
}

void ListServer::serve(const std::shared_ptr<Connection>& connection) {
  LineReader reader(connection->fd, protocol::kMaxLine);
  std::string line;
  while (reader.next(line)) answer(*connection, line);
  if (reader.tooLong()) {
    connection->sendLast(withNewline(protocol::errorLine(
        nullptr, {protocol::lineTooLong, protocol::errorMessage(protocol::lineTooLong, connection->language), {}})));
  }
  connection->readingEnded();
  service_.clientGone(connection->id);
}

void ListServer::answer(Connection& c, const std::string& line) {
  using namespace protocol;
  const auto reply = [&c](const std::string& text) { c.send(withNewline(text), false); };
  bool tooDeep = false;
  Json message = parseLine(line, tooDeep);
  if (message.is_discarded() && !tooDeep) {
    reply(errorLine(nullptr, {parseError, errorMessage(parseError, c.language), {}}));
    return;
  }
  if (tooDeep) {
    // Nested deeper than any request of ours: refused whole, answered to
    // its id where the line's own object still gave one.
    const bool hasId = message.is_object() && message.contains("id") &&
                       (message["id"].is_string() || message["id"].is_number_integer());
    reply(errorLine(hasId ? message["id"] : Json(), {invalidRequest, errorMessage(invalidRequest, c.language), {}}));
    return;
  }
  // One request, as the answer to it (none for a notification); a batch
  // is answered as an array of those.
  const auto one = [&](const Json& m, bool& answered) -> Json {
    answered = false;
    const bool valid = m.is_object() && m.value("jsonrpc", Json()) == "2.0" && m.contains("method") &&
                       m["method"].is_string() &&
                       (!m.contains("id") || m["id"].is_string() || m["id"].is_number_integer() || m["id"].is_null()) &&
                       (!m.contains("params") || m["params"].is_object() || m["params"].is_array());
    const Json id = m.is_object() && m.contains("id") && (m["id"].is_string() || m["id"].is_number_integer())
                        ? m["id"]
                        : Json();
    const auto failed = [&](int code, const std::string& detail = "", Json data = {}) {
      answered = true;
      return Json::parse(errorLine(id, {code, errorMessage(code, c.language, detail), std::move(data)}));
    };
    if (!valid) return failed(invalidRequest);
    const bool notification = !m.contains("id");
    const std::string method = m["method"];
    const Json params = m.value("params", Json::object());
    Json result;
    Error error;
    if (method == kHello) {
      if (!params.is_object() || !params.contains("protocol") || !params["protocol"].is_string()) {
        return failed(invalidParams, "protocol", {{"field", "protocol"}});
      }
      c.language = languageOfCode(params.value("language", std::string("zh")));
      const std::string theirs = params["protocol"];
      if (majorOf(theirs) != kMajor) {
        // Said, then the connection ends: nothing else of it would read.
        c.sendLast(withNewline(errorLine(id, {otherVersion, errorMessage(otherVersion, c.language, theirs),
                                              {{"protocol", versionText()}}})));
        answered = false;
        return {};
      }
      c.greeted = true;
      result = {{"protocol", versionText()}, {"program", ZUMELO_VERSION}, {"keepsHistory", service_.keepsHistory()}};
    } else if (!c.greeted) {
      return failed(needsHello);
    } else if (method == kSubscribe) {
      // Every change from now on, then every download as it stands (taken
      // after, outside the connection's lock, which the list's events take
      // after the session's): a change that comes before the answer is
      // newer than the answer's record of it, which the client keeps.
      {
        std::lock_guard lock(c.mutex);
        c.watching = true;
      }
      result = {{"downloads", service_.downloads()}};
    } else {
      result = service_.call(c.id, c.language, method, params.is_object() ? params : Json::object(), error);
      if (error.code != 0) {
        if (error.message.empty()) error.message = errorMessage(error.code, c.language);
        answered = !notification;
        return Json::parse(errorLine(id, error));
      }
    }
    if (notification) return {};
    answered = true;
    return Json::parse(resultLine(id, result));
  };
  // A request whose parts are of unexpected types is invalid, whatever
  // part of it the reading tripped on.
  const auto guarded = [&](const Json& m, bool& answered) -> Json {
    try {
      return one(m, answered);
    } catch (const Json::exception&) {
      answered = m.is_object() && m.contains("id");
      const Json id = answered && (m["id"].is_string() || m["id"].is_number_integer()) ? m["id"] : Json();
      return Json::parse(errorLine(id, {invalidParams, errorMessage(invalidParams, c.language), {}}));
    }
  };
  if (message.is_array()) {
    if (message.empty()) {
      reply(errorLine(nullptr, {invalidRequest, errorMessage(invalidRequest, c.language), {}}));
      return;
    }
    Json answers = Json::array();
    for (const Json& m : message) {
      bool answered = false;
      Json a = guarded(m, answered);
      if (answered) answers.push_back(std::move(a));
    }
    if (!answers.empty()) reply(answers.dump(-1, ' ', false, Json::error_handler_t::replace));
    return;
  }
  bool answered = false;
  const Json a = guarded(message, answered);
  if (answered) reply(a.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void ListServer::broadcast(const std::string& line) {
  std::lock_guard lock(mutex_);
  for (const auto& c : connections_) c->send(line, true);
}

void ListServer::notify(ClientId client, const std::string& method, const Json& params) {
  const std::string line = withNewline(protocol::notificationLine(method, params));
  std::lock_guard lock(mutex_);
  for (const auto& c : connections_) {
    if (c->id == client) c->send(line, false);
  }
}

void ListServer::changed(const DownloadRecord& record) {
  broadcast(withNewline(protocol::notificationLine("download.changed", {{"download", protocol::recordJson(record)}})));
}
void ListServer::removed(std::int64_t id) {
  broadcast(withNewline(protocol::notificationLine("download.removed", {{"id", id}})));
}
void ListServer::problem(const HistoryProblem& p) {
  broadcast(withNewline(protocol::notificationLine("history.problem", {{"problem", protocol::problemJson(p)}})));
}

// ---- A client's side ----

struct RemoteList::State {
  int fd = -1;
  DownloadListener* listener = nullptr;
  std::function<void()> lost;
  std::function<void(const std::string&, const Json&)> notified;  // under mutex
  mutable std::mutex mutex;
  std::condition_variable answered;
  std::int64_t nextId = 1;                // under mutex
  std::map<std::int64_t, Json> answers;  // under mutex: by request id
  bool gone = false;                      // under mutex
  bool closing = false;                   // under mutex
  // The owner answered hello: only the loss of a list that was had is
  // told. A connection that breaks before (an owner dying while it was
  // asked) is a failed connect, not a second loss of the owner.
  bool connected = false;  // under mutex
  bool keepsHistory = true;
  // The owner's list as its events left it: every download, by id.
  std::map<std::int64_t, DownloadRecord> mirror;  // under mutex
  std::set<std::int64_t> removedEarly;            // under mutex: removed before the subscription's answer
  std::thread reader;

  // A download as an event or (`fromSnapshot`) the subscription's answer
  // tells it: the answer's record is older than any event of it that came
  // before, and names no download removed since.
  void record(const Json& j, bool fromSnapshot = false) {
    std::string wrong;
    const std::optional<DownloadRecord> r = protocol::recordOf(j, wrong);
    if (!r || r->id <= 0) return;
    {
      std::lock_guard lock(mutex);
      if (fromSnapshot && (mirror.count(r->id) || removedEarly.count(r->id))) return;
      mirror[r->id] = *r;
    }
    if (listener) listener->downloadChanged(*r);
  }

  // One message of the owner: an answer, the list's events, or another
  // notification.
  void take(const Json& m) {
    if (m.contains("id") && m["id"].is_number_integer()) {
      std::lock_guard lock(mutex);
      answers[m["id"].get<std::int64_t>()] = m;
      answered.notify_all();
      return;
    }
    const std::string method = m.value("method", std::string());
    const Json params = m.value("params", Json::object());
    if (!params.is_object()) return;
    if (method == "download.changed") {
      record(params.value("download", Json()));
    } else if (method == "download.removed") {
      const std::int64_t id = params.value("id", std::int64_t{0});
      {
        std::lock_guard lock(mutex);
        mirror.erase(id);
        if (!connected) removedEarly.insert(id);
      }
      if (listener) listener->downloadRemoved(id);
    } else if (method == "history.problem") {
      if (listener) listener->historyProblem(protocol::problemOf(params.value("problem", Json::object())));
    } else if (!method.empty()) {
      std::function<void(const std::string&, const Json&)> handler;
      {
        std::lock_guard lock(mutex);
        handler = notified;
      }
      if (handler) handler(method, params);
    }
  }

  void read() {
    LineReader lines(fd, protocol::kMaxLine);
    std::string line;
    while (lines.next(line)) {
      bool tooDeep = false;
      const Json m = protocol::parseLine(line, tooDeep);
      if (!m.is_object() || tooDeep) continue;
      // A message with parts of unexpected types is passed over.
      try {
        take(m);
      } catch (const Json::exception&) {
      }
    }
    bool tell = false;
    {
      std::lock_guard lock(mutex);
      gone = true;
      tell = !closing && connected;
      answered.notify_all();
    }
    if (tell && lost) lost();
  }

  std::optional<Json> call(const std::string& method, const Json& params, CallFailure* failure) {
    std::int64_t id = 0;
    {
      std::lock_guard lock(mutex);
      if (gone) return std::nullopt;
      id = nextId++;
    }
    if (!sendAllLocal(fd, withNewline(protocol::requestLine(id, method, params)))) return std::nullopt;
    std::unique_lock lock(mutex);
    if (!answered.wait_for(lock, kAnswerWait, [&] { return answers.count(id) > 0 || gone; })) return std::nullopt;
    const auto it = answers.find(id);
    if (it == answers.end()) return std::nullopt;
    const Json answer = std::move(it->second);
    answers.erase(it);
    if (answer.contains("error")) {
      if (failure) {
        const Json& e = answer["error"];
        failure->code = e.is_object() ? e.value("code", protocol::internalError) : protocol::internalError;
        failure->message = e.is_object() ? e.value("message", std::string()) : std::string();
      }
      return std::nullopt;
    }
    return answer.value("result", Json());
  }
};

std::unique_ptr<RemoteList> RemoteList::connect(const std::string& path, DownloadListener* listener,
                                                std::function<void()> lost, bool watch, SocketRefusal* refused,
                                                CallFailure* failure) {
  const int fd = connectLocal(path, refused);
  if (fd < 0) return nullptr;
  auto state = std::make_shared<State>();
  state->fd = fd;
  state->listener = listener;
  state->lost = std::move(lost);
  state->reader = std::thread([state] { state->read(); });
  std::unique_ptr<RemoteList> remote(new RemoteList(state));
  const std::optional<Json> hello =
      state->call("hello",
                  {{"protocol", protocol::versionText()},
                   {"program", ZUMELO_VERSION},
                   {"language", languageCode(languageOfEnvironment())}},
                  failure);
  if (!hello || !hello->is_object()) return nullptr;
  // An owner of another major version is not spoken to any further.
  const std::string theirs = hello->value("protocol", std::string());
  if (majorOf(theirs) != protocol::kMajor) {
    if (failure) {
      failure->code = protocol::otherVersion;
      failure->message = protocol::errorMessage(protocol::otherVersion, languageOfEnvironment(), theirs);
    }
    return nullptr;
  }
  state->keepsHistory = hello->value("keepsHistory", true);
  if (watch) {
    // From here on the owner's events come, after every download as it
    // stands now.
    const std::optional<Json> list = state->call("downloads.subscribe", Json::object(), failure);
    if (!list || !list->is_object()) return nullptr;
    for (const Json& r : list->value("downloads", Json::array())) state->record(r, true);
  }
  std::lock_guard lock(state->mutex);
  if (state->gone) return nullptr;  // lost already: nobody will be told
  state->connected = true;
  return remote;
}

RemoteList::RemoteList(std::shared_ptr<State> state) : state_(std::move(state)) {}

RemoteList::~RemoteList() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  ::shutdown(state_->fd, SHUT_RDWR);
  state_->reader.join();
  ::close(state_->fd);
}

std::optional<Json> RemoteList::call(const std::string& method, const Json& params, CallFailure* failure) const {
  return state_->call(method, params, failure);
}

void RemoteList::onNotification(std::function<void(const std::string&, const Json&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->notified = std::move(handler);
}

bool RemoteList::raiseWindow() {
  const auto answer = call("window.raise", Json::object());
  return answer && answer->is_object() && answer->value("raised", false);
}

AddOutcome RemoteList::add(DownloadRequest request, TakenName rule, Earlier earlier) {
  AddOutcome o;
  CallFailure failure;
  const auto answer = call("download.add", {{"download", protocol::requestJson(request)},
                                            {"naming", rule == TakenName::numbered ? "numbered" : "exact"},
                                            {"earlier", earlier == Earlier::goOn ? "continue" : "ignore"}},
                           &failure);
  if (!answer || !answer->is_object()) {
    if (failure.code == protocol::notPossibleNow) {
      o.kind = AddOutcome::refused;
      o.text = failure.message;
    }
    return o;
  }
  const std::string kind = answer->value("outcome", std::string());
  o.kind = kind == "added"       ? AddOutcome::added
           : kind == "continued" ? AddOutcome::continued
           : kind == "already"   ? AddOutcome::already
                                 : AddOutcome::lost;
  o.id = answer->value("id", std::int64_t{0});
  o.fileName = answer->value("fileName", std::string());
  o.savedPath = answer->value("savedPath", std::string());
  return o;
}

std::int64_t RemoteList::add(DownloadRecord fresh) {
  Json download = protocol::recordJson(fresh);
  // The owner needs the address as it is (a password in it too).
  download["address"] = fresh.address;
  const auto answer = call("download.add", {{"download", download}, {"naming", "exact"}});
  const std::int64_t id = answer && answer->is_object() ? answer->value("id", std::int64_t{0}) : 0;
  if (id > 0) {
    // Listed at once, as the owner lists it, until its own event comes.
    std::lock_guard lock(state_->mutex);
    if (!state_->mirror.count(id)) {
      fresh.id = id;
      fresh.phase = JobPhase::waiting;
      state_->mirror[id] = fresh;
    }
  }
  return id;
}

void RemoteList::pause(std::int64_t id) { call("download.pause", {{"id", id}}); }
void RemoteList::resume(std::int64_t id) { call("download.resume", {{"id", id}}); }
void RemoteList::cancel(std::int64_t id) { call("download.cancel", {{"id", id}}); }
void RemoteList::restart(std::int64_t id) { call("download.retry", {{"id", id}}); }
void RemoteList::remove(std::int64_t id, bool withFile) {
  call("download.remove", {{"id", id}, {"withFile", withFile}});
}
// How many run at once is the owner's setting.
void RemoteList::setMaxRunning(int) {}

std::vector<DownloadRecord> RemoteList::snapshot() const {
  std::lock_guard lock(state_->mutex);
  std::vector<DownloadRecord> out;
  out.reserve(state_->mirror.size());
  for (const auto& [id, r] : state_->mirror) out.push_back(r);
  return out;
}

bool RemoteList::keepsHistory() const { return state_->keepsHistory; }

std::string RemoteList::tempPath(std::int64_t id) const {
  const auto answer = call("download.tempPath", {{"id", id}});
  return answer && answer->is_object() ? answer->value("path", std::string()) : std::string();
}

namespace {

std::optional<DownloadRecord> recordIn(const std::optional<Json>& answer) {
  if (!answer || !answer->is_object() || !answer->contains("download")) return std::nullopt;
  std::string wrong;
  return protocol::recordOf((*answer)["download"], wrong);
}

// The records of an owner's answer, those it could read.
void recordsIn(const Json& answer, std::vector<DownloadRecord>& rows) {
  for (const Json& j : answer.value("downloads", Json::array())) {
    std::string wrong;
    if (auto r = protocol::recordOf(j, wrong)) rows.push_back(std::move(*r));
  }
}

}  // namespace

std::optional<DownloadRecord> RemoteList::download(std::int64_t id) const {
  for (DownloadRecord& r : snapshot()) {
    if (r.id == id) return std::move(r);
  }
  return recordIn(call("download.get", {{"id", id}}));
}

std::optional<DownloadRecord> RemoteList::latestOf(const std::string& page, const std::string& address,
                                                   const std::string& folder, bool audio) const {
  return recordIn(
      call("history.latest", {{"page", page}, {"address", address}, {"folder", folder}, {"audio", audio}}));
}

std::vector<std::pair<std::string, std::string>> RemoteList::savedFiles(const std::vector<std::string>& keys) const {
  std::vector<std::pair<std::string, std::string>> found;
  if (keys.empty()) return found;
  const auto answer = call("history.saved", {{"keys", keys}});
  if (!answer || !answer->is_object() || !answer->contains("saved") || !(*answer)["saved"].is_array()) return found;
  for (const Json& pair : (*answer)["saved"]) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      found.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return found;
}

std::optional<Json> RemoteList::historyAnswer(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                              std::int64_t offset, std::int64_t limit) const {
  Json params = {{"offset", offset}, {"limit", limit}, {"without", without}};
  if (upTo >= 0) params["upTo"] = upTo;
  auto answer = call("history.page", params);
  if (!answer || !answer->is_object()) return std::nullopt;
  return answer;
}

std::int64_t RemoteList::historyEnd() const {
  const auto answer = historyAnswer(-1, {}, 0, 0);
  return answer ? answer->value("end", std::int64_t{0}) : 0;
}

std::int64_t RemoteList::historyCount(std::int64_t upTo, const std::vector<std::int64_t>& without) const {
  const auto answer = historyAnswer(upTo, without, 0, 0);
  return answer ? answer->value("count", std::int64_t{0}) : 0;
}

std::vector<DownloadRecord> RemoteList::historyPage(std::int64_t upTo, const std::vector<std::int64_t>& without,
                                                    std::int64_t offset, std::int64_t limit) const {
  std::vector<DownloadRecord> rows;
  if (const auto answer = historyAnswer(upTo, without, offset, limit)) recordsIn(*answer, rows);
  return rows;
}

bool RemoteList::downloadsAfter(std::int64_t after, std::int64_t limit, std::vector<DownloadRecord>& rows,
                                HistoryProblem* problem) const {
  const auto answer = call("downloads.page", {{"after", after}, {"limit", limit}});
  if (!answer || !answer->is_object()) {
    if (problem) *problem = {HistoryProblem::Kind::cannotOpen, historyPath_, ""};
    return false;
  }
  recordsIn(*answer, rows);
  if (answer->contains("problem")) {
    if (problem) *problem = protocol::problemOf((*answer)["problem"]);
    return false;
  }
  return true;
}

std::int64_t RemoteList::lastId() const {
  const auto answer = call("downloads.page", {{"after", 0}, {"limit", 0}});
  return answer && answer->is_object() ? answer->value("last", std::int64_t{0}) : 0;
}

}  // namespace zumelo
