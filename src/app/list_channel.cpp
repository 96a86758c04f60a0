/*
 * Serves one download list over a local socket and lets other processes drive it, using lines of
 * escaped, tab-separated fields. On the owner's side, an acceptor thread takes each connection
 * from the same user and gives it two threads. A reader thread parses and answers requests, and a
 * writer thread drains that connection's line queue. List events reach every watching connection
 * through the same queue, so nothing waits on a slow client. On a client's side, one reader thread
 * sorts incoming lines into answers, which go to the single waiting ask(), and events, which
 * update a local mirror before reaching the listener.
 */
#include "app/list_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>

#include "app/download_queue.h"
#include "net/address.h"
#include "platform/local_socket.h"

namespace zumelo {
namespace {

// How many lines may wait for a client that does not read; past that it
// is let go rather than let the owner's memory grow.
constexpr std::size_t kMaxWaitingLines = 100000;
// How long a client waits for an answer before it takes the owner as gone.
constexpr std::chrono::seconds kAnswerWait{30};

// Escapes exactly the characters fieldsOf reads back: a backslash becomes two backslashes, and
// tab, LF and CR become a backslash followed by t, n or r, so no field carries a raw separator or
// line end.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits on raw tabs and undoes escaped(). It always returns at least one field, so an empty line
// gives one empty field. A backslash before any other character yields that character, and a lone
// backslash at the very end is kept. Example: the bytes a, backslash, t, b, tab, c give two
// fields, "a<tab>b" and "c".
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Produces the form both sides send: escaped fields joined by tabs, ending in LF. fieldsOf on the
// line without its LF gives the fields back.
std::string lineOf(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\t';
    out += escaped(fields[i]);
  }
  return out + '\n';
}

// Reads a whole decimal number. Empty text, no digits or trailing characters give 0, so both "12x"
// and "" read as 0. decodeRecord then refuses a zero id.
std::int64_t number(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && !text.empty() ? v : 0;
}

// The fields of a record, in wire order.
std::vector<std::string> recordFields(const DownloadRecord& r) {
  // This order is the wire layout and must stay in step with the indexes decodeRecord reads and
  // with kRecordFields. The speed is sent as a whole number of bytes per second.
  return {std::to_string(r.id),         r.address,
          r.folder,                     r.fileName,
          r.replace ? "1" : "0",        r.openAfter ? "1" : "0",
          jobPhaseName(r.phase),        std::to_string(r.bytes),
          std::to_string(r.total),      r.validator,
          r.failure,                    failureCodeName(r.failureCode),
          std::to_string(r.httpStatus), r.savedPath,
          std::to_string(r.addedMs),    r.site,
          r.page,                       r.source,
          std::to_string(r.liveBytes),  std::to_string(r.shownTotal),
          std::to_string(static_cast<std::int64_t>(r.bytesPerSecond)),
          std::to_string(r.connections), r.opening ? "1" : "0",
          r.notice,                     r.audio ? "1" : "0",
          r.artist};
}
// Counts the entries recordFields returns.
constexpr std::size_t kRecordFields = 26;

}  // namespace

std::string encodeRecord(const DownloadRecord& record) {
  const std::string line = lineOf(recordFields(record));
  // The same line without its LF, so a caller can put it after a verb.
  return line.substr(0, line.size() - 1);
}

namespace {

// A change of the list as the owner tells its clients: the address as it
// may be shown (a password in it masked); the owner alone keeps the real
// one, which its transfers need.
std::string changedLine(DownloadRecord record) {
  // The record is taken by value, so masking the address here leaves the caller's record, with the
  // real address, as it was.
  record.address = shownAddress(record.address);
  return "!c\t" + encodeRecord(record) + "\n";
}

}  // namespace

