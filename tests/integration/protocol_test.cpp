// The protocol between the list's owner and its clients, driven from
// outside: raw JSON-RPC lines on the owner's socket, command lines beside
// the owner, and the example client of docs/protocol.md run by Python.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/history/download_store.h"
#include "core/protocol/protocol.h"
#include "core/protocol/session_service.h"
#include "core/words/wording.h"
#include "cli_fixture.h"
#include "download_run.h"
#include "platform/local_socket.h"
#include "test_paths.h"
#include "wait_until.h"

namespace zumelo {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::holdsFilePattern;
using test::slurp;

// A client speaking the protocol's lines as they are.
class RawClient {
 public:
  explicit RawClient(const std::string& path) : fd_(connectLocal(path)), reader_(fd_) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& line) { return sendAllLocal(fd_, line + "\n"); }
  bool sendBytes(const std::string& bytes) { return sendAllLocal(fd_, bytes); }
  // The next message; none once the owner closed the connection.
  std::optional<json> next() {
    std::string line;
    if (!reader_.next(line)) return std::nullopt;
    return json::parse(line, nullptr, false);
  }
  // Sends `line` and returns the answer to it (notifications before it are
  // left); null when the connection ended first.
  json ask(const std::string& line) {
    send(line);
    for (;;) {
      const auto m = next();
      if (!m) return nullptr;
      if (m->is_array() || m->contains("id")) return *m;
    }
  }
  json call(const std::string& method, const json& params = json::object()) {
    return ask(json{{"jsonrpc", "2.0"}, {"id", ++lastId_}, {"method", method}, {"params", params}}.dump());
  }
  json hello(const std::string& version = "1.0") { return call("hello", {{"protocol", version}, {"language", "zh"}}); }

 private:
  int fd_;
  LineReader reader_;
  int lastId_ = 0;
};

int codeOf(const json& answer) {
  return answer.is_object() && answer.contains("error") ? answer["error"].value("code", 0) : 0;
}

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

class ProtocolTest : public test::CliTest {
 protected:
  std::string channel() const { return listChannelPath((dir / "xdg-data" / "zumelo" / "downloads.db").string()); }

  // What a request may not change: every download's name and phase, and
  // the settings.
  std::string listState() const {
    std::string state;
    for (const DownloadRecord& r : owner->downloads()) {
      state += std::to_string(r.id) + " " + r.fileName + " " + jobPhaseName(r.phase) + "\n";
    }
    const Settings s = owner->settings();
    return state + s.proxy + " " + std::to_string(s.limitRate) + " " + std::to_string(s.jobs);
  }
};

TEST(ProtocolRecord, AnAddsQualityCrossesAndOneNoStreamHasIsRefused) {
  DownloadRequest r;
  r.address = "http://h.example/master.m3u8";
  r.folder = "/s/";
  for (const char* quality : {"", "best", "worst", "audio", "720", "99999"}) {
    r.quality = quality;
    std::string wrong;
    const auto back = protocol::requestOf(protocol::requestJson(r), wrong);
    ASSERT_TRUE(back) << quality << " " << wrong;
    EXPECT_EQ(back->quality, quality);
  }
  for (const char* quality : {"tall", "0", "0720", "100000", "-1", "720p"}) {
    r.quality = quality;
    std::string wrong;
    EXPECT_FALSE(protocol::requestOf(protocol::requestJson(r), wrong)) << quality;
    EXPECT_EQ(wrong, "quality");
  }
}

TEST(ProtocolRecord, AHitsPictureLengthAlbumAndYearCrossBothWays) {
  ResultRow h;
  h.rowNumber = "1", h.title = "倔强", h.detail = "五月天", h.pageAddress = "http://www.yueku.example/video/2029";
  h.source = "乐库", h.site = "yueku", h.kind = "video", h.thumbnail = "http://api.yueku.example/covers/2029.jpg";
  h.duration = "04:20", h.album = "五月天 精选 2007", h.year = "2007";
  const json written = protocol::hitJson(h);
  EXPECT_EQ(written["thumbnail"], h.thumbnail);
  EXPECT_EQ(written["year"], "2007");
  std::string wrong;
  const auto back = protocol::hitOf(written, wrong);
  ASSERT_TRUE(back) << wrong;
  EXPECT_EQ(protocol::hitJson(*back), written);
  // A hit of a client that knows nothing of them reads them as none.
  json older = written;
  for (const char* key : {"thumbnail", "duration", "album", "year"}) older.erase(key);
  ASSERT_TRUE(protocol::hitOf(older, wrong));
  EXPECT_EQ(protocol::hitOf(older, wrong)->album, "");
  json bad = written;
  bad["year"] = 2007;
  EXPECT_FALSE(protocol::hitOf(bad, wrong));
  EXPECT_EQ(wrong, "year");
}

