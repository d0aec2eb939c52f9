#pragma once

#include <QString>

// Tov's own data folder, $XDG_DATA_HOME/Tov (~/.local/share/Tov), created with mode 0700 when missing:
// the debug log and the session database hold prompts and typed text. Returns the path even when the
// folder could not be created; writers then fail on their own and carry on.
QString applicationSupportDirectory();
