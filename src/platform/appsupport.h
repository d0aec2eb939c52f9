#pragma once

#include <QString>

// Tov's own data folder, $XDG_DATA_HOME/Tov (~/.local/share/Tov), mode 0700 (made so when missing, set
// so when it exists): the debug log and the session database hold prompts and typed text. Returns the path even when the
// folder could not be created; writers then fail on their own and carry on.
QString applicationSupportDirectory();

// Tov's configuration folder, $XDG_CONFIG_HOME/Tov (~/.config/Tov), made its owner's alone as the data
// folder is, and every regular file directly in it (defaults.json and what else is kept beside it)
// 0600: the settings name the user's projects and chats. Called once, when the defaults are first read.
QString applicationConfigDirectory();

// Tov's folder for sockets, $XDG_RUNTIME_DIR/Tov, made its owner's alone as the data folder is; empty when
// no such folder can be had (it could not be made, or it is not a folder of this user's alone).
QString applicationRuntimeDirectory();
