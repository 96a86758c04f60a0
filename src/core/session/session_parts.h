#pragma once
// What a session is made of, for the session and its service alone.
#include "core/protocol/list_ownership.h"
#include "core/protocol/session_service.h"
#include "core/resolve/resolution_desk.h"
#include "core/search/search_desk.h"
#include "core/session/session.h"
#include "core/settings/settings_keeper.h"

namespace zumelo {

struct Session::Parts {
  explicit Parts(Session& session);

  SettingsKeeper settings;
  SearchDesk searches;
  ResolutionDesk resolutions;
  ListOwnership lists;
};

}  // namespace zumelo
