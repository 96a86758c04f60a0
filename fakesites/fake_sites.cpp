#include "fake_sites.h"

#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

namespace zumelo::fake {
namespace {

// Returns the Host header without its port, e.g. "v.yinyuetai.com:8080" gives "v.yinyuetai.com"; a
// missing header gives an empty host, which matches only host-free pages and routes.
std::string hostOf(const httplib::Request& req) {
  std::string host = req.get_header_value("Host");
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return host;
}

// The iQiyi keyword sits between "/so/q_" and "_ctg_" in the path.
std::string iqiyiKeyword(const std::string& path) {
  const std::size_t start = path.find("/so/q_");
  const std::size_t end = path.find("_ctg_");
  // The path must begin with "/so/q_" and contain "_ctg_", e.g. "/so/q_abc_ctg_MV" gives "abc"
  // before decoding; anything else gives an empty keyword.
  if (start != 0 || end == std::string::npos) return "";
  return httplib::detail::decode_url(path.substr(6, end - 6), false);
}

// The query value after "key=" up to the next "&" + next key (values of the
// parsing service are not encoded, so they may hold "&" and "?" themselves).
std::string rawValue(const std::string& target, const std::string& key, const std::string& nextKey) {
  const std::size_t start = target.find(key + "=");
  if (start == std::string::npos) return "";
  const std::size_t from = start + key.size() + 1;
  const std::size_t end = nextKey.empty() ? std::string::npos : target.find("&" + nextKey + "=", from);
  return target.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The video id at the end of a page address ("/video/ID" or "v_ID.html").
std::string videoIdOf(const std::string& pageAddress) {
  // "/video/" is tried first. E.g. ".../video/123" gives "123", and ".../v_abc.html" gives "abc".
  // With no '.' after "v_", the oversized count makes substr take the rest of the address.
  std::size_t at = pageAddress.rfind("/video/");
  if (at != std::string::npos) return pageAddress.substr(at + 7);
  at = pageAddress.rfind("v_");
  if (at != std::string::npos) return pageAddress.substr(at + 2, pageAddress.find('.', at) - at - 2);
  return "";
}

}  // namespace

// The target as the client sent it (the front door escapes some of it).
std::string rawTarget(const httplib::Request& req) {
  // Fault prefixes and the parsing service's raw values are matched against this unescaped form,
  // not against the path httplib parsed.
  return req.has_header("X-Raw-Target") ? req.get_header_value("X-Raw-Target") : req.target;
}

FakeSites::FakeSites()
    : front_([this](const RawHead& head) { record(head); },
             [this](const RawHead& head) {
               // The target is the text between the first and the last space of the request line,
               // so "GET /files/a.mp4 HTTP/1.1" gives "/files/a.mp4". With one space or none, no
               // fault reply is given.
               const std::size_t sp1 = head.requestLine.find(' ');
               const std::size_t sp2 = head.requestLine.rfind(' ');
               Fault fault;
               if (sp1 == std::string::npos || sp2 <= sp1) return std::string();
               if (!findFault(head.requestLine.substr(sp1 + 1, sp2 - sp1 - 1), fault)) return std::string();
               bool ranged = false;
               for (const auto& [name, value] : head.headers) {
                 // The header name is compared without regard to case, so "range" and "RANGE" both
                 // select the fault's rawRanged reply instead of raw.
                 if (name.size() == 5 && ::strncasecmp(name.c_str(), "range", 5) == 0) ranged = true;
               }
               return ranged ? fault.rawRanged : fault.raw;
             }) {
  // Thirty-two worker threads handle requests, so that many connections can sit in pauses, holds
  // or drips at the same time.
  server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", h);
  server_.Post(".*", h);
}

FakeSites::~FakeSites() { stop(); }

int FakeSites::start(int port) {
  // The backend takes any free loopback port; clients reach it only through front_, which gets the
  // requested port.
  const int backend = server_.bind_to_any_port("127.0.0.1");
  if (backend <= 0) return -1;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // port_ is front_'s port, not the backend's; videoAddress and the parsing service build their
  // addresses from it, so they are only right after start.
  port_ = front_.start(port, backend);
  return port_;
}

// stopped_ is set under the lock and never cleared, so after this every pause returns true at once
// and every hold wait ends. The backend is stopped and joined only while its thread is joinable,
// so the destructor's second call skips that part.
void FakeSites::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  front_.stop();
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

std::string FakeSites::connectTo() const { return "::127.0.0.1:" + std::to_string(port_); }

void FakeSites::setYinyuetaiHits(const std::string& keyword, std::vector<Hit> hits, int pageSize) {
  std::lock_guard lock(mutex_);
  // The page size is raised to at least 1 so the page count in serveBuiltIn never divides by zero;
  // a keyword set twice keeps only the newer list.
  yinyuetai_[keyword] = Search{std::move(hits), std::max(1, pageSize)};
}

void FakeSites::setIqiyiHits(const std::string& keyword, std::vector<Hit> hits) {
  std::lock_guard lock(mutex_);
  iqiyi_[keyword] = std::move(hits);
}

void FakeSites::setYuekuHits(const std::string& keyword, std::vector<RichHit> hits) {
  std::lock_guard lock(mutex_);
  yueku_[keyword] = std::move(hits);
}

// Runs with mutex_ held by serveBuiltIn. find scans every keyword's hits and returns the first
// with that id; the pointer stays valid only while the lock is held.
bool FakeSites::serveYueku(const std::string& host, const httplib::Request& req, httplib::Response& res) {
  using Json = nlohmann::json;
  const auto find = [this](const std::string& id) -> const RichHit* {
    for (const auto& [keyword, hits] : yueku_) {
      for (const RichHit& h : hits) {
        if (h.id == id) return &h;
      }
    }
    return nullptr;
  };
  if (host == "api.yueku.example" && req.path == "/search") {
    // The search answers only when the Referer is exactly kYuekuReferer; any other value, or none,
    // gets a 403 JSON body.
    if (req.get_header_value("Referer") != kYuekuReferer) {
      res.status = 403;
      res.set_content(R"({"code":403,"message":"referer"})", "application/json");
      return true;
    }
    const auto it = yueku_.find(req.get_param_value("kw"));
    const std::vector<RichHit> none;
    const std::vector<RichHit>& hits = it == yueku_.end() ? none : it->second;
    // A missing parameter gives the default, and negative or non-numeric text gives 0. E.g.
    // limit=100 becomes 50 after the cap, and offset=-3 becomes 0.
    const auto number = [&](const char* name, long otherwise) {
      const std::string text = req.get_param_value(name);
      return text.empty() ? otherwise : std::max(0L, std::atol(text.c_str()));
    };
    const std::size_t offset = static_cast<std::size_t>(number("offset", 0));
    const std::size_t limit = static_cast<std::size_t>(std::min(number("limit", 10), 50L));
    Json list = Json::array();
    // E.g. 12 hits with offset 10 and limit 10 list hits 10 and 11, while total still reports 12.
    // An offset past the end gives an empty list.
    for (std::size_t i = offset; i < hits.size() && i < offset + limit; ++i) {
      const RichHit& h = hits[i];
      // The hit's id and year must be decimal text: std::stol and std::stoi throw on anything
      // else.
      list.push_back({{"id", std::stol(h.id)},        {"title", h.title},
                      {"singer", h.singer},           {"url", "//www.yueku.example/video/" + h.id},
                      {"cover", "/covers/" + h.id + ".jpg"}, {"duration", h.duration},
                      {"album", h.album},             {"year", std::stoi(h.year)}});
    }
    res.set_content(Json{{"code", 0}, {"data", {{"total", hits.size()}, {"list", list}}}}.dump(), "application/json");
    return true;
  }
  if (host == "api.yueku.example" && req.path.rfind("/covers/", 0) == 0 && req.path.ends_with(".jpg")) {
    // The covers, as the site's pictures are: only to the site's own pages.
    const std::string id = req.path.substr(8, req.path.size() - 12);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!find(id)) return false;
    if (req.get_header_value("Referer") != kYuekuReferer) {
      res.status = 403;
      res.set_content("hotlinking", "text/plain");
      return true;
    }
    // The pictures the build made beside the sample streams (none without them).
    std::ifstream in(sampleStreams_ + "/covers/" + id + ".jpg", std::ios::binary);
    // Without a stream folder, or without the picture, the request falls through to the 404
    // answer.
    if (sampleStreams_.empty() || !in) return false;
    res.set_content(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "image/jpeg");
    return true;
  }
  if (host == "www.yueku.example" && req.path.rfind("/video/", 0) == 0) {
    // The page embeds player-data pointing at /api/player/ID, which the next branch answers.
    const RichHit* h = find(req.path.substr(7));
    if (!h) return false;
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + h->title + " - " + h->singer +
                        " - 乐库</title><script>window.dataLayer = [];</script>"
                        "<script id=\"player-data\" type=\"application/json\">" +
                        Json{{"config", "/api/player/" + h->id}, {"autoplay", false}}.dump() +
                        "</script></head><body><div id=\"player\"></div></body></html>",
                    "text/html; charset=utf-8");
    return true;
  }
  if (host == "www.yueku.example" && req.path.rfind("/api/player/", 0) == 0) {
    const std::string id = req.path.substr(12);
    if (!find(id)) return false;
    // Registers the clip under ID.mp4 and ID.flv so the /files/ address given below exists in
    // files_.
    offerVideo(id);
    const auto stream = streamEntries_.find(id);
    // With no stream entry the kind is "mp4"; an entry ending ".mpd" is "dash", and any other
    // entry is "hls". The address then points at /streams/ENTRY instead of /files/ID.mp4.
    const std::string kind = stream == streamEntries_.end()        ? "mp4"
                             : stream->second.ends_with(".mpd") ? "dash"
                                                                : "hls";
    res.set_content(Json{{"sources", {{"url", videoAddress(id, ".mp4")}, {"kind", kind}}}}.dump(), "application/json");
    return true;
  }
  return false;
}