TEST(ProtocolRecord, EveryFieldCrossesBothWaysAndAWrongTypeIsNamed) {
  // Each field as docs/protocol.md names it, with a value other than its
  // default: written, read back and written again unchanged.
  DownloadRecord r;
  r.id = 7, r.address = "http://u:pw@h.example/a b.mp4", r.folder = "/s/", r.fileName = "a b.mp4";
  r.phase = JobPhase::paused, r.bytes = 11, r.liveBytes = 12, r.total = 13, r.shownTotal = 14;
  r.bytesPerSecond = 1500.7, r.connections = 3, r.maxConnections = 4, r.limitRate = 20480;
  r.replace = r.openAfter = r.opening = r.held = r.audio = true, r.artist = "周杰伦";
  r.validator = "\"e1\"", r.failureCode = FailureCode::proxy, r.httpStatus = 503;
  r.failureDetail = "http://proxy.example:3128", r.failureVariant = 2;
  r.savedPath = "/s/a.mp4", r.notice = "n", r.addedMs = 1700000000000, r.site = "yinyuetai";
  r.page = "http://v/1", r.source = "PPS", r.kind = "pps", r.limitGroup = "cli-1";
  r.stream = "hls", r.quality = "720", r.piecesDone = 5, r.pieces = 12;
  r.cookieFile = "/c/cookies.txt", r.album = "叶惠美", r.year = "2003", r.thumbnail = "http://i.example/1.jpg";
  r.title = "晴天", r.audioFormat = "mp3", r.tagNote = DownloadRecord::kCoverUnreachable;
  const json expected = {
      {"id", 7}, {"address", "http://u:***@h.example/a b.mp4"}, {"folder", "/s/"}, {"fileName", "a b.mp4"},
      {"phase", "paused"}, {"bytes", 11}, {"liveBytes", 12}, {"total", 13}, {"shownTotal", 14},
      {"bytesPerSecond", 1500}, {"connections", 3}, {"maxConnections", 4}, {"limitRate", 20480},
      {"replace", true}, {"openAfter", true}, {"opening", true}, {"held", true}, {"audio", true},
      {"artist", "周杰伦"}, {"validator", "\"e1\""},
      {"failure", "无法使用代理（连不上代理服务器）：http://proxy.example:3128"}, {"failureCode", "proxy"},
      {"httpStatus", 503}, {"failureDetail", "http://proxy.example:3128"}, {"failureVariant", 2}, {"savedPath", "/s/a.mp4"}, {"notice", "n"}, {"addedMs", 1700000000000},
      {"site", "yinyuetai"}, {"page", "http://v/1"}, {"source", "PPS"}, {"kind", "pps"}, {"limitGroup", "cli-1"},
      {"stream", "hls"}, {"quality", "720"}, {"piecesDone", 5}, {"pieces", 12},
      {"cookieFile", "/c/cookies.txt"}, {"album", "叶惠美"}, {"year", "2003"}, {"thumbnail", "http://i.example/1.jpg"},
      {"title", "晴天"}, {"audioFormat", "mp3"}, {"tagNote", "cover-unreachable"}};
  const json written = protocol::recordJson(r);
  EXPECT_EQ(written, expected) << written.dump();
  std::string wrong;
  const auto back = protocol::recordOf(written, wrong);
  ASSERT_TRUE(back) << wrong;
  EXPECT_EQ(protocol::recordJson(*back), expected);
  for (const char* key : {"id", "phase", "held", "bytesPerSecond", "failureCode", "kind"}) {
    json bad = written;
    bad[key] = json::array();
    wrong.clear();
    EXPECT_FALSE(protocol::recordOf(bad, wrong)) << key;
    EXPECT_EQ(wrong, key);
  }
}

// The methods the page's "### " headings under "## Methods" name (a heading
// may name several, comma-separated).
std::set<std::string> documentedMethods() {
  std::istringstream page(slurp(test::paths::protocolDoc));
  std::set<std::string> names;
  bool methods = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind("## ", 0) == 0) methods = line == "## Methods";
    if (!methods || line.rfind("### ", 0) != 0) continue;
    std::istringstream heading(line.substr(4));
    for (std::string name; std::getline(heading, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      names.insert(name);
    }
  }
  return names;
}

TEST_F(ProtocolTest, EveryMethodServedIsDocumentedAndEveryDocumentedOneIsServed) {
  std::set<std::string> served{std::string(ListServer::kHello), std::string(ListServer::kSubscribe)};
  for (const std::string& name : SessionService::methodNames()) served.insert(name);
  const std::set<std::string> documented = documentedMethods();
  ASSERT_GT(documented.size(), 10u);
  EXPECT_EQ(served, documented);
  // Over the wire, each documented method is one the owner knows: called
  // without its parameters, it is refused for them, never as unknown.
  startOwner();
  RawClient client(channel());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.hello().contains("result"));
  for (const std::string& name : documented) {
    const json answer = client.call(name, json::object());
    EXPECT_NE(codeOf(answer), -32601) << name << ": " << answer;
  }
  EXPECT_EQ(codeOf(client.call("download.tempPaths")), -32601);
}

