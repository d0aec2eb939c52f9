#pragma once

#include "control/executablefinder.h"
#include "control/kittyremotecontrol.h"
#include "control/screenprompt.h"
#include "control/terminalproof.h"
#include "core/agenttool.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AgentLaunchWatch;
class ChildProcessRunner;
class Defaults;
class ProcessChecking;
class RunningApplications;
class TovSession;

// Acts on the terminal or editor window an agent session runs in: brings it to the front, types a line,
// presses Return, answers the agent's question, closes the session's tab, and launches the agent in a new
// terminal. iTerm2 (through AppleScript), kitty (through its remote control) and tmux are reached per
// session; every other terminal only as a whole window, and editors are only brought to the front.
//
// Keys, text and commands for a kitty window or a tmux pane go only to the agent's own: the kitty socket
// (KITTY_LISTEN_ON) or tmux server (TMUX) named in the environment the agent process started with (its pid
// checked against its recorded start time), and the window or pane its events named, which that
// environment names too; and then only once that terminal shows that the window or pane holds the agent
// (TerminalProof): the agent runs below the process started there, on that terminal, in front. Variables
// are inherited, so they only say where a process was started from. Tov's own environment never stands in
// for the agent's: kitty numbers the windows of each instance from 1 and tmux the panes of each server from
// %0, so an id means something only with its own socket or server. Where the agent's terminal cannot be
// established, nothing is sent and the terminal is brought forward instead. kitty is spoken to on its
// socket directly where that is a Unix socket (KittyRemoteControl), else through `kitty @ --to`.
//
// Where osascript is missing (Linux), a terminal is brought forward by its window: the nearest process
// above the agent that owns a window, else the running application of that terminal; and a launch opens
// a new window of kitty, Alacritty, Ghostty or the desktop's default terminal with the user's login shell.
//
// Every operation is called on the main thread and returns at once; programs run and screens are read in
// the background, and what goes wrong is written to the debug log. The operations that type say what
// became of the keys through a callback, called on the main thread, once.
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

    // What became of keys or text sent to a session's terminal.
    struct Delivery {
        bool sent = false;
        QString notSentBecause; // why not, for the user: "this session's kitty does not listen for remote control"
    };
    using Delivered = std::function<void(const Delivery& delivery)>;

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

    ~TerminalBridge();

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
    void pressReturn(const TovSession& session, Delivered delivered = {})
    {
        pressReturn(terminalOf(session), std::move(delivered));
    }
    void sendText(const TovSession& session, const QString& text, Delivered delivered = {})
    {
        sendText(terminalOf(session), text, std::move(delivered));
    }
    void answerQuestion(const TovSession& session, int index, Delivered delivered = {})
    {
        answerQuestion(terminalOf(session), index, std::move(delivered));
    }
    void closeTab(const TovSession& session) { closeTab(terminalOf(session)); }

    void focus(const Terminal& terminal);
    void pressReturn(const Terminal& terminal, Delivered delivered = {});
    // Types the text as one line (carriage returns and line feeds removed) and presses Return.
    void sendText(const Terminal& terminal, const QString& text, Delivered delivered = {});
    // Moves down `index` options of the agent's question (0 = first) and confirms.
    void answerQuestion(const Terminal& terminal, int index, Delivered delivered = {});
    void closeTab(const Terminal& terminal);

    // The answers typed into the agent's own prompt when Tov holds no request for it: each reads the
    // session's kitty window or tmux pane first and types only while the screen ends in that prompt with
    // its first choice selected (ScreenPrompt); otherwise nothing is typed and the terminal is brought
    // forward. Terminals whose screen Tov cannot read (iTerm2, the others) are only brought forward.
    //
    // Return on the permission prompt for that tool and detail: "Yes".
    void allowShownPermission(const Terminal& terminal, const ScreenPrompt::Permission& permission,
                              Delivered delivered = {});
    // Escape on it: the agent declines the tool use and waits for the user.
    void declineShownPermission(const Terminal& terminal, const ScreenPrompt::Permission& permission,
                                Delivered delivered = {});
    // Down `index` times and Return on the prompt of that question.
    void answerShownQuestion(const Terminal& terminal, const ScreenPrompt::Question& question, int index,
                             Delivered delivered = {});

    // What the session's own kitty window or tmux pane shows, once proven to hold the agent; none when it
    // is not, or cannot be read.
    using ScreenRead = std::function<void(const std::optional<QString>& screen)>;
    void readScreen(const Terminal& terminal, ScreenRead read);
    // The same for many terminals at once, at the cost of few programs: one listing of a tmux server's
    // panes, or of a kitty's windows, proves all of its own, and one run of tmux reads all of a server's
    // panes. `read` learns every screen at once, in the order of the terminals (never after the bridge is
    // gone).
    using ScreensRead = std::function<void(const QList<std::optional<QString>>& screens)>;
    void readScreens(const QList<Terminal>& terminals, ScreensRead read);
    // Whether Tov reads the screens of sessions of this terminal type ("kitty", "tmux").
    static bool readsScreens(const std::optional<QString>& terminalType);

    // Starts claude in a new tab or window of the preferred terminal; a resume of an id that is not the
    // agent's is refused and logged. With a watch, the shell in the new window tells it that it started and
    // how the command ended (AgentLaunchWatch), and a launch that opens nothing says why there; the watch's
    // Open in Terminal brings that window forward while its shell runs, or opens a new one in the folder.
    void launchClaude(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                      const std::optional<QString>& prompt = std::nullopt,
                      std::shared_ptr<AgentLaunchWatch> watch = {});
    // Where launches find claude: the path setup found, kept in the defaults (Settings::claudePathKey),
    // while it names an executable file; otherwise the finder looks as setup does, off the interface
    // thread, and what it finds is kept there. Without it, or when nothing is found, the bare name
    // "claude" is run, as the login shell finds it.
    void findClaudeWith(Defaults& defaults, ExecutableFinder finder = ExecutableFinder());
    // The first of iTerm2, Ghostty, kitty, Warp, Alacritty that is running, else Terminal (on Linux the
    // desktop's default terminal).
    QString detectPreferredTerminal() const;

    // The command line typed into the new terminal; empty for a resume whose id is not a session id in the
    // agent's form (isAgentSessionID), which is refused. It runs the claude at the absolute path given, or
    // the bare name "claude" without one.
    static QString launchCommand(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                 const std::optional<QString>& prompt = std::nullopt,
                                 const QString& claudePath = QString());
    // The option that makes claude start in the permission mode.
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
    // The same, run by /bin/sh so that, whatever the user's shell, the file at `statusFile` learns
    // "started" and the pid of the shell that stays in the window, and then "ended" and the command's exit
    // status, each while the file is there. Without a file, shellCommand.
    static QStringList watchedShellCommand(const QString& shell, const QString& commandLine,
                                           const QString& statusFile);
    // How the terminal program opens a new window that runs the shell command, in the directory when it
    // is an existing folder (else where the terminal starts, and the command line's cd reports it): kitty,
    // Alacritty and Ghostty, GNOME Terminal, Konsole and Xfce Terminal by their own options, any other
    // program (x-terminal-emulator, xterm) by "-e" in its working directory.
    static WindowLaunch newWindow(const QString& program, const QString& directory, const QStringList& command);
    // A new kitty that listens for remote control on a socket of its own in `socketFolder` (a folder of
    // the user's alone) and takes it from nowhere else, so that Tov can type into the session it starts;
    // the launch unchanged when there is no such folder.
    static WindowLaunch listeningKitty(const WindowLaunch& kitty, const QString& socketFolder);
    // The desktop's default terminal: x-terminal-emulator where the system has it, else the first common
    // terminal found on PATH; empty when there is none.
    static QString defaultTerminalProgram();

    void runAppleScript(const QString& source);
    void runProcess(const QString& path, const QStringList& arguments);
    void focusITermSession(const QString& id);
    void activateApp(const QString& terminalType);
    void closeITermSession(const QString& id);

    // Where the commands sent on kitty's socket run (tests wait for it as for the runner).
    KittyRemoteControl& kittyRemoteControl() { return *m_kitty; }