void FakeSites::setMvboxHits(const std::string& keyword, std::vector<Hit> hits) {
  std::lock_guard lock(mutex_);
  mvbox_[keyword] = std::move(hits);
}

void FakeSites::setPage(const std::string& host, const std::string& path, std::string body, std::string contentType) {
  std::lock_guard lock(mutex_);
  // The key is host and path run together. serveBuiltIn tries host plus path, then the path alone,
  // so a page set with an empty host is served for every host.
  pages_[host + path] = Page{std::move(body), std::move(contentType)};
}

void FakeSites::route(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Keyed like pages_, so an empty host makes the handler answer on every host.
  routes_[host + path] = std::move(handler);
}

void FakeSites::setFile(const std::string& name, std::int64_t size) {
  std::lock_guard lock(mutex_);
  // A null content makes serveFile produce fileByte's pattern. Any earlier entry of that name is
  // replaced, including a clip stored by offerVideo.
  files_[name] = File{size, nullptr};
}


void FakeSites::useSampleVideos(const std::string& folder) {
  std::lock_guard lock(mutex_);
  sampleVideos_ = folder;
}

void FakeSites::useSampleStreams(const std::string& folder, std::map<std::string, std::string> entries) {
  std::lock_guard lock(mutex_);
  sampleStreams_ = folder;
  // The entries map a video id to its entry file relative to folder; an id listed here gets the
  // one /streams/ address from videoAddress.
  streamEntries_ = std::move(entries);
}

