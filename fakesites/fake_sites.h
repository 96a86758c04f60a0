#pragma once
// A local stand-in for the two video sites, the video-address parsing service
// and a file host, on one loopback port. Requests reach it through
// ZUMELO_CONNECT_TO ("::127.0.0.1:PORT"), so they keep their production
// addresses and Host headers; the server tells the sites apart by Host.
//
// Thread-safe: tests configure it while its worker threads answer requests.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages.h"
#include "raw_front.h"

namespace zumelo::fake {

struct RecordedRequest {
  std::string method;
  std::string host;    // without port
  std::string target;  // path and query exactly as sent
  std::string version;
  httplib::Headers headers;                                      // for lookups by name
  std::vector<std::pair<std::string, std::string>> headerLines;  // in the order sent
  // The first value of a header, "" when absent (names without regard to case).
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// How the file host misbehaves for one file.
struct FileFaults {
  // Each GET that reaches the next of these offsets ends its connection
  // there; each offset once.
  std::vector<std::int64_t> dropAt = {};
  // Once, the transfer goes silent at this offset for stallMs.
  std::int64_t stallAt = -1;
  int stallMs = 0;
  bool ignoreRanges = false;          // a ranged request gets the whole file (200)
  bool refuseRanges = false;          // a ranged request gets 416
  bool newVersionAfterFirst = false;  // the file's ETag changes after the first GET
  // The next this many ranged GETs get a 206 whose range starts one byte
  // later than asked (Content-Range and body agree with each other).
  int wrongRanges = 0;
  // GETs of the file served at once at most; one more gets 503.
  int maxConnections = 0;
  // The next this many ranged GETs trickle: two bytes, then trickleMs of
  // silence, and so on (a connection that never quite stalls).
  int trickleRanges = 0;
  int trickleMs = 1000;
  // A whole-file GET that reaches this offset waits there until the test
  // releases the file (release()) or the server stops: a download that is
  // surely still under way, whatever the machine's speed.
  std::int64_t holdAt = -1;
  // Every ranged GET waits this long before its first byte (a server slow
  // to start each range, however fast it sends then); when slowRanges is
  // not negative, only the next that many ranged GETs.
  int rangeFirstByteMs = 0;
  int slowRanges = -1;
};

// What a path prefix does instead of its normal answer.
struct Fault {
  int delayMs = 0;       // answer after this pause
  int status = 0;        // answer with this status and a short body
  bool silent = false;   // never answer (until the server stops)
  std::string raw = {};  // answer with exactly these bytes, then close
  std::string rawRanged = {};  // the same for a request with a Range header (raw is for the others)
  int dripMs = 0;        // send the normal answer's body in pieces, this pause before each
  int dripBytes = 1;     // the size of a piece
  // With a drip: the answer's last piece waits until this holds (or the
  // server stops). A test's event, not a pause, then decides what has
  // arrived when something else happens.
  std::function<bool()> holdTail = {};
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class FakeSites {
 public:
  FakeSites();
  ~FakeSites();
  FakeSites(const FakeSites&) = delete;
  FakeSites& operator=(const FakeSites&) = delete;

  // Listens on 127.0.0.1 (port 0: a free one); returns the port.
  int start(int port = 0);
  void stop();
  int port() const { return port_; }
  // The CONNECT_TO entry that sends every request here.
  std::string connectTo() const;

  // Search content, keyed by the UTF-8 keyword. A keyword without content
  // gets the site's no-result page.
  void setYinyuetaiHits(const std::string& keyword, std::vector<Hit> hits, int pageSize = 20);
  void setIqiyiHits(const std::string& keyword, std::vector<Hit> hits);
  // The third site, MV盒 (search.mvbox.example): each hit's id is a video
  // id, linked as a file on the file host ("/files/ID.mp4").
  void setMvboxHits(const std::string& keyword, std::vector<Hit> hits);
  // The fourth site, 乐库, as today's sites are: a JSON search API
  // (api.yueku.example/search?kw=&offset=&limit=) that answers only with
  // the site's own Referer, video pages (www.yueku.example/video/ID) whose
  // player script names a config (/api/player/ID, JSON) that names the
  // video: its sample stream, or its file.
  struct RichHit {
    std::string title, singer, id, duration, album, year;
  };
  void setYuekuHits(const std::string& keyword, std::vector<RichHit> hits);
  static constexpr const char* kYuekuReferer = "http://www.yueku.example/";

  // Serves `body` for GET and HEAD at http://HOST/PATH (any host when host is
  // empty), with the given content type.
  void setPage(const std::string& host, const std::string& path, std::string body,
               std::string contentType = "text/html; charset=utf-8");

  // A custom answer, tried before everything else; path matched exactly
  // (query not included).
  void route(const std::string& host, const std::string& path, Handler handler);

  // Files on the file host (any host, path "/files/NAME"): `size` bytes of a
  // fixed pattern (see fileByte), streamed, with Content-Length.
  void setFile(const std::string& name, std::int64_t size);
  static char fileByte(std::int64_t offset);
  // Body bytes of file `name` handed to connections so far (all GETs).
  std::int64_t bytesServed(const std::string& name) const;
  // Faults of one file of the file host (see FileFaults).
  void setFileFaults(const std::string& name, FileFaults faults);
  // The most GETs of file `name` that were served at once, and how many
  // were refused for being one too many.
  int mostConnections(const std::string& name) const;
  // Lets the GETs held at the file's holdAt go on (and no later one stops).
  void release(const std::string& name);
  int refusedConnections(const std::string& name) const;
  // Files the parsing service names on its own are the sample videos in
  // `folder` ("ID.mp4", served under the .mp4 and the .flv name; the demo)
  // rather than pattern files of fixed sizes (the tests).
  void useSampleVideos(const std::string& folder);
  // The sample streams: `entries` maps a video id to the playlist or
  // manifest (a path under `folder`) that the parsing service and MV盒 then
  // give for it in place of a file; every file under `folder` is served at
  // /streams/PATH, playlists and manifests with their content types; the
  // fourth site's covers are its covers/ID.jpg.
  void useSampleStreams(const std::string& folder, std::map<std::string, std::string> entries);

  // The parsing service's file addresses carry a token ("?t=N") that
  // serves one GET: a later GET with the same token, or one without, is
  // refused (403), as an address that expired.
  void setExpiringAddresses(bool on);
  // The parsing service no longer gives the video of page id `id` (or, with
  // false, gives it again).
  void setVideoGone(const std::string& id, bool gone);

  void setFault(const std::string& pathPrefix, Fault fault);
  void clearFaults();

  // Called for every request as it arrives (on a server thread).
  void setRequestLogger(std::function<void(const RecordedRequest&)> logger);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsTo(const std::string& pathPrefix) const;
  void clearRequests();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void answer(const httplib::Request& req, httplib::Response& res);
  bool applyFault(const std::string& target, httplib::Response& res);
  bool findFault(const std::string& target, Fault& fault) const;
  void record(const RawHead& head);
  bool serveBuiltIn(const std::string& host, const httplib::Request& req, httplib::Response& res);
  bool serveParsingService(const std::string& host, const httplib::Request& req, httplib::Response& res);
  bool serveFile(const httplib::Request& req, httplib::Response& res);
  bool serveStreamFile(const httplib::Request& req, httplib::Response& res);  // the caller holds mutex_
  // The address the parsing service and MV盒 give for video `id`: its
  // sample stream, or the file `id + ext`. The caller holds mutex_.
  std::string videoAddress(const std::string& id, const std::string& ext) const;
  // Sleeps for `ms`, or less when the server stops. True when it stopped.
  bool pause(std::chrono::milliseconds ms);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  RawFront front_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  struct Search {
    std::vector<Hit> hits;
    int pageSize = 20;
  };
  std::map<std::string, Search> yinyuetai_;
  std::map<std::string, std::vector<Hit>> iqiyi_;
  std::map<std::string, std::vector<Hit>> mvbox_;
  std::map<std::string, std::vector<RichHit>> yueku_;
  bool serveYueku(const std::string& host, const httplib::Request& req, httplib::Response& res);  // holds mutex_
  // The video `id` on the file host (a sample clip where there is one),
  // unless a test set it. The caller holds mutex_.
  void offerVideo(const std::string& id);
  struct Page {
    std::string body;
    std::string contentType;
  };
  std::map<std::string, Page> pages_;  // key: host + path
  std::map<std::string, Handler> routes_;
  std::map<std::string, Fault> faults_;
  struct File {
    std::int64_t size = 0;
    std::shared_ptr<const std::string> content;  // the bytes, or null for the fixed pattern
  };
  std::map<std::string, File> files_;
  std::map<std::string, FileFaults> fileFaults_;
  std::map<std::string, int> fileGets_;  // GET requests per file so far
  std::map<std::string, std::int64_t> bytesServed_;
  std::map<std::string, int> serving_;      // GETs of a file being served now
  std::map<std::string, int> mostServing_;  // ... at most so far
  std::map<std::string, int> refused_;
  std::string sampleVideos_;  // folder of the sample videos, "" for none
  std::string sampleStreams_;  // folder of the sample streams, "" for none
  std::map<std::string, std::string> streamEntries_;  // video id -> its playlist under it
  bool expiring_ = false;
  int nextToken_ = 1;
  std::set<std::string> usedTokens_;
  std::set<std::string> goneVideos_;
  std::vector<RecordedRequest> requests_;
  std::function<void(const RecordedRequest&)> logger_;
};

}  // namespace zumelo::fake
