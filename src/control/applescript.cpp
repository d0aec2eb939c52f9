/*
 * Builds AppleScript source text for osascript by joining indented lines. Every value placed
 * inside a string literal goes through quoted(), which escapes it. The iTerm2 session actions
 * (focus, press Return, send text, answer a question, close) all share one walk over windows, tabs
 * and sessions, and each supplies only the lines that run on the matching session. Separate
 * builders produce launch scripts for iTerm2 and Terminal, and a fixed table maps terminal type
 * names to application names.
 */
#include "control/applescript.h"

#include <QHash>

namespace {

QString line(int indent, const QString& text)
{
    // Indents with spaces only, so `line(20, x)` puts 20 spaces before x; the indent is for
    // readability, since AppleScript blocks are closed by their end lines.
    return QString(indent, QLatin1Char(' ')) + text;
}

QString quoted(const QString& value)
{
    return QLatin1Char('"') + appleScriptEscaped(value) + QLatin1Char('"');
}

} // namespace

QString appleScriptEscaped(const QString& value)
{
    QString escaped = value;
    // Backslashes must be doubled before quotes get their backslash. For `a"b\` this order gives
    // `a\"b\\`; the reverse order would double the new backslash and give `a\\"b\\`, which ends
    // the literal early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString activateApplicationScript(const QString& applicationName)
{
    // The name is inserted unescaped, so a name containing a double quote would change the script.
    return QStringLiteral("tell application \"%1\" to activate").arg(applicationName);
}

QString iTermSessionWalkScript(const QString& sessionID, const QStringList& actionLines, bool activate)
{
    QStringList lines;
    lines << line(0, QStringLiteral("tell application \"iTerm2\""));
    if (activate)
        lines << line(4, QStringLiteral("activate"));
    // The match is by containment, not equality, and the return after the actions stops the walk
    // at the first matching session.
    lines << line(4, QStringLiteral("repeat with w in windows"))
          << line(8, QStringLiteral("repeat with t in tabs of w"))
          << line(12, QStringLiteral("repeat with s in sessions of t"))
          << line(16, QStringLiteral("if unique ID of s contains ") + quoted(sessionID) + QStringLiteral(" then"))
          << actionLines
          << line(20, QStringLiteral("return"))
          << line(16, QStringLiteral("end if"))
          << line(12, QStringLiteral("end repeat"))
          << line(8, QStringLiteral("end repeat"))
          << line(4, QStringLiteral("end repeat"))
          << line(0, QStringLiteral("end tell"));
    return lines.join(QLatin1Char('\n'));
}

QString focusITermSessionScript(const QString& sessionID)
{
    return iTermSessionWalkScript(sessionID, {line(20, QStringLiteral("select t")), line(20, QStringLiteral("select s"))},
                                  true);
}

QString pressReturnITermScript(const QString& sessionID)
{
    // `write text ""` sends an empty line, which amounts to pressing Return.
    return iTermSessionWalkScript(sessionID, {line(20, QStringLiteral("tell s to write text \"\""))});
}

QString sendTextITermScript(const QString& sessionID, const QString& text)
{
    // The text is written with no newline, then after a 0.1 s pause an empty write text supplies
    // the Return as a separate keystroke.
    return iTermSessionWalkScript(sessionID, {line(20, QStringLiteral("tell s to write text ") + quoted(text)
                                                           + QStringLiteral(" newline no")),
                                              line(20, QStringLiteral("delay 0.1")),
                                              line(20, QStringLiteral("tell s to write text \"\""))});
}

QString answerQuestionITermScript(const QString& sessionID, int index)
{
    QStringList actions;
    if (index >= 1) {
        // ESC [ B is the terminal's down-arrow sequence; index 2 sends it twice in one literal.
        // The escape character passes through appleScriptEscaped unchanged.
        const QString downArrow = QChar(27) + QStringLiteral("[B");
        actions << line(16, QStringLiteral("tell s to write text ") + quoted(downArrow.repeated(index))
                                + QStringLiteral(" newline no"))
                << line(16, QStringLiteral("delay 0.3"));
    }
    // Each answer ends with a lone escape written by character id, a short delay, then Return.
    actions << line(20, QStringLiteral("tell s to write text character id 27 newline no"))
            << line(20, QStringLiteral("delay 0.1")) << line(20, QStringLiteral("tell s to write text \"\""));
    return iTermSessionWalkScript(sessionID, actions);
}

QString closeITermSessionScript(const QString& sessionID)
{
    return iTermSessionWalkScript(sessionID, {line(20, QStringLiteral("tell s to close"))});
}

QString iTermLaunchScript(const QString& command)
{
    // The command is typed into a new tab of the current window and runs when write text adds its
    // newline.
    return QStringList{line(0, QStringLiteral("tell application \"iTerm2\"")),
                       line(4, QStringLiteral("tell current window")),
                       line(8, QStringLiteral("create tab with default profile")),
                       line(8, QStringLiteral("tell current session")),
                       line(12, QStringLiteral("write text ") + quoted(command)),
                       line(8, QStringLiteral("end tell")),
                       line(4, QStringLiteral("end tell")),
                       line(0, QStringLiteral("end tell"))}
        .join(QLatin1Char('\n'));
}

QString terminalLaunchScript(const QString& command)
{
    return QStringList{line(0, QStringLiteral("tell application \"Terminal\"")),
                       line(4, QStringLiteral("do script ") + quoted(command)), line(0, QStringLiteral("end tell"))}
        .join(QLatin1Char('\n'));
}

std::optional<QString> applicationNameForTerminalType(const QString& terminalType)
{
    // Built once on first use; the lookup lower-cases the type, so "iTerm.app" and "ITERM.APP"
    // both give "iTerm2", and tmux maps to "Terminal".
    static const QHash<QString, QString> names = {
        {QStringLiteral("iterm.app"), QStringLiteral("iTerm2")},
        {QStringLiteral("iterm2"), QStringLiteral("iTerm2")},
        {QStringLiteral("apple_terminal"), QStringLiteral("Terminal")},
        {QStringLiteral("warpterm"), QStringLiteral("Warp")},
        {QStringLiteral("warp"), QStringLiteral("Warp")},
        {QStringLiteral("warpterminal"), QStringLiteral("Warp")},
        {QStringLiteral("ghostty"), QStringLiteral("Ghostty")},
        {QStringLiteral("kitty"), QStringLiteral("kitty")},
        {QStringLiteral("alacritty"), QStringLiteral("Alacritty")},
        {QStringLiteral("vscode"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("vscode-insiders"), QStringLiteral("Visual Studio Code - Insiders")},
        {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("windsurf"), QStringLiteral("Windsurf")},
        {QStringLiteral("tmux"), QStringLiteral("Terminal")},
    };
    const auto found = names.constFind(terminalType.toLower());
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}