// Reads 26 fields starting at `from` (1 after a verb) and ignores any that follow. Flags are true
// only for exactly "1", and numbers that do not parse become 0. Returns false when there are too
// few fields or when the id is not positive; in the second case `r` has already been filled.
bool decodeRecord(const std::vector<std::string>& f, std::size_t from, DownloadRecord& r) {
  if (f.size() < from + kRecordFields) return false;
  const auto at = [&](std::size_t i) -> const std::string& { return f[from + i]; };
  r.id = number(at(0));
  r.address = at(1);
  r.folder = at(2);
  r.fileName = at(3);
  r.replace = at(4) == "1";
  r.openAfter = at(5) == "1";
  r.phase = jobPhaseFromName(at(6));
  r.bytes = number(at(7));
  r.total = number(at(8));
  r.validator = at(9);
  r.failure = at(10);
  r.failureCode = failureCodeFromName(at(11));
  r.httpStatus = static_cast<long>(number(at(12)));
  r.savedPath = at(13);
  r.addedMs = number(at(14));
  r.site = at(15);
  r.page = at(16);
  r.source = at(17);
  r.liveBytes = number(at(18));
  r.shownTotal = number(at(19));
  r.bytesPerSecond = static_cast<double>(number(at(20)));
  r.connections = static_cast<int>(number(at(21)));
  r.opening = at(22) == "1";
  r.notice = at(23);
  r.audio = at(24) == "1";
  r.artist = at(25);
  return r.id > 0;
}

std::string listChannelPath(const std::string& databasePath) {
  // Without a database there is no channel; callers get "" just as they do for a path that is too
  // long.
  if (databasePath.empty()) return "";
  // The database's path, hashed (FNV-1a), names the socket.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : databasePath) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  // The name is "list-", 16 hex digits and ".sock", which is 26 characters and fits the 32-byte
  // buffer.
  std::snprintf(name, sizeof name, "list-%016llx.sock", static_cast<unsigned long long>(hash));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without an absolute runtime directory, the socket goes beside the database. If the database
  // path has no slash, rfind gives npos, npos plus one is 0, and the bare name results, relative
  // to the current directory.
  std::string path = runtime && runtime[0] == '/' ? std::string(runtime) + "/zumelo/" + name
                                                  : databasePath.substr(0, databasePath.rfind('/') + 1) + name;
  // A socket's path has room for 107 bytes.
  return path.size() < 108 ? path : "";
}

// ---- The owner's side ----

struct ListServer::Connection {
  // One client on the owner's side. Its reader thread answers requests and its writer thread sends
  // queued lines. Once `closed` is set it stays set, and it is always set together with a shutdown
  // of the socket, which ends both threads.
  explicit Connection(int socket) : fd(socket) {}
  int fd;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> out;  // under mutex
  bool watching = false;        // under mutex: hears the list's events
  bool closed = false;          // under mutex
  std::thread reader;
  std::thread writer;

  // Queues a line; the writer sends it. Never waits on the client.
  void send(std::string line, bool event) {
    std::lock_guard lock(mutex);
    // Events skip a connection until it has asked to watch, while replies always go. After
    // closing, nothing more is queued.
    if (closed || (event && !watching)) return;
    // When the queue is full, the client loses the whole connection rather than one line in the
    // middle of the list. The shutdown also ends its reader.
    if (out.size() >= kMaxWaitingLines) {
      closed = true;
      ::shutdown(fd, SHUT_RDWR);
    } else {
      out.push_back(std::move(line));
    }
    ready.notify_all();
  }
  // Shutting the socket down, rather than closing it, wakes a thread blocked on it while the
  // descriptor stays valid. The descriptor is closed only after both threads are joined.
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
    ready.notify_all();
  }
  // Sends lines in queue order, with the lock released during each send so send() never waits on
  // the client. Lines still queued at close are tried, but sending on the shut-down socket fails,
  // so the writer ends at the first failure or when the queue is empty.
  void write() {
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || !out.empty(); });
        if (out.empty()) return;
        line = std::move(out.front());
        out.pop_front();
      }
      if (!sendAllLocal(fd, line)) {
        close();
        return;
      }
    }
  }
};