std::string FakeSites::videoAddress(const std::string& id, const std::string& ext) const {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  const auto stream = streamEntries_.find(id);
  if (stream != streamEntries_.end()) return base + "/streams/" + stream->second;
  return base + "/files/" + id + ext;
}

bool FakeSites::serveStreamFile(const httplib::Request& req, httplib::Response& res) {
  const std::string& folder = sampleStreams_;  // the caller holds mutex_
  const std::string relative = req.path.substr(std::string("/streams/").size());
  // Only the folder's own files: no way up and out of it.
  if (folder.empty() || relative.empty() || relative.find("..") != std::string::npos || relative[0] == '/') return false;
  std::ifstream in(folder + "/" + relative, std::ios::binary);
  if (!in) return false;
  // The whole file is read into memory per request, and no range handling is added here.
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto endsWith = [&](const char* tail) { return relative.ends_with(tail); };
  const char* type = endsWith(".m3u8")  ? "application/vnd.apple.mpegurl"
                     : endsWith(".mpd") ? "application/dash+xml"
                     : endsWith(".ts")  ? "video/mp2t"
                     : endsWith(".m4s") ? "video/iso.segment"
                                        : "application/octet-stream";
  res.set_content(std::move(body), type);
  return true;
}

char FakeSites::fileByte(std::int64_t offset) {
  // A pattern that no shift of itself matches: a misplaced byte shows.
  return static_cast<char>((offset * 131 + offset / 251) & 0xFF);
}

void FakeSites::setFault(const std::string& pathPrefix, Fault fault) {
  std::lock_guard lock(mutex_);
  // One fault per prefix; setting the same prefix again replaces it.
  faults_[pathPrefix] = fault;
}

void FakeSites::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> FakeSites::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeSites::requestsTo(const std::string& pathPrefix) const {
  std::vector<RecordedRequest> out;
  // Copies every recorded request under the lock, then keeps those whose raw target starts with
  // the prefix.
  for (const RecordedRequest& r : requests()) {
    if (r.target.rfind(pathPrefix, 0) == 0) out.push_back(r);
  }
  return out;
}

