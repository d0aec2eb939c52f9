#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The AppleScript sources Tov hands to osascript. Every builder returns the exact text: lines joined by
// one line feed, none after the last. Values that go between a literal's double quotes are escaped here;
// application names come from fixed tables and go in as they stand.

// Makes a value safe inside an AppleScript string literal: backslashes doubled first, then every double
// quote preceded by a backslash.
QString appleScriptEscaped(const QString& value);

// `tell application "<name>" to activate`.
QString activateApplicationScript(const QString& applicationName);

// Visits every session of every tab of every iTerm2 window and runs the action lines (each already
// indented) on the first session whose unique ID contains the id, then returns.
QString iTermSessionWalkScript(const QString& sessionID, const QStringList& actionLines, bool activate = false);

QString focusITermSessionScript(const QString& sessionID);
QString pressReturnITermScript(const QString& sessionID);
// The text is typed as given (the caller makes it one line), then Return is pressed.
QString sendTextITermScript(const QString& sessionID, const QString& text);
// Down pressed `index` times (none for 0 or less), escape, Return.
QString answerQuestionITermScript(const QString& sessionID, int index);
QString closeITermSessionScript(const QString& sessionID);

// Opens a new iTerm2 tab with the default profile and types the command followed by Return.
QString iTermLaunchScript(const QString& command);
// Has Terminal run the command in a new window.
QString terminalLaunchScript(const QString& command);

// The application a terminal type names, compared in lower case ("iterm.app" -> "iTerm2", "tmux" ->
// "Terminal"); none for a type the table does not know.
std::optional<QString> applicationNameForTerminalType(const QString& terminalType);
