#pragma once
// What the session tells its listeners: the events of the parts it is made
// of (searches, resolutions, the list), each part's listener in one.
#include <functional>

#include "core/downloads/download_list.h"
#include "core/resolve/resolution.h"
#include "core/search/search_events.h"
#include "core/settings/settings.h"

namespace zumelo {

// Everything a session tells: its searches', its resolutions' and its
// list's events, and its settings' problems.
class SessionListener : public SearchListener, public ResolutionListener, public ListListener {
 public:
  // A line of the settings file was not used (its value is out of range or
  // no value, or its key unknown): the rest was. Told at the start.
  virtual void settingsProblem(const SettingsProblem& problem) { (void)problem; }
};

// Tells every listener an event (the session's, for its parts).
using TellListeners = std::function<void(const std::function<void(SessionListener&)>&)>;

}  // namespace zumelo