void FakeSites::setRequestLogger(std::function<void(const RecordedRequest&)> logger) {
  std::lock_guard lock(mutex_);
  logger_ = std::move(logger);
}

void FakeSites::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool FakeSites::pause(std::chrono::milliseconds ms) {
  std::unique_lock lock(mutex_);
  // Returns true as soon as stop has been called, before or during the wait, and false when the
  // time runs out; callers treat true as a reason to give up.
  return stopping_.wait_for(lock, ms, [this] { return stopped_; });
}

bool FakeSites::findFault(const std::string& target, Fault& fault) const {
  std::lock_guard lock(mutex_);
  bool found = false;
  std::size_t best = 0;
  for (const auto& [prefix, f] : faults_) {
    // The longest matching prefix wins. E.g. "/files/" and "/files/a.mp4" both match
    // "/files/a.mp4?t=1", and the second is chosen. An empty prefix matches every target.
    if (target.rfind(prefix, 0) == 0 && prefix.size() >= best) {
      fault = f;
      best = prefix.size();
      found = true;
    }
  }
  return found;
}

void FakeSites::record(const RawHead& head) {
  RecordedRequest r;
  const std::size_t sp1 = head.requestLine.find(' ');
  const std::size_t sp2 = head.requestLine.rfind(' ');
  // "GET /x HTTP/1.1" gives method "GET", target "/x" and version "HTTP/1.1". A line without two
  // separate spaces leaves target and version empty.
  r.method = head.requestLine.substr(0, sp1);
  if (sp1 != std::string::npos && sp2 > sp1) {
    r.target = head.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    r.version = head.requestLine.substr(sp2 + 1);
  }
  r.headerLines = head.headers;
  for (const auto& [name, value] : head.headers) {
    r.headers.emplace(name, value);
    // The Host value is kept without its port, e.g. "a.example:80" gives "a.example".
    if (strcasecmp(name.c_str(), "Host") == 0) r.host = value.substr(0, value.find(':'));
  }
  std::function<void(const RecordedRequest&)> logger;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    logger = logger_;
  }
  // The logger is copied under the lock and called outside it, so a logger can call requests()
  // without deadlocking.
  if (logger) logger(r);
}

bool FakeSites::applyFault(const std::string& target, httplib::Response& res) {
  Fault fault;
  if (!findFault(target, fault)) return false;
  // A silent fault answers nothing for up to ten minutes, or until stop, and only then a bare 503.
  if (fault.silent) {
    pause(std::chrono::minutes(10));
    res.status = 503;
    return true;
  }
  // If stop ends the delay, true is returned with the response left untouched. A fault with only
  // drip settings returns false, so answer still runs.
  if (fault.delayMs > 0 && pause(std::chrono::milliseconds(fault.delayMs))) return true;
  if (fault.status != 0) {
    res.status = fault.status;
    res.set_content("error " + std::to_string(fault.status), "text/plain");
    return true;
  }
  return false;
}

void FakeSites::handle(const httplib::Request& req, httplib::Response& res) {
  if (applyFault(rawTarget(req), res)) return;
  answer(req, res);
  Fault fault;
  // The fault is looked up again after answer, so drip settings wrap any answer, the 404 included.
  if (!findFault(rawTarget(req), fault) || fault.dripMs <= 0) return;
  // The same answer, but in small pieces with pauses: a server that is never
  // silent and takes its time.
  httplib::ContentProvider inner = res.content_provider_;
  // A plain body is moved into a shared string behind a content provider, so the drip wrapper
  // below can hand it out piece by piece.
  if (!inner) {
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    res.set_content_provider(body->size(), type.c_str(),
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, length);
                             });
    inner = res.content_provider_;
  }
  // The piece size is at least 1. E.g. "--drip 200:4096" waits 200 ms before each call and writes
  // at most 4096 bytes per call.
  const auto piece = static_cast<std::size_t>(std::max(1, fault.dripBytes));
  res.content_provider_ = [this, inner, piece, pauseMs = fault.dripMs, hold = fault.holdTail](
                              std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (pause(std::chrono::milliseconds(pauseMs))) return false;
    // When the rest fits in one piece, the last piece waits, checking every 5 ms, until hold()
    // returns true. A stop during that wait ends the connection.
    if (hold && length <= piece) {
      while (!hold()) {
        if (pause(std::chrono::milliseconds(5))) return false;
      }
    }
    return inner(offset, std::min(piece, length), sink);
  };
}