private:
    // Keys typed into a kitty window or a tmux pane, after a pause.
    struct Keys {
        enum class Kind { text, returnKey, down, escape };
        Kind kind;
        QString text;   // text only
        int count = 1;  // down only
        std::chrono::milliseconds pause{0};
    };
    static QList<Keys> answerKeys(int index);

    // A kitty window or tmux pane proven to be the agent's own.
    struct AgentTerminal {
        enum class Kind { kitty, tmux };
        Kind kind;
        QString address; // the kitty's KITTY_LISTEN_ON, or the tmux server's socket
        QString id;      // the window or pane
    };
    // The agent's terminal, or why there is none to type into.
    struct Reach {
        std::optional<AgentTerminal> terminal;
        QString notSentBecause;
        // Why keys typed into the agent's terminal now would not reach the agent (a mode of the terminal
        // takes them: the user scrolled back); empty when they would.
        QString keysGoElsewhereBecause;
    };
    // The window or pane the agent's environment and events name, with the agent as it stands now; or why
    // there is none.
    struct Named {
        std::optional<AgentTerminal> terminal;
        std::optional<TerminalProof::Agent> agent;
        QString notSentBecause;
    };
    using Proven = std::function<void(const Reach& reach)>;
    // What a kitty's `ls` or a tmux server's `list-panes` answered; none when it did not.
    using Listed = std::function<void(const std::optional<QByteArray>& listed)>;

    Named namedTerminal(const Terminal& terminal) const;
    // The named window or pane once its terminal shows it holds the agent; `proven` learns it later, on the
    // main thread, once (never after the bridge is gone).
    void proveAgentTerminal(const Terminal& terminal, Proven proven);
    // Asks the target's kitty for its windows, or its tmux server for its panes; `listed` learns the answer
    // on the main thread (never after the bridge is gone).
    void listTerminal(const AgentTerminal& target, Listed listed);
    // Why keys would not reach the process of a terminal in that mode (TerminalProof::Holder::mode).
    static QString keysGoElsewhereBecause(const QString& mode);
    // Why keys are not to be typed into the reached terminal; empty when they are.
    static QString keysRefusedBecause(const Reach& reach);
    // Whether the listing shows the target holding the agent, and if not why.
    static Reach reachOf(const AgentTerminal& target, const TerminalProof::Agent& agent,
                         const std::optional<QByteArray>& listed);
    // The panes of one tmux server, read by one run of tmux.
    void readPanes(const QList<AgentTerminal>& panes, ScreensRead read);
    void focusKittyWindow(const Terminal& terminal);
    void focusTmuxPane(const Terminal& terminal);
    void selectTmuxPane(const AgentTerminal& pane);
    void activateApp(const Terminal& terminal, const QString& terminalType);
    void activateApplication(const Terminal& terminal, const QString& terminalType, const QString& applicationName);
    void bringForward(const Terminal& terminal, const QString& terminalType,
                      const std::optional<QString>& applicationName);
    void focusEditor(const QString& bundleIdentifier);
    // Types the keys into the agent's kitty window or tmux pane; otherwise (no such terminal, a mode of it
    // would take them, or it does not take them) logs why, brings the terminal forward and says so.
    void typeKeys(const Terminal& terminal, const QString& operation, const QList<Keys>& keys, Delivered delivered);
    void typeInto(const Terminal& terminal, const QString& operation, const AgentTerminal& target,
                  const QList<Keys>& keys, Delivered delivered);
    // Presses the key on the agent's permission prompt while the screen shows it.
    void typeOnShownPermission(const Terminal& terminal, const QString& operation,
                               const ScreenPrompt::Permission& permission, Keys::Kind key, Delivered delivered);
    // Types the keys only while the screen of the agent's terminal shows what `shown` looks for.
    void typeIfShown(const Terminal& terminal, const QString& operation, std::function<bool(const QString&)> shown,
                     const QList<Keys>& keys, Delivered delivered);
    // What the pane or window shows; `asDrawn`: the screen as the program draws it also where the user
    // scrolled a kitty window back, at the end of its scrollback, which comes with it.
    void readScreen(const AgentTerminal& target, ScreenRead read, bool asDrawn = false);
    // Logs why the keys were not typed, brings the terminal forward and tells the caller.
    void notTyped(const Terminal& terminal, const QString& operation, const QString& reason, const Delivered& delivered);

    // The session's agent pid while it still names the process that reported it.
    std::optional<qint64> verifiedPid(const Terminal& terminal) const;
    // "@", "--to" and the agent's kitty, for `kitty @`.
    QStringList kittyCommand(const AgentTerminal& kitty, const QStringList& arguments) const;
    // Sends the commands on the agent's kitty socket, when it is a Unix socket; false otherwise, and
    // nothing was sent.
    bool sendToKitty(const AgentTerminal& kitty, const QList<KittyRemoteControl::Command>& commands,
                     KittyRemoteControl::Finished finished = {});
    // "-S" and the agent's tmux server.
    QStringList tmuxCommand(const AgentTerminal& tmux, const QStringList& arguments) const;
    // Runs the launch's command line with the claude found.
    void startClaude(const QString& directory, const QString& command, const std::shared_ptr<AgentLaunchWatch>& watch);
    // Opens a new window of the terminal (a name detectPreferredTerminal gives) that runs the command in the
    // directory; why none opened, for the user, or empty.
    QString openWindow(const QString& terminal, const QString& directory, const QStringList& command);
    void launchInKitty(const QString& directory, const QStringList& command);
    void launchWindow(const WindowLaunch& launch);

    const QString m_pythonPath;
    ChildProcessRunner& m_runner;
    RunningApplications& m_applications;
    const QString m_kittyPath;
    const QString m_tmuxPath;
    const std::shared_ptr<const ProcessChecking> m_processChecker;
    const std::unique_ptr<KittyRemoteControl> m_kitty;
    Defaults* m_claudeDefaults = nullptr;
    std::optional<ExecutableFinder> m_claudeFinder;
    // Work that ends after the bridge is gone (a kitty focus followed by the window's activation) checks
    // this first.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
