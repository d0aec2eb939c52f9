#pragma once

#include "core/agenttool.h"

#include <QString>
#include <QStringList>
#include <optional>

class ChildProcessRunner;
class RunningApplications;
class TovSession;

// Acts on the terminal or editor window an agent session runs in: brings it to the front, types a line,
// presses Return, answers the agent's question, closes the session's tab, and launches the agent in a new
// terminal. iTerm2 (through AppleScript) and kitty (through its remote control) are reached per session;
// every other terminal only as a whole application, and editors are only brought to the front.
//
// Every operation is called on the main thread and returns at once; scripts and programs run in the
// background and what goes wrong is written to the debug log.
class TerminalBridge
{
public:
    // Where a session runs, as the hook reports it.
    struct Terminal {
        std::optional<QString> terminalType;
        std::optional<QString> terminalSessionID;
    };

    // How an agent run starts.
    struct LaunchMode {
        enum class Kind { fresh, continueLatest, resume };
        Kind kind = Kind::fresh;
        QString sessionID; // resume only

        static LaunchMode fresh() { return {Kind::fresh, {}}; }
        static LaunchMode continueLatest() { return {Kind::continueLatest, {}}; }
        static LaunchMode resume(const QString& sessionID) { return {Kind::resume, sessionID}; }
    };

    // kitty's remote-control program: /usr/local/bin/kitty when present, else /usr/bin/kitty when present,
    // else /usr/local/bin/kitty (whose failure to start is then logged).
    static QString defaultKittyPath();

    TerminalBridge(QString pythonPath, ChildProcessRunner& runner, RunningApplications& applications,
                   QString kittyPath = defaultKittyPath());

    QString pythonPath() const { return m_pythonPath; }
    QString kittyPath() const { return m_kittyPath; }

    // The session's terminal, read once at the start of each operation; never written.
    static Terminal terminalOf(const TovSession& session);

    void focus(const TovSession& session) { focus(terminalOf(session)); }
    void pressReturn(const TovSession& session) { pressReturn(terminalOf(session)); }
    void sendText(const TovSession& session, const QString& text) { sendText(terminalOf(session), text); }
    void answerQuestion(const TovSession& session, int index) { answerQuestion(terminalOf(session), index); }
    void closeTab(const TovSession& session) { closeTab(terminalOf(session)); }

    void focus(const Terminal& terminal);
    void pressReturn(const Terminal& terminal);
    // Types the text as one line (carriage returns and line feeds removed) and presses Return.
    void sendText(const Terminal& terminal, const QString& text);
    // Moves down `index` options of the agent's question (0 = first) and confirms.
    void answerQuestion(const Terminal& terminal, int index);
    void closeTab(const Terminal& terminal);

    // Starts "claude" in a new tab or window of the preferred terminal; only iTerm2 and Terminal can take it.
    void launchClaude(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                      const std::optional<QString>& prompt = std::nullopt);
    // The first of iTerm2, Ghostty, kitty, Warp, Alacritty that is running, else Terminal.
    QString detectPreferredTerminal() const;

    // The command line typed into the new terminal.
    static QString launchCommand(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                 const std::optional<QString>& prompt = std::nullopt);
    // The flag that makes claude start in the permission mode; empty for asking.
    static QString permissionFlag(AgentPermissionMode mode);
    // The value in single quotes, each single quote written as '\''.
    static QString shellQuote(const QString& value);
    static QString preferredTerminal(const QStringList& runningApplicationNames);
    // A kitty window id is a number; anything else (kitty's match language has "or" and "not") is no id.
    static QString kittyWindowID(const QString& terminalSessionID);

    void runAppleScript(const QString& source);
    void runProcess(const QString& path, const QStringList& arguments);
    void focusITermSession(const QString& id);
    void focusKittyWindow(const QString& id);
    void activateApp(const QString& terminalType);
    void closeITermSession(const QString& id);
    void closeKittyWindow(const QString& id);

private:
    void focusEditor(const QString& bundleIdentifier);

    const QString m_pythonPath;
    ChildProcessRunner& m_runner;
    RunningApplications& m_applications;
    const QString m_kittyPath;
};