void FakeSites::answer(const httplib::Request& req, httplib::Response& res) {
  const std::string host = hostOf(req);
  Handler custom;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(host + req.path);
    if (it == routes_.end()) it = routes_.find(req.path);
    // A host-specific route is tried before a path-only one. The handler is copied out and run
    // without the lock, so it may call the setters.
    if (it != routes_.end()) custom = it->second;
  }
  if (custom) {
    custom(req, res);
    return;
  }
  if (!serveBuiltIn(host, req, res)) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  }
}

bool FakeSites::serveBuiltIn(const std::string& host, const httplib::Request& req, httplib::Response& res) {
  // The lock is held for the whole method, including serveFile, serveStreamFile,
  // serveParsingService, serveYueku and offerVideo, which rely on it. Fixed pages are tried first,
  // so setPage overrides every built-in answer.
  std::lock_guard lock(mutex_);
  auto page = pages_.find(host + req.path);
  if (page == pages_.end()) page = pages_.find(req.path);
  if (page != pages_.end()) {
    res.set_content(page->second.body, page->second.contentType.c_str());
    return true;
  }
  if (req.path == "/mv") {
    const std::string keyword = req.get_param_value("keyword");
    auto it = yinyuetai_.find(keyword);
    if (it == yinyuetai_.end() || it->second.hits.empty()) {
      res.set_content(yinyuetaiNoResultPage(keyword), "text/html; charset=utf-8");
      return true;
    }
    const Search& s = it->second;
    const int total = static_cast<int>(s.hits.size());
    // E.g. 23 hits with page size 10 give 3 pages, and page=3 lists hits 20 to 22. A page past the
    // end lists nothing but still reports the totals; page 0 or less counts as page 1.
    const int pages = (total + s.pageSize - 1) / s.pageSize;
    const int n = req.has_param("page") ? std::max(1, std::atoi(req.get_param_value("page").c_str())) : 1;
    std::vector<Hit> slice;
    for (int i = (n - 1) * s.pageSize; i < std::min(total, n * s.pageSize); ++i) slice.push_back(s.hits[i]);
    res.set_content(yinyuetaiResultPage(slice, total, pages), "text/html; charset=utf-8");
    return true;
  }
  if (host == "v.yinyuetai.com" && req.path.rfind("/video/", 0) == 0) {
    // A video's own page, for each hit a search lists.
    const std::string id = req.path.substr(7);
    for (const auto& [keyword, search] : yinyuetai_) {
      for (const Hit& h : search.hits) {
        if (h.id != id) continue;
        res.set_content(yinyuetaiVideoPage(h), "text/html; charset=utf-8");
        return true;
      }
    }
    return false;
  }
  if (req.path.rfind("/files/", 0) == 0) return serveFile(req, res);
  if (req.path.rfind("/streams/", 0) == 0) return serveStreamFile(req, res);
  if (host == "search.mvbox.example" && req.path == "/s") {
    // The keyword comes as GBK bytes, percent-encoded.
    const auto it = mvbox_.find(fromGbk(req.get_param_value("q")));
    if (it == mvbox_.end() || it->second.empty()) {
      res.set_content(mvboxNoResultPage(), "text/html; charset=gbk");
      return true;
    }
    // Works on a copy, so the stored hits keep their bare ids while the page shows each hit's full
    // video address.
    std::vector<Hit> linked = it->second;
    for (Hit& h : linked) {
      offerVideo(h.id);
      h.id = videoAddress(h.id, ".mp4");
    }
    res.set_content(mvboxResultPage(linked), "text/html; charset=gbk");
    return true;
  }
  if (serveParsingService(host, req, res)) return true;
  if (serveYueku(host, req, res)) return true;
  if (req.path.rfind("/so/q_", 0) == 0) {
    const std::string keyword = iqiyiKeyword(req.path);
    auto it = iqiyi_.find(keyword);
    // An unknown keyword gets the site's no-result page rather than a 404; a known keyword with an
    // empty list still gets a result page.
    if (it == iqiyi_.end()) {
      res.set_content(iqiyiNoResultPage(keyword), "text/html; charset=utf-8");
    } else {
      res.set_content(iqiyiResultPage(it->second), "text/html; charset=utf-8");
    }
    return true;
  }
  return false;
}