TEST_F(ProtocolTest, ARequestThatFailsSaysWhyWithItsCodeAndChangesNothing) {
  sites->setFile("held.mp4", 2 * 1024 * 1024);
  sites->setFileFaults("held.mp4", {.holdAt = 300000});
  Session& list = startOwner();
  DownloadRequest held;
  held.address = fileUrl("held.mp4");
  held.folder = (dir / "save").string();
  held.fileName = "held.mp4";
  ASSERT_EQ(list.add(held, TakenName::exact, Earlier::ignore).kind, AddOutcome::added);
  ASSERT_TRUE(ownerEvents.downloadReaches(1, JobPhase::running));

  RawClient client(channel());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(codeOf(client.call("downloads.list")), -32006);  // hello first
  EXPECT_EQ(codeOf(client.call("hello", {{"protocol", "1.0"}, {"language", 7}})), -32602);
  const json hello = client.hello();
  ASSERT_TRUE(hello.contains("result")) << hello;
  EXPECT_EQ(hello["result"]["protocol"], "1.0");
  EXPECT_EQ(hello["result"]["program"], ZUMELO_VERSION);

  const std::string before = listState();
  const struct {
    const char* what;
    std::string line;
    int code;
    const char* said;  // in the message
  } cases[] = {
      {"bad JSON", R"({"jsonrpc":"2.0","id":1,"method":)", -32700, "不是 JSON"},
      {"not a request", R"(42)", -32600, "JSON-RPC"},
      {"another JSON-RPC", R"({"jsonrpc":"1.0","id":2,"method":"downloads.list"})", -32600, "JSON-RPC"},
      {"unknown method", R"({"jsonrpc":"2.0","id":3,"method":"frobnicate"})", -32601, "frobnicate"},
      {"an id that is no number", R"({"jsonrpc":"2.0","id":4,"method":"download.pause","params":{"id":"x"}})", -32602,
       "id"},
      {"an unknown download", R"({"jsonrpc":"2.0","id":5,"method":"download.remove","params":{"id":999999}})", -32001,
       "999999"},
      {"garbage to add", R"({"jsonrpc":"2.0","id":6,"method":"download.add","params":{"download":"garbage"}})", -32602,
       "download"},
      {"an add without a folder",
       R"({"jsonrpc":"2.0","id":7,"method":"download.add","params":{"download":{"address":"http://x.test/a.mp4"}}})",
       -32602, "download.folder"},
      {"a state that forbids it", R"({"jsonrpc":"2.0","id":8,"method":"download.resume","params":{"id":1}})", -32002,
       "下载中"},
      {"a setting out of range", R"({"jsonrpc":"2.0","id":9,"method":"settings.set","params":{"settings":{"jobs":99}}})",
       -32602, "settings.jobs"},
      {"a setting of the wrong type",
       R"({"jsonrpc":"2.0","id":10,"method":"settings.set","params":{"settings":{"limitRate":"fast","jobs":2}}})", -32602,
       "settings.limitRate"},
      {"an unknown search site", R"({"jsonrpc":"2.0","id":11,"method":"search","params":{"site":"x","keyword":"k"}})",
       -32602, "site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json answer = client.ask(c.line);
    EXPECT_EQ(codeOf(answer), c.code) << answer;
    EXPECT_NE(answer.dump().find(c.said), std::string::npos) << answer;
    EXPECT_EQ(listState(), before);
  }
  // A batch is answered as one, each request on its own.
  const json batch = client.ask(
      R"([{"jsonrpc":"2.0","id":20,"method":"settings.get"},{"jsonrpc":"2.0","id":21,"method":"nothing"}])");
  ASSERT_TRUE(batch.is_array() && batch.size() == 2u) << batch;
  EXPECT_EQ(batch[0]["result"]["settings"]["jobs"], 3);
  EXPECT_EQ(codeOf(batch[1]), -32601);
  // The connection goes on after every error, and a request that may be
  // done is.
  EXPECT_TRUE(client.call("download.pause", {{"id", 1}}).contains("result"));
  EXPECT_TRUE(ownerEvents.downloadReaches(1, JobPhase::paused));
  sites->release("held.mp4");
}

TEST_F(ProtocolTest, AClientOfAnotherMajorVersionIsRefusedOnBothSides) {
  // The owner's side: told, and the connection ends.
  startOwner();
  {
    RawClient client(channel());
    const json answer = client.hello("2.3");
    EXPECT_EQ(codeOf(answer), -32003) << answer;
    const std::string message = answer["error"].value("message", "");
    EXPECT_NE(message.find("1.0"), std::string::npos) << message;
    EXPECT_NE(message.find("2.3"), std::string::npos) << message;
    EXPECT_EQ(client.next(), std::nullopt);
  }
  owner.reset();
  // A client's side: an owner that speaks 2.0 is not used; the command says
  // so and works alone.
  const std::string path = channel();
  const int listening = listenLocal(path);
  ASSERT_GE(listening, 0);
  std::thread newer([listening] {
    for (;;) {
      const int c = ::accept(listening, nullptr, nullptr);
      if (c < 0) return;
      LineReader lines(c);
      std::string line;
      while (lines.next(line)) {
        const json m = json::parse(line, nullptr, false);
        const json answer = {{"jsonrpc", "2.0"}, {"id", m.value("id", 0)}, {"result", {{"protocol", "2.0"}}}};
        sendAllLocal(c, answer.dump() + "\n");
      }
      ::close(c);
    }
  });
  CallFailure failure;
  EXPECT_EQ(RemoteList::connect(path, nullptr, nullptr, true, nullptr, &failure), nullptr);
  EXPECT_EQ(failure.code, -32003);
  sites->setFile("alone.mp4", 1000);
  const int status = run({"download", "--to", (dir / "save").string(), fileUrl("alone.mp4")});
  ::shutdown(listening, SHUT_RDWR);
  newer.join();
  ::close(listening);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("协议版本不同，不会使用：" + path), std::string::npos) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "alone.mp4", 1000));
}

