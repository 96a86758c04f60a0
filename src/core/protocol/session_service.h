#pragma once
// What the list's owner serves of its session to the other processes: each
// method of the protocol (docs/protocol.md) as a call of the session, its
// parameters checked first, so that a request that fails changes nothing;
// and the events of a client's searches and resolutions, sent to it alone.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/protocol/list_channel.h"
#include "core/protocol/served_session.h"
#include "core/resolve/resolution.h"
#include "core/search/search_events.h"

namespace zumelo {

class SessionService final : public ListService, public SearchListener, public ResolutionListener {
 public:
  // `session` must outlive the service.
  explicit SessionService(ServedSession& session) : session_(session) {}

  protocol::Json call(ClientId client, Language language, const std::string& method, const protocol::Json& params,
                      protocol::Error& error) override;
  protocol::Json downloads() override;
  bool keepsHistory() override;
  void clientGone(ClientId client) override;

  // The names of the methods served here, in order.
  static std::vector<std::string> methodNames();

  // The server that sends what this serves (null while none).
  void setServer(ListServer* server);

  void hitsAdded(JobId search, std::size_t at, std::span<const ResultRow> hits) override;
  void searchEnded(JobId search, const SearchEnd& end) override;
  void resolutionEnded(const Resolution& resolution) override;

 private:
  // One call: who asks, in which language, with what; a method's handler
  // answers its result, or sets the error through fail().
  struct Call {
    SessionService& service;
    ClientId client;
    Language language;
    const protocol::Json& params;
    protocol::Error& error;
    protocol::Json fail(int code, const std::string& detail, protocol::Json data = {}) const;
  };
  using Method = std::function<protocol::Json(Call&)>;
  using Methods = std::map<std::string, Method, std::less<>>;
  static const Methods& methods();
  // The table's parts, each the methods of one subject.
  static void addDownloadMethods(Methods& methods);
  static void addHistoryMethods(Methods& methods);
  static void addSettingsMethods(Methods& methods);
  static void addSearchMethods(Methods& methods);

  // The client that started job `id` (0 none), and the notification for it.
  void tellClient(JobId id, const std::string& method, const protocol::Json& params, bool last);

  ServedSession& session_;
  std::mutex mutex_;
  ListServer* server_ = nullptr;        // under mutex_
  std::map<JobId, ClientId> clientOf_;  // under mutex_
};

}  // namespace zumelo