void FakeSites::offerVideo(const std::string& id) {
  std::ifstream clip(sampleVideos_ + "/" + id + ".mp4", std::ios::binary);
  // Runs with mutex_ held. A clip found in the folder is shared by the .mp4 and .flv names.
  // Otherwise pattern files of 3158073 and 2097929 bytes are offered, and try_emplace keeps any
  // entry already present, such as one from setFile.
  if (!sampleVideos_.empty() && clip) {
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(clip),
                                                     std::istreambuf_iterator<char>());
    const File video{static_cast<std::int64_t>(bytes->size()), bytes};
    files_.try_emplace(id + ".mp4", video);
    files_.try_emplace(id + ".flv", video);
  } else {
    files_.try_emplace(id + ".mp4", File{3 * 1024 * 1024 + 12345, nullptr});
    files_.try_emplace(id + ".flv", File{2 * 1024 * 1024 + 777, nullptr});
  }
}

bool FakeSites::serveParsingService(const std::string& host, const httplib::Request& req, httplib::Response& res) {
  // The parsing service answers in GBK; every page here is ASCII, which GBK
  // shares, so no conversion is needed.
  // Files are offered on the loopback address itself, so that a browser
  // handed a video address (play) reaches them too.
  const std::string fileBase = "http://127.0.0.1:" + std::to_string(port_) + "/files/";
  if (req.path == "/parse.php") {
    const std::string page = rawValue(rawTarget(req), "kw", "sbt");
    const std::string id = videoIdOf(page);
    // A missing id, or one marked gone, gets a "parse error" page that is still a 200 answer.
    if (id.empty() || goneVideos_.count(id)) {
      res.set_content("<html><body>parse error</body></html>", "text/html; charset=gbk");
      return true;
    }
    offerVideo(id);
    // Page addresses mentioning yinyuetai get .mp4 files and all others get .flv, the same names
    // offerVideo just registered.
    const std::string ext = page.find("yinyuetai") != std::string::npos ? ".mp4" : ".flv";
    // Each parse takes the next counter value, e.g. "?t=0" and then "?t=1", and serveFile accepts
    // each token only once.
    const std::string token = expiring_ ? "?t=" + std::to_string(nextToken_++) : "";
    // A video served as a stream has the one address.
    const std::string inf = streamEntries_.count(id) ? videoAddress(id, ext) + "|"
                                                     : fileBase + id + ext + token + "|" + fileBase + id + "-part2" + ext + "|";
    res.set_content("<html><body><form>\n<input type=\"hidden\" name=\"inf\" value=\"" + inf + "\">\n<input type=\"hidden\" name=\"name\" value=\"v" + id +
                        "\">\n<input type=\"hidden\" name=\"tsn\" value=\"t" + id +
                        "\">\n<input type=\"hidden\" name=\"msKey\" value=\"k" + id + "\">\n</form></body></html>",
                    "text/html; charset=gbk");
    return true;
  }
  if (req.path == "/downparse.php") {
    // The name value is "v" plus the id, so the first character is dropped; an empty value makes
    // substr(1) throw std::out_of_range.
    const std::string id = rawValue(rawTarget(req), "name", "url").substr(1);
    res.set_content("<script>xhr.send(\"http://" + host + "/step3.php?id=" + id + "\");</script>", "text/html");
    return true;
  }
  if (req.path == "/step3.php") {
    res.set_content("<a href=\"javascript:sAlert('" + req.get_param_value("id") + "')\">go</a>", "text/html");
    return true;
  }
  if (req.path.rfind("/diy/", 0) == 0) {
    // The first five and the last four characters are cut, so "/diy/42.htm" gives "42". For
    // "/diy/" itself the oversized count gives an empty id, and the request falls through.
    const std::string id = req.path.substr(5, req.path.size() - 5 - 4);
    if (id.empty()) return false;
    res.set_content("<U><C>http://" + host + "/final.php?id=" + id + "<US></U>", "text/plain");
    return true;
  }
  if (req.path == "/final.php") {
    res.set_content("<a href=\"" + fileBase + req.get_param_value("id") + ".flv\">file</a>", "text/html");
    return true;
  }
  return false;
}

void FakeSites::setExpiringAddresses(bool on) {
  std::lock_guard lock(mutex_);
  expiring_ = on;
}

void FakeSites::setVideoGone(const std::string& id, bool gone) {
  std::lock_guard lock(mutex_);
  if (gone) {
    goneVideos_.insert(id);
  } else {
    goneVideos_.erase(id);
  }
}

// Counts bytes written by the content providers of serveFile's main path, over all connections; an
// unknown name gives 0.
std::int64_t FakeSites::bytesServed(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = bytesServed_.find(name);
  return it == bytesServed_.end() ? 0 : it->second;
}