TEST_F(ProtocolTest, AnUnsafeNameIsAnsweredWithTheNameReallyUsedAndARelativeFolderIsRefused) {
  sites->setFile("n.mp4", 4000);
  startOwner();
  RawClient client(channel());
  ASSERT_TRUE(client.hello().contains("result"));
  const std::string folder = (dir / "save").string();
  fs::create_directories(folder);
  for (const char* relative : {"save", "./save", "../x"}) {
    const json answer = client.call(
        "download.add", {{"download", {{"address", fileUrl("n.mp4")}, {"folder", relative}, {"fileName", "a.mp4"}}}});
    EXPECT_EQ(codeOf(answer), -32602) << answer;
    EXPECT_EQ(answer["error"]["data"].value("field", ""), "download.folder") << answer;
  }
  const std::string names[] = {"../../x.mp4", "/abs.mp4", "", "..", ".", std::string("nul\0.mp4", 8), "line\nbreak.mp4",
                               "abc\u202Egpj.4pm"};
  for (const std::string& name : names) {
    SCOPED_TRACE(json(name).dump());
    const json answer = client.call(
        "download.add", {{"download", {{"address", fileUrl("n.mp4")}, {"folder", folder}, {"fileName", name}}},
                         {"naming", "exact"}, {"earlier", "ignore"}, });
    ASSERT_TRUE(answer.contains("result")) << answer;
    const std::string used = answer["result"].value("fileName", "");
    const std::int64_t id = answer["result"].value("id", std::int64_t{0});
    EXPECT_FALSE(used.empty() || used == "." || used == ".." || used.find('/') != std::string::npos ||
                 used.find('\0') != std::string::npos || used.find('\n') != std::string::npos ||
                 used.find("\u202E") != std::string::npos)
        << used;
    ASSERT_TRUE(ownerEvents.downloadReaches(id, JobPhase::finished));
    // The list names the same file, and that file is there.
    const json got = client.call("download.get", {{"id", id}});
    const std::string saved = got["result"]["download"].value("savedPath", "");
    EXPECT_EQ(fs::path(saved).parent_path().string() + "/", folder + "/") << got;
    EXPECT_TRUE(fs::exists(saved)) << got;
    EXPECT_EQ(got["result"]["download"].value("fileName", ""), fs::path(saved).filename().string()) << got;
  }
}

TEST_F(ProtocolTest, ALineLongerThanOneMebibyteEndsItsConnectionAndTheOwnerStaysFlat) {
  startOwner();
  RawClient client(channel());
  ASSERT_TRUE(client.hello().contains("result"));
  const std::int64_t before = residentBytes();
  // 64 MiB without a newline, as long as the owner reads.
  const std::string chunk(1024 * 1024, 'x');
  int sent = 0;
  while (sent < 64 && client.sendBytes(chunk)) ++sent;
  EXPECT_LT(sent, 64);  // the owner stopped reading past the limit
  const std::optional<json> said = client.next();
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(codeOf(*said), -32004) << *said;
  EXPECT_EQ(client.next(), std::nullopt);
  // The owner keeps what one line may hold, not the 64 MiB sent (the
  // bound leaves room for a sanitizer's shadow of that one line).
  EXPECT_LT(residentBytes() - before, 32 * 1024 * 1024);
  // And serves the next client.
  RawClient next(channel());
  EXPECT_TRUE(next.hello().contains("result"));
}