// Returns null when the socket cannot be listened on. Otherwise the acceptor runs from
// construction on.
std::unique_ptr<ListServer> ListServer::start(const std::string& path, DownloadList& list,
                                              std::function<bool()> raise) {
  const int fd = listenLocal(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ListServer>(new ListServer(path, fd, list, std::move(raise)));
}

ListServer::ListServer(std::string path, int fd, DownloadList& list, std::function<bool()> raise)
    : path_(std::move(path)), fd_(fd), list_(list), raise_(std::move(raise)) {
  // The thread starts only after every member it uses (fd_, list_, connections_) is set.
  acceptor_ = std::thread([this] { accept(); });
}

ListServer::~ListServer() {
  // accept() returns once the socket is shut down.
  ::shutdown(fd_, SHUT_RDWR);
  acceptor_.join();
  ::unlink(path_.c_str());
  ::close(fd_);
  // The connections are taken out under mutex_ and joined without holding it, so a broadcast()
  // from another thread is not held up while threads end. No new connection can arrive, since the
  // acceptor has already been joined.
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
      // An interrupted call, or a connection that vanished before it was taken, is retried. Any
      // other failure ends the acceptor, including the one the destructor's shutdown causes.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // A connection from another user is closed without an answer.
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<Connection>(fd);
    std::lock_guard lock(mutex_);
    // Connections whose client went are let go.
    for (auto it = connections_.begin(); it != connections_.end();) {
      bool closed = false;
      {
        std::lock_guard own((*it)->mutex);
        // A closed connection's socket is already shut down, so both of its threads are ending and
        // the joins below finish.
        closed = (*it)->closed;
      }
      if (closed) {
        (*it)->reader.join();
        (*it)->writer.join();
        ::close((*it)->fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // Both threads share ownership of the connection. It is listed under mutex_ only once its
    // writer runs, so a broadcast can only reach it when a writer is there.
    connection->writer = std::thread([connection] { connection->write(); });
    connection->reader = std::thread([this, connection] { serve(connection); });
    connections_.push_back(std::move(connection));
  }
}

// Answers lines until the client closes or the socket is shut down. It then marks the connection
// closed, so its writer ends and the next accept reaps it.
void ListServer::serve(const std::shared_ptr<Connection>& connection) {
  LineReader reader(connection->fd);
  std::string line;
  while (reader.next(line)) answer(*connection, fieldsOf(line));
  connection->close();
}

void ListServer::answer(Connection& c, const std::vector<std::string>& request) {
  // The request is never empty, since fieldsOf gives at least one field. Each request gets exactly
  // one "=" line, in order, which is what lets the client pair answers with requests.
  const std::string& verb = request[0];
  // The id is 0 when the second field is missing or is not a number.
  const std::int64_t id = request.size() > 1 ? number(request[1]) : 0;
  const auto reply = [&c](const std::vector<std::string>& fields) { c.send(lineOf(fields), false); };
  if (verb == "watch") {
    // Every download as it stands, then every change: both go through this
    // connection's line queue, so they keep their order.
    std::lock_guard lock(c.mutex);
    c.watching = true;
    if (!c.closed) {
      // These lines are queued directly under the lock that send() takes, so no event can fall
      // between the snapshot and the =ok. Because =ok goes last, the client's mirror holds the
      // whole list by the time connect() sees the answer.
      for (const DownloadRecord& r : list_.snapshot()) c.out.push_back(changedLine(r));
      c.out.push_back(lineOf({"=ok", list_.keepsHistory() ? "1" : "0"}));
    }
    c.ready.notify_all();
  } else if (verb == "add") {
    DownloadRecord fresh;
    // A record that does not decode, because it has too few fields or a non-positive id, is
    // answered with id 0 and is not added.
    reply({"=ok", std::to_string(decodeRecord(request, 1, fresh) ? list_.add(fresh) : 0)});
  } else if (verb == "temp") {
    reply({"=ok", list_.tempPath(id)});
  } else if (verb == "raise") {
    // The answer is "1" only when a raise function was given and it reported success.
    reply({"=ok", raise_ && raise_() ? "1" : "0"});
  } else {
    if (verb == "pause") list_.pause(id);
    else if (verb == "resume") list_.resume(id);
    else if (verb == "cancel") list_.cancel(id);
    else if (verb == "restart") list_.restart(id);
    else if (verb == "remove") list_.remove(id, request.size() > 2 && request[2] == "1");
    // Every other verb, including an unknown one, gets a bare =ok, whatever the list did with the
    // id.
    reply({"=ok"});
  }
}

void ListServer::broadcast(const std::string& line) {
  // Holds mutex_ so the set of connections stays fixed during the loop. Since send() only queues,
  // a stalled client delays nobody.
  std::lock_guard lock(mutex_);
  for (const auto& c : connections_) c->send(line, true);
}

void ListServer::changed(const DownloadRecord& record) { broadcast(changedLine(record)); }
void ListServer::removed(std::int64_t id) { broadcast(lineOf({"!r", std::to_string(id)})); }
void ListServer::problem(const HistoryProblem& p) {
  // The kind goes as its integer value, and the client casts it back.
  broadcast(lineOf({"!p", std::to_string(static_cast<int>(p.kind)), p.path, p.detail}));
}

// ---- A client's side ----

struct RemoteList::State {
  // Shared by the RemoteList and its reader thread, which holds its own reference. The destructor
  // joins that thread before letting go of the state.
  int fd = -1;
  DownloadListener* listener = nullptr;
  std::function<void()> lost;
  mutable std::mutex askMutex;  // one request at a time
  mutable std::mutex mutex;
  std::condition_variable answered;
  std::deque<std::vector<std::string>> answers;  // under mutex
  bool gone = false;                              // under mutex
  bool closing = false;                           // under mutex
  // The owner answered the first request: only the loss of a list that was
  // had is told. A connection that breaks before (an owner dying while it
  // was asked) is a failed connect, not a second loss of the owner.
  bool connected = false;  // under mutex
  // Written only by connect() before it returns. It stays true when not watching, since no answer
  // says otherwise.
  bool keepsHistory = true;
  // The owner's list as its events left it: every download, by id.
  std::map<std::int64_t, DownloadRecord> mirror;  // under mutex
  std::thread reader;

  // Lines starting with "=" are answers, queued for ask() in arrival order. Change and removal
  // lines update the mirror before the listener hears of them, and the listener is called outside
  // the lock. Lines of any other kind, or with too few fields, are skipped.
  void read() {
    LineReader lines(fd);
    std::string line;
    while (lines.next(line)) {
      std::vector<std::string> f = fieldsOf(line);
      if (f[0].empty()) continue;
      if (f[0][0] == '=') {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(f));
        answered.notify_all();
        continue;
      }
      DownloadRecord r;
      if (f[0] == "!c" && decodeRecord(f, 1, r)) {
        {
          std::lock_guard lock(mutex);
          mirror[r.id] = r;
        }
        if (listener) listener->downloadChanged(r);
      } else if (f[0] == "!r" && f.size() > 1) {
        const std::int64_t id = number(f[1]);
        {
          std::lock_guard lock(mutex);
          mirror.erase(id);
        }
        if (listener) listener->downloadRemoved(id);
      } else if (listener && f[0] == "!p" && f.size() > 3) {
        listener->historyProblem({static_cast<HistoryProblem::Kind>(number(f[1])), f[2], f[3]});
      }
    }
    // When the connection ends, setting gone wakes any waiting ask(). lost runs only for a list
    // that was connected, never during destruction, and at most once, because this loop ends once.
    bool tell = false;
    {
      std::lock_guard lock(mutex);
      gone = true;
      tell = !closing && connected;
      answered.notify_all();
    }
    if (tell && lost) lost();
  }
};

std::unique_ptr<RemoteList> RemoteList::connect(const std::string& path, DownloadListener* listener,
                                                std::function<void()> lost, bool watch,
                                                SocketRefusal* refused) {
  const int fd = connectLocal(path, refused);
  if (fd < 0) return nullptr;
  auto state = std::make_shared<State>();
  state->fd = fd;
  state->listener = listener;
  state->lost = std::move(lost);
  // The reader must run before the watch request, since only the reader delivers the answer.
  state->reader = std::thread([state] { state->read(); });
  std::unique_ptr<RemoteList> remote(new RemoteList(state));
  if (watch) {
    // From here on the owner's events come; the answer says whether it
    // keeps the history.
    const auto answer = remote->ask({"watch"});
    // Returning null destroys `remote`, whose destructor sets closing, so lost is not called for a
    // connect that failed.
    if (answer.empty()) return nullptr;
    state->keepsHistory = answer[0].size() > 1 && answer[0][1] == "1";
  }
  std::lock_guard lock(state->mutex);
  if (state->gone) return nullptr;  // lost already: nobody will be told
  // This is set under the lock read() checks, so a loss after this point is told and a loss before
  // it is not.
  state->connected = true;
  return remote;
}

RemoteList::RemoteList(std::shared_ptr<State> state) : state_(std::move(state)) {}

// closing is set first, so the reader, woken by the shutdown, does not call lost.
RemoteList::~RemoteList() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  ::shutdown(state_->fd, SHUT_RDWR);
  state_->reader.join();
  ::close(state_->fd);
}

// askMutex lets only one request wait at a time, so the first queued answer belongs to it. Returns
// empty when the send fails, when kAnswerWait passes without an answer, or when the connection
// ended with no answer queued.
std::vector<std::vector<std::string>> RemoteList::ask(const std::vector<std::string>& request) const {
  State& s = *state_;
  std::lock_guard one(s.askMutex);
  if (!sendAllLocal(s.fd, lineOf(request))) return {};
  std::unique_lock lock(s.mutex);
  if (!s.answered.wait_for(lock, kAnswerWait, [&] { return !s.answers.empty() || s.gone; })) return {};
  if (s.answers.empty()) return {};
  std::vector<std::vector<std::string>> out{std::move(s.answers.front())};
  s.answers.pop_front();
  return out;
}

bool RemoteList::raiseWindow() {
  const auto answer = ask({"raise"});
  return !answer.empty() && answer[0].size() > 1 && answer[0][1] == "1";
}

std::int64_t RemoteList::add(DownloadRecord fresh) {
  // recordFields puts the id first, so once the verb is inserted, request[1] is the id field.
  std::vector<std::string> request = recordFields(fresh);
  request.insert(request.begin(), "add");
  request[1] = "1";  // a placeholder id, so that the record reads
  const auto answer = ask(request);
  const std::int64_t id = answer.empty() || answer[0].size() < 2 ? 0 : number(answer[0][1]);
  if (id > 0) {
    // Listed at once, as the owner lists it, until its own event comes.
    std::lock_guard lock(state_->mutex);
    // The owner's own change event may arrive before its answer. In that case the mirror already
    // holds the owner's record, and it is kept.
    if (!state_->mirror.count(id)) {
      fresh.id = id;
      fresh.phase = JobPhase::waiting;
      state_->mirror[id] = fresh;
    }
  }
  return id;
}

void RemoteList::pause(std::int64_t id) { ask({"pause", std::to_string(id)}); }
void RemoteList::resume(std::int64_t id) { ask({"resume", std::to_string(id)}); }
void RemoteList::cancel(std::int64_t id) { ask({"cancel", std::to_string(id)}); }
void RemoteList::restart(std::int64_t id) { ask({"restart", std::to_string(id)}); }
void RemoteList::remove(std::int64_t id, bool withFile) { ask({"remove", std::to_string(id), withFile ? "1" : "0"}); }
// How many run at once is the owner's setting.
void RemoteList::setMaxRunning(int) {}

std::vector<DownloadRecord> RemoteList::snapshot() const {
  std::lock_guard lock(state_->mutex);
  std::vector<DownloadRecord> out;
  out.reserve(state_->mirror.size());
  // Copies the mirror in ascending id order, as the map keeps it.
  for (const auto& [id, r] : state_->mirror) out.push_back(r);
  return out;
}

bool RemoteList::keepsHistory() const { return state_->keepsHistory; }

std::string RemoteList::tempPath(std::int64_t id) const {
  const auto answer = ask({"temp", std::to_string(id)});
  // Returns "" when the owner is gone or did not answer.
  return answer.empty() || answer[0].size() < 2 ? std::string() : answer[0][1];
}

}  // namespace zumelo
