#pragma once

#include "core/agenttool.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ChildProcessRunner;
class ProcessChecking;
class RunningApplications;
class TovSession;

// Acts on the terminal or editor window an agent session runs in: brings it to the front, types a line,
// presses Return, answers the agent's question, closes the session's tab, and launches the agent in a new
// terminal. iTerm2 (through AppleScript), kitty (through its remote control) and tmux are reached per
// session; every other terminal only as a whole window, and editors are only brought to the front.
//
// Where osascript is missing (Linux), a terminal is brought forward by its window: the nearest process
// above the agent that owns a window, else the running application of that terminal; and a launch opens
// a new window of kitty, Alacritty, Ghostty or the desktop's default terminal with the user's login shell.
//
// Every operation is called on the main thread and returns at once; programs run in the background and
// what goes wrong is written to the debug log.
class TerminalBridge
{
public:
    // Where a session runs, as the hook reports it.
    struct Terminal {
        std::optional<QString> terminalType = {};
        std::optional<QString> terminalSessionID = {};
        std::optional<qint64> pid = {};           // the agent's process
        std::optional<double> pidStartTime = {};  // when it started, as recorded: the pid counts while it matches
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

    // A program run that opens a new terminal window.
    struct WindowLaunch {
        QString program;
        QStringList arguments;
        QString workingDirectory; // empty: Tov's own
    };

    // kitty's remote-control program: /usr/local/bin/kitty when present, else /usr/bin/kitty when present,
    // else /usr/local/bin/kitty (whose failure to start is then logged).
    static QString defaultKittyPath();
    // tmux, found the same way.
    static QString defaultTmuxPath();

    TerminalBridge(QString pythonPath, ChildProcessRunner& runner, RunningApplications& applications,
                   QString kittyPath = defaultKittyPath(), QString tmuxPath = defaultTmuxPath(),
                   std::shared_ptr<const ProcessChecking> processChecker = {});

    QString pythonPath() const { return m_pythonPath; }
    QString kittyPath() const { return m_kittyPath; }
    QString tmuxPath() const { return m_tmuxPath; }

    // The session's terminal, read once at the start of each operation; never written.
    static Terminal terminalOf(const TovSession& session);
    // Whether text, Return and answers typed from Tov reach a session of this terminal type ("iterm2",
    // "kitty", "tmux"); sessions of any other type are only brought forward, so a view offers no input
    // for them.
    static bool acceptsTypedText(const std::optional<QString>& terminalType);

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

    // Starts "claude" in a new tab or window of the preferred terminal; a resume of an id that is not the
    // agent's is refused and logged.
    void launchClaude(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                      const std::optional<QString>& prompt = std::nullopt);
    // The first of iTerm2, Ghostty, kitty, Warp, Alacritty that is running, else Terminal (on Linux the
    // desktop's default terminal).
    QString detectPreferredTerminal() const;

    // The command line typed into the new terminal; empty for a resume whose id is not a session id in the
    // agent's form (isAgentSessionID), which is refused.
    static QString launchCommand(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                 const std::optional<QString>& prompt = std::nullopt);
    // The flag that makes claude start in the permission mode; empty for asking.
    static QString permissionFlag(AgentPermissionMode mode);
    // The value in single quotes, each single quote written as '\''.
    static QString shellQuote(const QString& value);
    static QString preferredTerminal(const QStringList& runningApplicationNames);
    // A kitty window id is a number; anything else (kitty's match language has "or" and "not") is no id.
    static QString kittyWindowID(const QString& terminalSessionID);
    // A tmux pane id is "%" and a number; anything else (a session or window name) is no id.
    static QString tmuxPaneID(const QString& terminalSessionID);

    // The user's login shell: $SHELL, else the one the user database names, else /bin/sh.
    static QString loginShell();
    // The shell's arguments that run the command line as if typed into a new tab of that shell, and then
    // leave the shell open in the window for the user.
    static QStringList shellCommand(const QString& shell, const QString& commandLine);
    // How the terminal program opens a new window that runs the shell command, in the directory when it
    // is an existing folder (else where the terminal starts, and the command line's cd reports it): kitty,
    // Alacritty and Ghostty, GNOME Terminal, Konsole and Xfce Terminal by their own options, any other
    // program (x-terminal-emulator, xterm) by "-e" in its working directory.
    static WindowLaunch newWindow(const QString& program, const QString& directory, const QStringList& command);
    // The desktop's default terminal: x-terminal-emulator where the system has it, else the first common
    // terminal found on PATH; empty when there is none.
    static QString defaultTerminalProgram();

    void runAppleScript(const QString& source);
    void runProcess(const QString& path, const QStringList& arguments);
    void focusITermSession(const QString& id);
    void focusKittyWindow(const QString& id);
    void activateApp(const QString& terminalType);
    void closeITermSession(const QString& id);
    void closeKittyWindow(const QString& id);

private:
    struct Keys;

    void focusKittyWindow(const Terminal& terminal);
    void focusTmuxPane(const Terminal& terminal, const QString& pane);
    void activateApp(const Terminal& terminal, const QString& terminalType);
    void activateApplication(const Terminal& terminal, const QString& terminalType, const QString& applicationName);
    void bringForward(const Terminal& terminal, const QString& terminalType,
                      const std::optional<QString>& applicationName);
    void focusEditor(const QString& bundleIdentifier);
    // Types the keys into the session's kitty window or tmux pane, when the session is in one with a
    // valid id; false otherwise.
    bool typeKeys(const Terminal& terminal, const QList<Keys>& keys);

    // The session's agent pid while it still names the process that reported it.
    std::optional<qint64> verifiedPid(const Terminal& terminal) const;
    std::optional<QByteArray> agentEnvironmentValue(const Terminal& terminal, const QByteArray& name) const;
    // "@" and the socket that reaches the session's kitty: Tov's own KITTY_LISTEN_ON, else the agent's.
    QStringList kittyCommand(const Terminal& terminal, const QStringList& arguments) const;
    // The tmux server the agent's pane belongs to, else tmux's own default.
    QStringList tmuxCommand(const Terminal& terminal, const QStringList& arguments) const;
    void launchInKitty(const QString& directory, const QStringList& command);
    void launchWindow(const WindowLaunch& launch);

    const QString m_pythonPath;
    ChildProcessRunner& m_runner;
    RunningApplications& m_applications;
    const QString m_kittyPath;
    const QString m_tmuxPath;
    const std::shared_ptr<const ProcessChecking> m_processChecker;
    // Work that ends after the bridge is gone (a kitty focus followed by the window's activation) checks
    // this first.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