TEST_F(ProtocolTest, ALineNestedTooDeepIsRefusedBeforeAndAfterHelloAndTheOwnerGoesOn) {
  startOwner();
  // 150 000 levels fit in a line of 300 KB; built and copied by recursion
  // they would overflow the owner's stack.
  const auto nested = [](const char* open, const char* close, int depth) {
    std::string value;
    for (int i = 0; i < depth; ++i) value += open;
    for (int i = 0; i < depth; ++i) value += close;
    return value;
  };
  const std::string deepArray = nested("[", "]", 150000);
  std::string deepObject;
  for (int i = 0; i < 150000; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(150000, '}');
  for (const bool greeted : {false, true}) {
    for (const std::string& deep : {deepArray, deepObject}) {
      SCOPED_TRACE(std::string(greeted ? "after" : "before") + " hello, " + deep.substr(0, 1));
      RawClient client(channel());
      if (greeted) {
        ASSERT_TRUE(client.hello().contains("result"));
      }
      const json answer =
          client.ask(R"({"jsonrpc":"2.0","id":7,"method":"downloads.list","params":{"x":)" + deep + "}}");
      EXPECT_EQ(codeOf(answer), -32600) << answer.dump().substr(0, 200);
      EXPECT_EQ(answer.value("id", json()), 7);
      // The same connection is served on, and so is a new one.
      EXPECT_TRUE(client.hello().contains("result"));
      EXPECT_TRUE(client.call("downloads.list").contains("result"));
      RawClient other(channel());
      EXPECT_TRUE(other.hello().contains("result"));
    }
  }
  // A nesting a request may well use is still read.
  RawClient client(channel());
  ASSERT_TRUE(client.hello().contains("result"));
  const json shallow = client.ask(R"({"jsonrpc":"2.0","id":8,"method":"downloads.list","params":{"x":)" +
                                  nested("[", "]", 40) + "}}");
  EXPECT_TRUE(shallow.contains("result")) << shallow;
}

TEST_F(ProtocolTest, AThousandHeldConnectionsAreBoundedTheRestToldWhyAndARealClientServedAfter) {
  // Room for a thousand sockets on each side.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlimit before = files;
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2500) GTEST_SKIP() << "needs 2500 open files";
  startOwner();
  const auto threads = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return -1;
  };
  const int threadsBefore = threads();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 1000; ++i) {
    held.push_back(std::make_unique<RawClient>(channel()));
    ASSERT_TRUE(held.back()->connected()) << i;  // none refused by a full backlog
  }
  // Those past the bound are told why, then closed.
  const std::optional<json> told = held.back()->next();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ((*told)["method"], "connection.closed") << *told;
  EXPECT_EQ((*told)["params"]["code"], -32008) << *told;
  EXPECT_EQ(held.back()->next(), std::nullopt);
  // Two threads for each connection served, and none for the rest (a
  // thousand connections unbounded would be two thousand); the slack is
  // for threads the owner and a sanitizer's runtime start meanwhile.
  EXPECT_LE(threads() - threadsBefore, 2 * static_cast<int>(protocol::kMaxClients) + 64);
  // One served among them answers; once the held ones go, a new client is
  // served too.
  EXPECT_TRUE(held.front()->hello().contains("result"));
  held.clear();
  RawClient real(channel());
  EXPECT_TRUE(real.hello().contains("result"));
  ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(ProtocolTest, AClientThatNeverReadsHoldsUpNobodyAndIsToldWhyItWasLetGo) {
  constexpr int kDownloads = 10;
  for (int i = 0; i < kDownloads; ++i) sites->setFile("f" + std::to_string(i) + ".mp4", 200000);
  startOwner();
  RawClient sleeper(channel());
  ASSERT_TRUE(sleeper.hello().contains("result"));
  ASSERT_TRUE(sleeper.call("downloads.subscribe").contains("result"));
  // Another client adds downloads whose every event is about 300 KB (the
  // singer's field): far more than the owner keeps for a client that does
  // not read. It follows them to their end by asking, so that no event
  // waits for it, however slow this machine reads.
  RawClient worker(channel());
  ASSERT_TRUE(worker.hello().contains("result"));
  const std::string singer(300 * 1024, 's');
  std::vector<std::int64_t> ids;
  for (int i = 0; i < kDownloads; ++i) {
    const json added = worker.call(
        "download.add", {{"download",
                          {{"address", fileUrl("f" + std::to_string(i) + ".mp4")},
                           {"folder", (dir / "save").string()},
                           {"fileName", "f" + std::to_string(i) + ".mp4"},
                           {"artist", singer}}}});
    ASSERT_TRUE(added.contains("result")) << added.dump().substr(0, 300);
    ids.push_back(added["result"]["id"].get<std::int64_t>());
  }
  for (const std::int64_t id : ids) {
    std::string phase;
    ASSERT_TRUE(test::waitUntil(
        [&] {
          const json got = worker.call("download.get", {{"id", id}});
          phase = got.contains("result") ? got["result"]["download"].value("phase", "") : "gone";
          return phase == "finished" || phase == "failed" || phase == "gone";
        },
        std::chrono::seconds(60)))
        << id;
    ASSERT_EQ(phase, "finished") << id;
  }
  for (int i = 0; i < kDownloads; ++i) {
    EXPECT_TRUE(holdsFilePattern(dir / "save" / ("f" + std::to_string(i) + ".mp4"), 200000));
  }
  // The sleeper, reading at last, finds its connection ended (it would
  // wait here for ever were it kept): told why after what the owner had
  // sent it, unless the owner's send to it timed out first (30 s without a
  // byte read, as on a slow machine), which lets it go without a word.
  std::optional<json> last;
  while (const std::optional<json> m = sleeper.next()) last = m;
  if (last) {
    EXPECT_EQ((*last)["method"], "connection.closed");
    EXPECT_EQ((*last)["params"]["code"], -32005);
  }
}

