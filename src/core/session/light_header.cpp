// The session's header is what every front end includes: it names values
// and the session alone, so that neither the JSON library nor the
// database's header is compiled into every file that sees the session.
#include "core/session/session.h"

#if defined(NLOHMANN_JSON_VERSION_MAJOR) || defined(SQLITE_VERSION)
#error "session.h brings the JSON library or the database's header"
#endif
