#pragma once

#include <QString>

// Tov's own data folder, $XDG_DATA_HOME/Tov (~/.local/share/Tov), mode 0700 (made so when missing, set
// so when it exists): the debug log and the session database hold prompts and typed text. Returns the path even when the
// folder could not be created; writers then fail on their own and carry on.
QString applicationSupportDirectory();