TEST_F(ProtocolTest, TwoCommandsAddingOneNameAtOnceGetTwoNames) {
  sites->setFile("same.mp4", 300000);
  startOwner();
  const fs::path save = dir / "save";
  const auto start = [&](const std::string& query, const std::string& name) {
    return test::spawnProcess({test::paths::cli, "download", "--to", save.string(), fileUrl("same.mp4") + query}, env(),
                              (dir / (name + ".out")).string(), (dir / (name + ".err")).string());
  };
  const pid_t a = start("?a", "a");
  const pid_t b = start("?b", "b");
  EXPECT_EQ(test::exitStatus(a), 0) << slurp(dir / "a.err");
  EXPECT_EQ(test::exitStatus(b), 0) << slurp(dir / "b.err");
  const std::set<std::string> saved = {slurp(dir / "a.out"), slurp(dir / "b.out")};
  EXPECT_EQ(saved, (std::set<std::string>{(save / "same.mp4").string() + "\n", (save / "same (2).mp4").string() + "\n"}));
  EXPECT_TRUE(holdsFilePattern(save / "same.mp4", 300000));
  EXPECT_TRUE(holdsFilePattern(save / "same (2).mp4", 300000));
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  EXPECT_NE(out.find("same.mp4\""), std::string::npos) << out;
  EXPECT_NE(out.find("same (2).mp4\""), std::string::npos) << out;
}

// When each download first showed bytes and when it ended, by the owner's
// events.
class Stopwatch : public SessionListener {
 public:
  struct Run {
    std::chrono::steady_clock::time_point first, end;
    std::int64_t firstBytes = -1, total = 0;
    DownloadRecord last;
  };
  void downloadChanged(const DownloadRecord& r) override {
    std::lock_guard lock(mutex_);
    Run& run = runs_[r.id];
    if (run.firstBytes < 0 && r.phase == JobPhase::running && r.liveBytes > 0) {
      run.first = std::chrono::steady_clock::now();
      run.firstBytes = r.liveBytes;
    }
    if (r.phase == JobPhase::finished && run.total == 0) {
      run.end = std::chrono::steady_clock::now();
      run.total = r.total;
    }
    run.last = r;
  }
  std::optional<Run> ended(std::int64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = runs_.find(id);
    if (it == runs_.end() || it->second.total == 0) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::int64_t, Run> runs_;
};

TEST_F(ProtocolTest, ACommandsSpeedLimitHoldsForItsDownloadsInTheOwnerBesideItsOverallLimit) {
  constexpr std::int64_t kSize = 100000;
  sites->setFile("limited.mp4", kSize);
  sites->setFile("other.mp4", 300000);
  Stopwatch stopwatch;
  Session& list = startOwner();
  list.addListener(&stopwatch);
  Settings overall = list.settings();
  overall.limitRate = 200 * 1024;
  list.applySettings(overall);
  ASSERT_EQ(run({"download", "--limit-rate", "20k", "--connections", "1", "--jobs", "2", "--to",
                 (dir / "save").string(), fileUrl("limited.mp4")}),
            0)
      << err;
  // How many run at once stays the owner's, and that is said.
  EXPECT_NE(err.find("--jobs 不起作用"), std::string::npos) << err;
  EXPECT_EQ(list.settings().jobs, 3);
  DownloadRequest other;
  other.address = fileUrl("other.mp4");
  other.folder = (dir / "save").string();
  other.fileName = "other.mp4";
  const AddOutcome added = list.add(other, TakenName::exact, Earlier::ignore);
  ASSERT_EQ(added.kind, AddOutcome::added);
  ASSERT_TRUE(test::waitUntil([&] { return stopwatch.ended(added.id).has_value(); }));

  const std::optional<Stopwatch::Run> limited = stopwatch.ended(1);
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(limited->last.limitRate, 20 * 1024);
  EXPECT_EQ(limited->last.maxConnections, 1);
  // At most 22 KB/s from its first bytes to its end (a slower machine only
  // makes it slower).
  const double seconds = std::chrono::duration<double>(limited->end - limited->first).count();
  EXPECT_GE(seconds, static_cast<double>(kSize - limited->firstBytes) / (22 * 1024)) << seconds;
  // The owner's own download has no limit of its own, and the owner's
  // overall limit is as it was.
  EXPECT_EQ(stopwatch.ended(added.id)->last.limitRate, 0);
  EXPECT_EQ(list.settings().limitRate, 200 * 1024);
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "limited.mp4", kSize));
}