bool FakeSites::serveFile(const httplib::Request& req, httplib::Response& res) {
  // The query is not part of req.path, so "/files/a.mp4?t=3" looks up "a.mp4". The caller holds
  // mutex_.
  const std::string name = req.path.substr(7);
  const auto it = files_.find(name);  // the caller holds mutex_
  if (it == files_.end()) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
    return true;
  }
  const File file = it->second;
  if (expiring_ && req.method == "GET") {
    const std::string token = req.get_param_value("t");
    // With expiring on, each GET needs a token not seen before, and used tokens are kept for the
    // object's life. HEAD requests are not checked.
    if (token.empty() || !usedTokens_.insert(token).second) {
      // The refusal's own body, whatever range was asked.
      const_cast<httplib::Request&>(req).ranges.clear();
      res.status = 403;
      res.set_content("this address has expired", "text/plain");
      return true;
    }
  }
  // The faults are copied when present, without creating an entry. The counters changed below are
  // edited on the live entry in fileFaults_.
  const FileFaults faults = fileFaults_.count(name) ? fileFaults_[name] : FileFaults{};
  // gets is the number of earlier GETs, and a HEAD reads it without counting itself. With
  // newVersionAfterFirst the ETag turns from "NAME-v1" to "NAME-v2" from the second GET on.
  const int gets = req.method == "GET" ? fileGets_[name]++ : fileGets_[name];
  const int version = faults.newVersionAfterFirst && gets > 0 ? 2 : 1;
  res.set_header("ETag", "\"" + name + "-v" + std::to_string(version) + "\"");
  res.set_header("Last-Modified", "Mon, 20 May 2013 08:00:00 GMT");
  // A ranged request under refuseRanges gets a bare 416 before any connection is counted.
  if (!req.ranges.empty() && faults.refuseRanges) {
    res.status = 416;
    return true;
  }
  if (faults.ignoreRanges) {
    // A server without range support: the whole file, whatever was asked.
    const_cast<httplib::Request&>(req).ranges.clear();
  } else {
    res.set_header("Accept-Ranges", "bytes");
  }
  if (req.method == "GET") {
    // GETs beyond maxConnections get a 503 and are counted in refused_. An admitted GET raises
    // serving_, and its provider's done callback lowers it.
    if (faults.maxConnections > 0 && serving_[name] >= faults.maxConnections) {
      ++refused_[name];
      res.status = 503;
      res.set_content("too many connections", "text/plain");
      return true;
    }
    mostServing_[name] = std::max(mostServing_[name], ++serving_[name]);
  }
  int trickleMs = 0;
  // trickleRanges counts down on the live entry. Each ranged GET it covers is sent two bytes per
  // call, with trickleMs between calls.
  if (req.method == "GET" && !req.ranges.empty() && fileFaults_[name].trickleRanges > 0) {
    --fileFaults_[name].trickleRanges;
    trickleMs = faults.trickleMs;
  }
  // The bytes [first, last] of the file, with their own Content-Range when
  // the range is a wrong one on purpose.
  std::int64_t first = 0;
  // The reply starts one byte after the requested start and says so in its Content-Range. E.g.
  // size 1000 and "bytes=100-199" give "bytes 101-199/1000" with 99 bytes. An open end runs to the
  // last byte.
  if (!req.ranges.empty() && fileFaults_[name].wrongRanges > 0) {
    --fileFaults_[name].wrongRanges;
    const auto [from, to] = req.ranges.front();
    first = from + 1;
    const std::int64_t last = to < 0 ? file.size - 1 : to;
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                        std::to_string(file.size));
    res.set_content_provider(
        static_cast<size_t>(last - first + 1), "video/mp4",
        [first, content = file.content](size_t offset, size_t length, httplib::DataSink& sink) {
          std::string piece(std::min<size_t>(length, 64 * 1024), '\0');
          for (size_t i = 0; i < piece.size(); ++i) {
            const auto at = first + static_cast<std::int64_t>(offset + i);
            piece[i] = content ? (*content)[static_cast<std::size_t>(at)] : fileByte(at);
          }
          return sink.write(piece.data(), piece.size());
        },
        [this, name](bool) {
          std::lock_guard lock(mutex_);
          --serving_[name];
        });
    return true;
  }
  int rangeWaitMs = 0;
  if (req.method == "GET" && !req.ranges.empty() && faults.rangeFirstByteMs > 0) {
    // A negative slowRanges delays every ranged GET; a positive one counts down on the live entry,
    // delaying that many.
    if (faults.slowRanges < 0) {
      rangeWaitMs = faults.rangeFirstByteMs;
    } else if (fileFaults_[name].slowRanges > 0) {
      --fileFaults_[name].slowRanges;
      rangeWaitMs = faults.rangeFirstByteMs;
    }
  }
  // Shared by the provider's calls; std::exchange zeroes it, so only the first call waits.
  auto firstByteMs = std::make_shared<int>(rangeWaitMs);
  res.set_content_provider(static_cast<size_t>(file.size), "video/mp4",
                           [this, name, content = file.content, trickleMs, firstByteMs](
                               size_t offset, size_t length, httplib::DataSink& sink) {
                             if (*firstByteMs > 0 && pause(std::chrono::milliseconds(std::exchange(*firstByteMs, 0)))) {
                               return false;
                             }
                             // At most 64 KiB per call, the size of buffer below, or 2 bytes while
                             // trickling.
                             size_t n = std::min<size_t>(length, trickleMs > 0 ? 2 : 64 * 1024);
                             bool drop = false;
                             bool hold = false;
                             int stallMs = 0;
                             {
                               std::lock_guard lock(mutex_);
                               FileFaults& f = fileFaults_[name];
                               const auto at = static_cast<std::int64_t>(offset);
                               // A drop offset this connection reaches now ends it
                               // there; several connections each meet their own.
                               for (auto d = f.dropAt.begin(); d != f.dropAt.end(); ++d) {
                                 if (*d >= at && *d < at + static_cast<std::int64_t>(n)) {
                                   n = static_cast<size_t>(*d - at);
                                   f.dropAt.erase(d);
                                   drop = true;
                                   break;
                                 }
                               }
                               // stallAt works once: the write stops at that offset, the
                               // connection pauses stallMs, and stallAt is reset to -1.
                               if (f.stallAt >= 0 && at + static_cast<std::int64_t>(n) > f.stallAt) {
                                 n = static_cast<size_t>(std::max<std::int64_t>(0, f.stallAt - at));
                                 f.stallAt = -1;
                                 stallMs = f.stallMs;
                               }
                               // holdAt is not reset here, so every connection reaching it stops
                               // there and waits below until release or stop.
                               if (f.holdAt >= 0 && at + static_cast<std::int64_t>(n) > f.holdAt) {
                                 n = static_cast<size_t>(std::max<std::int64_t>(0, f.holdAt - at));
                                 hold = true;
                               }
                             }
                             char buffer[64 * 1024];
                             for (size_t i = 0; i < n; ++i) {
                               const auto at = static_cast<std::int64_t>(offset + i);
                               buffer[i] = content ? (*content)[static_cast<std::size_t>(at)] : fileByte(at);
                             }
                             if (n > 0 && !sink.write(buffer, n)) return false;
                             {
                               std::lock_guard lock(mutex_);
                               bytesServed_[name] += static_cast<std::int64_t>(n);
                             }
                             if (drop) return false;  // the connection ends here
                             if (hold) {
                               std::unique_lock lock(mutex_);
                               // Waits on stopping_, which release and stop both notify; a stop
                               // ends the connection.
                               stopping_.wait(lock, [&] { return stopped_ || fileFaults_[name].holdAt < 0; });
                               if (stopped_) return false;
                             }
                             if (stallMs > 0 && pause(std::chrono::milliseconds(stallMs))) return false;
                             if (trickleMs > 0 && pause(std::chrono::milliseconds(trickleMs))) return false;
                             return true;
                           },
                           [this, name, counted = req.method == "GET"](bool) {
                             if (!counted) return;
                             std::lock_guard lock(mutex_);
                             --serving_[name];
                           });
  return true;
}

void FakeSites::release(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    fileFaults_[name].holdAt = -1;
  }
  // Notified after the lock is dropped, which wakes every connection held at this file's holdAt.
  stopping_.notify_all();
}

int FakeSites::mostConnections(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = mostServing_.find(name);
  // The highest number of GETs on this name at once, e.g. 3 for three overlapping downloads; an
  // unknown name gives 0.
  return it == mostServing_.end() ? 0 : it->second;
}

int FakeSites::refusedConnections(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = refused_.find(name);
  return it == refused_.end() ? 0 : it->second;
}

void FakeSites::setFileFaults(const std::string& name, FileFaults faults) {
  std::lock_guard lock(mutex_);
  // Replaces the whole set for the name, including the countdowns, drop offsets and hold already
  // in progress.
  fileFaults_[name] = std::move(faults);
}

}  // namespace zumelo::fake