TEST_F(ProtocolTest, ACommandsSpeedLimitHoldsForAllItsDownloadsTogetherWhereverTheListIsOwned) {
  // Three files under one --limit-rate, running at once: together at most
  // the limit, so about three times as long as one alone would take. (A
  // limit of each download's own would end them all in a third of that; a
  // slower machine only makes it slower.)
  constexpr std::int64_t kSize = 40000;
  constexpr double kLimit = 40 * 1024;
  std::vector<std::string> addresses;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    sites->setFile(name, kSize);
    addresses.push_back(fileUrl(name));
  }
  const auto command = [&](const fs::path& to) {
    std::vector<std::string> args = {"download", "--limit-rate", "40k", "--connections", "1", "--jobs", "3",
                                     "--to", to.string()};
    args.insert(args.end(), addresses.begin(), addresses.end());
    return args;
  };
  {
    SCOPED_TRACE("the command owns the list");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(command(dir / "alone")), 0) << err;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 0.9 * 3 * kSize / kLimit) << seconds;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) EXPECT_TRUE(holdsFilePattern(dir / "alone" / name, kSize));
  }
  SCOPED_TRACE("beside an owner");
  Stopwatch stopwatch;
  Session& list = startOwner();
  list.addListener(&stopwatch);
  ASSERT_EQ(run(command(dir / "beside")), 0) << err;
  std::vector<Stopwatch::Run> runs;
  for (const DownloadRecord& r : list.downloads()) {
    if (r.folder.find("beside") == std::string::npos) continue;
    const auto ended = stopwatch.ended(r.id);
    ASSERT_TRUE(ended.has_value()) << r.fileName;
    runs.push_back(*ended);
  }
  ASSERT_EQ(runs.size(), 3u);
  // One group, its own: a later command's downloads do not share it.
  EXPECT_FALSE(runs[0].last.limitGroup.empty());
  for (const auto& r : runs) EXPECT_EQ(r.last.limitGroup, runs[0].last.limitGroup);
  auto first = runs[0].first, end = runs[0].end;
  std::int64_t early = 0;
  for (const auto& r : runs) {
    first = std::min(first, r.first);
    end = std::max(end, r.end);
    early += r.firstBytes;
  }
  const double seconds = std::chrono::duration<double>(end - first).count();
  EXPECT_GE(seconds, 0.9 * static_cast<double>(3 * kSize - early) / kLimit) << seconds;
  ASSERT_EQ(run({"download", "--limit-rate", "40k", "--to", (dir / "later").string(), addresses[0]}), 0) << err;
  for (const DownloadRecord& r : list.downloads()) {
    if (r.folder.find("later") != std::string::npos) {
      EXPECT_NE(r.limitGroup, runs[0].last.limitGroup);
    }
  }
}

TEST_F(ProtocolTest, TheExampleClientOfTheDocsSearchesAddsFollowsAndRemoves) {
  sites->setYinyuetaiHits("晴天", test::hits(2, "晴天"));
  startOwner();
  // The example as the page shows it.
  const std::string page = slurp(test::paths::protocolDoc);
  const std::size_t from = page.find("```python\n", page.find("## Example client"));
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = page.find("```", from + 10);
  const std::string code = page.substr(from + 10, to - from - 10);
  std::ofstream(dir / "client.py") << code;
  const fs::path save = dir / "save";
  const pid_t python = test::spawnProcess({"/usr/bin/python3", (dir / "client.py").string(), channel(), "yinyuetai", "晴天",
                                           save.string()},
                                          env(), (dir / "py.out").string(), (dir / "py.err").string());
  ASSERT_EQ(test::exitStatus(python), 0) << slurp(dir / "py.err");
  const std::string said = slurp(dir / "py.out");
  const std::smatch found = [&] {
    std::smatch m;
    std::regex_search(said, m, std::regex("hit: 晴天 1\nfinished (.*)\nremoved 1\n"));
    return m;
  }();
  ASSERT_FALSE(found.empty()) << said;
  const fs::path file = found[1].str();
  EXPECT_EQ(file.parent_path(), save);
  EXPECT_TRUE(fs::file_size(file) > 0);
  ASSERT_TRUE(test::waitUntil([&] { return owner->downloads().empty(); }));
}

TEST_F(ProtocolTest, TheCommandLineSaysEachPhaseAsTheWindowDoesInBothLanguages) {
  // One download of each phase in the history, as the list shows it.
  const fs::path data = dir / "xdg-data" / "zumelo";
  fs::create_directories(data);
  std::vector<DownloadRecord> records;
  for (const JobPhase phase : {JobPhase::waiting, JobPhase::paused, JobPhase::placing, JobPhase::finished,
                               JobPhase::failed, JobPhase::cancelled}) {
    DownloadRecord r;
    r.id = static_cast<std::int64_t>(records.size()) + 1;
    r.address = "http://x.test/" + std::to_string(r.id) + ".mp4";
    r.folder = (dir / "save").string() + "/";
    r.fileName = std::to_string(r.id) + ".mp4";
    r.phase = phase;
    r.total = 1000;
    if (phase == JobPhase::failed) {
      r.failureCode = FailureCode::http;
      r.httpStatus = 404;
    }
    records.push_back(r);
  }
  {
    DownloadStore store((data / "downloads.db").string());
    ASSERT_TRUE(store.ok());
    std::vector<DownloadStore::Change> changes;
    for (const DownloadRecord& r : records) changes.push_back({r.id, r});
    ASSERT_TRUE(store.write(changes));
  }
  for (const auto& [lang, language] : {std::pair{"zh_CN.UTF-8", Language::chinese}, {"en_US.UTF-8", Language::english}}) {
    SCOPED_TRACE(lang);
    ASSERT_EQ(run({"list"}, lang), 0) << err;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the header
    for (const DownloadRecord& r : records) {
      ASSERT_TRUE(std::getline(lines, line)) << out;
      EXPECT_NE(line.find("  " + phaseText(r, language) + "  "), std::string::npos) << line;
    }
  }
  // The failure's words are the language's alone.
  EXPECT_NE(out.find("failed: the server refused the file, HTTP 404"), std::string::npos) << out;
  EXPECT_EQ(out.find("服务器"), std::string::npos) << out;
}

TEST_F(ProtocolTest, AHitTheOwnerDownloadedIsMarkedInASearchOfAnotherProcess) {
  sites->setYinyuetaiHits("owned", {{"晴天", "周杰伦", "6101"}, {"稻香", "周杰伦", "6102"}});
  sites->setFile("6102.mp4", 5000);
  Session& owning = startOwner();
  DownloadRequest song;
  song.address = fileUrl("6102.mp4");
  song.folder = (dir / "save").string();
  song.fileName = "稻香.mp4";
  song.site = "yinyuetai";
  song.page = "http://v.yinyuetai.com/video/6102";
  ASSERT_EQ(owning.add(song, TakenName::exact, Earlier::ignore).kind, AddOutcome::added);
  ASSERT_TRUE(test::waitUntil([&] {
    const auto listed = owning.downloads();
    return listed.size() == 1 && listed[0].phase == JobPhase::finished;
  }));
  // The command asks the owner (history.saved), which holds the list.
  ASSERT_EQ(run({"search", "--json", "owned"}), 0) << err;
  std::istringstream lines(out);
  std::vector<json> hits;
  for (std::string line; std::getline(lines, line);) hits.push_back(json::parse(line, nullptr, false));
  ASSERT_EQ(hits.size(), 2u) << out;
  EXPECT_FALSE(hits[0].contains("downloaded")) << out;
  EXPECT_EQ(hits[1].value("downloaded", ""), (dir / "save" / "稻香.mp4").string()) << out;
}

TEST_F(ProtocolTest, AnOwningCommandRunsItsOwnDownloadsAndTheRestWaitsForResumeAll) {
  constexpr std::int64_t kLeft = 2 * 1024 * 1024;
  sites->setFile("left.mp4", kLeft);
  sites->setFileFaults("left.mp4", {.holdAt = 300000});
  sites->setFile("mine.mp4", 300000);
  // The window leaves a download under way when it ends.
  {
    Session& leaving = startOwner();
    DownloadRequest left;
    left.address = fileUrl("left.mp4");
    left.folder = (dir / "save").string();
    left.fileName = "left.mp4";
    left.maxConnections = 1;
    ASSERT_EQ(leaving.add(left, TakenName::exact, Earlier::ignore).kind, AddOutcome::added);
    ASSERT_TRUE(test::waitUntil([&] { return sites->bytesServed("left.mp4") >= 300000; }));
    owner.reset();
  }
  sites->release("left.mp4");
  const std::size_t leftGets = gets("left.mp4");
  // A command that owns the list runs what it asked for, and only that.
  ASSERT_EQ(run({"download", "--to", (dir / "save").string(), fileUrl("mine.mp4")}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "mine.mp4", 300000));
  EXPECT_EQ(gets("left.mp4"), leftGets);
  ASSERT_EQ(run({"list", "--json"}), 0) << err;
  const json first = json::parse(out.substr(0, out.find('\n')), nullptr, false);
  ASSERT_TRUE(first.is_object()) << out;
  EXPECT_EQ(first.value("id", 0), 1) << out;
  EXPECT_EQ(first.value("phase", ""), "waiting") << out;
  // resume --all goes on with it, from its bytes.
  ASSERT_EQ(run({"resume", "--all"}), 0) << err;
  EXPECT_TRUE(holdsFilePattern(dir / "save" / "left.mp4", kLeft));
  EXPECT_EQ(gets("left.mp4"), leftGets + 1);
  EXPECT_EQ(run({"resume"}), 2);
}

}  // namespace
}  // namespace zumelo
