#include "control/terminalbridge.h"

#include "control/applescript.h"
#include "core/debuglog.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/processinfo.h"
#include "platform/runningapplications.h"
#include "sessions/tovsession.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString unknownType = QStringLiteral("unknown");

QString typeOf(const TerminalBridge::Terminal& terminal)
{
    return terminal.terminalType.value_or(unknownType);
}

QString idOf(const TerminalBridge::Terminal& terminal)
{
    return terminal.terminalSessionID.value_or(QString());
}

bool reachesITermSession(const QString& type, const QString& id)
{
    return type == QLatin1String("iterm2") && !id.isEmpty();
}

void logFocusingInstead(const QString& operation, const QString& type)
{
    debugLog(QStringLiteral("TerminalBridge: %1 not supported for '%2' — focusing terminal instead").arg(operation, type));
}

// The first of the paths at which a program is installed, else the first path (whose failure to start is
// then logged).
QString installedProgram(const QString& name)
{
    const QString local = QStringLiteral("/usr/local/bin/") + name;
    for (const QString& path : {local, QStringLiteral("/usr/bin/") + name}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return local;
}

bool isDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

void unhideAndActivate(RunningApplications& applications, const RunningApplications::Application& application)
{
    applications.unhide(application);
    applications.activate(application);
}

} // namespace

// Keys typed into a kitty window or a tmux pane, after a pause.
struct TerminalBridge::Keys {
    enum class Kind { text, returnKey, down };
    Kind kind;
    QString text;   // text only
    int count = 1;  // down only
    std::chrono::milliseconds pause{0};
};

QString TerminalBridge::defaultKittyPath()
{
    return installedProgram(QStringLiteral("kitty"));
}

QString TerminalBridge::defaultTmuxPath()
{
    return installedProgram(QStringLiteral("tmux"));
}

TerminalBridge::TerminalBridge(QString pythonPath, ChildProcessRunner& runner, RunningApplications& applications,
                               QString kittyPath, QString tmuxPath,
                               std::shared_ptr<const ProcessChecking> processChecker)
    : m_pythonPath(std::move(pythonPath)), m_runner(runner), m_applications(applications),
      m_kittyPath(std::move(kittyPath)), m_tmuxPath(std::move(tmuxPath)),
      m_processChecker(processChecker ? std::move(processChecker) : LiveProcessChecker::shared()),
      m_kitty(std::make_unique<KittyRemoteControl>())
{
}

TerminalBridge::~TerminalBridge() = default;

TerminalBridge::Terminal TerminalBridge::terminalOf(const TovSession& session)
{
    return Terminal{session.terminalType(), session.terminalSessionID(), session.pid(), session.pidStartTime()};
}

bool TerminalBridge::acceptsTypedText(const std::optional<QString>& terminalType)
{
    return terminalType == QLatin1String("iterm2") || terminalType == QLatin1String("kitty")
        || terminalType == QLatin1String("tmux");
}

QString TerminalBridge::kittyWindowID(const QString& terminalSessionID)
{
    return isDigits(terminalSessionID) ? terminalSessionID : QString();
}

QString TerminalBridge::tmuxPaneID(const QString& terminalSessionID)
{
    if (terminalSessionID.startsWith(QLatin1Char('%')) && isDigits(QStringView(terminalSessionID).mid(1)))
        return terminalSessionID;
    return {};
}

void TerminalBridge::focus(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    if (type == QLatin1String("iterm2"))
        focusITermSession(id);
    else if (type == QLatin1String("kitty"))
        focusKittyWindow(terminal);
    else if (type == QLatin1String("tmux") && !tmuxPaneID(id).isEmpty())
        focusTmuxPane(terminal, id);
    else if (type == QLatin1String("terminal"))
        activateApplication(terminal, type, QStringLiteral("Terminal"));
    else if (type == QLatin1String("warp"))
        activateApplication(terminal, type, QStringLiteral("Warp"));
    else if (type == QLatin1String("alacritty"))
        activateApplication(terminal, type, QStringLiteral("Alacritty"));
    else if (type == QLatin1String("ghostty"))
        activateApplication(terminal, type, QStringLiteral("Ghostty"));
    else if (type == QLatin1String("vscode"))
        focusEditor(QStringLiteral("com.microsoft.VSCode"));
    else if (type == QLatin1String("vscode-insiders"))
        focusEditor(QStringLiteral("com.microsoft.VSCodeInsiders"));
    else if (type == QLatin1String("cursor"))
        focusEditor(QStringLiteral("com.todesktop.230313mzl4w4u92"));
    else if (type == QLatin1String("windsurf"))
        focusEditor(QStringLiteral("com.exafunction.windsurf"));
    else
        activateApp(terminal, type);
}

void TerminalBridge::focusEditor(const QString& bundleIdentifier)
{
    const QList<RunningApplications::Application> running =
        m_applications.applicationsWithBundleIdentifier(bundleIdentifier);
    if (running.isEmpty()) {
        debugLog(QStringLiteral("TerminalBridge: ") + bundleIdentifier + QStringLiteral(" not running, cannot focus"));
        return;
    }
    unhideAndActivate(m_applications, running.first());
}

void TerminalBridge::pressReturn(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: pressReturn for ") + type);
    if (reachesITermSession(type, id)) {
        runAppleScript(pressReturnITermScript(id));
        return;
    }
    if (typeKeys(terminal, {Keys{Keys::Kind::returnKey, {}, 1, 0ms}}))
        return;
    logFocusingInstead(QStringLiteral("pressReturn"), type);
    focus(terminal);
}

void TerminalBridge::sendText(const Terminal& terminal, const QString& text)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    debugLog(QStringLiteral("TerminalBridge: sendText to ") + type + QStringLiteral(", text=") + line);
    if (reachesITermSession(type, id)) {
        runAppleScript(sendTextITermScript(id, line));
        return;
    }
    // As the iTerm2 script types it: the text, and Return 0.1 s later.
    QList<Keys> keys;
    if (!line.isEmpty())
        keys << Keys{Keys::Kind::text, line, 1, 0ms};
    keys << Keys{Keys::Kind::returnKey, {}, 1, line.isEmpty() ? 0ms : 100ms};
    if (typeKeys(terminal, keys))
        return;
    logFocusingInstead(QStringLiteral("sendText"), type);
    focus(terminal);
}

void TerminalBridge::answerQuestion(const Terminal& terminal, int index)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: answerQuestion index=%1 for %2").arg(index).arg(type));
    if (reachesITermSession(type, id)) {
        runAppleScript(answerQuestionITermScript(id, index));
        return;
    }
    // Down to the option and Return, with the iTerm2 script's pause after Down. Its lone Escape is not
    // typed here: Claude Code's question prompt takes Escape as declining to answer.
    QList<Keys> keys;
    if (index >= 1)
        keys << Keys{Keys::Kind::down, {}, index, 0ms};
    keys << Keys{Keys::Kind::returnKey, {}, 1, index >= 1 ? 300ms : 0ms};
    if (typeKeys(terminal, keys))
        return;
    logFocusingInstead(QStringLiteral("answerQuestion"), type);
    focus(terminal);
}

void TerminalBridge::closeTab(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: closeTab for ") + type + QStringLiteral(", sessionID=") + id);
    if (type == QLatin1String("iterm2")) {
        if (id.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no iTerm2 session ID"));
        else
            closeITermSession(id);
    } else if (type == QLatin1String("kitty")) {
        const QString windowID = kittyWindowID(id);
        if (windowID.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no kitty window ID"));
        else if (!sendToKitty(terminal, {KittyRemoteControl::Command::closeWindow(windowID)}))
            runProcess(m_kittyPath, kittyCommand(terminal, {QStringLiteral("close-window"), QStringLiteral("--match"),
                                                            QStringLiteral("id:") + windowID}));
    } else if (type == QLatin1String("tmux")) {
        const QString pane = tmuxPaneID(id);
        if (pane.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no tmux pane ID"));
        else
            runProcess(m_tmuxPath, tmuxCommand(terminal, {QStringLiteral("kill-pane"), QStringLiteral("-t"), pane}));
    } else {
        debugLog(QStringLiteral("TerminalBridge: closeTab not supported for '") + type
                 + QStringLiteral("' — no session-level targeting"));
    }
}

bool TerminalBridge::typeKeys(const Terminal& terminal, const QList<Keys>& keys)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    QList<ChildProcessRunner::Command> commands;
    if (type == QLatin1String("kitty") && !kittyWindowID(id).isEmpty()) {
        const auto bytesOf = [](const Keys& key) -> QByteArray {
            switch (key.kind) {
            case Keys::Kind::text: return key.text.toUtf8();
            case Keys::Kind::returnKey: return "\r";
            case Keys::Kind::down: return QByteArray("\x1b[B").repeated(key.count);
            }
            return {};
        };
        QList<KittyRemoteControl::Command> socketCommands;
        for (const Keys& key : keys)
            socketCommands << KittyRemoteControl::Command::sendText(id, bytesOf(key), key.pause);
        if (sendToKitty(terminal, socketCommands))
            return true;
        // The bytes go on standard input, where kitty takes them as they are; as an argument kitty would
        // read escapes in them.
        const QStringList sendText = kittyCommand(terminal, {QStringLiteral("send-text"), QStringLiteral("--match"),
                                                             QStringLiteral("id:") + id, QStringLiteral("--stdin")});
        for (const Keys& key : keys)
            commands << ChildProcessRunner::Command{m_kittyPath, sendText, bytesOf(key), key.pause};
    } else if (type == QLatin1String("tmux") && !tmuxPaneID(id).isEmpty()) {
        const QStringList sendKeys{QStringLiteral("send-keys"), QStringLiteral("-t"), id};
        for (const Keys& key : keys) {
            QStringList arguments = sendKeys;
            switch (key.kind) {
            case Keys::Kind::text: arguments << QStringLiteral("-l") << QStringLiteral("--") << key.text; break;
            case Keys::Kind::returnKey: arguments << QStringLiteral("Enter"); break;
            case Keys::Kind::down:
                for (int i = 0; i < key.count; ++i)
                    arguments << QStringLiteral("Down");
                break;
            }
            commands << ChildProcessRunner::Command{m_tmuxPath, tmuxCommand(terminal, arguments), {}, key.pause};
        }
    } else {
        return false;
    }
    m_runner.runSequence(commands);
    return true;
}

std::optional<qint64> TerminalBridge::verifiedPid(const Terminal& terminal) const
{
    if (!terminal.pid || !terminal.pidStartTime || *terminal.pid < 2)
        return std::nullopt;
    const std::optional<double> started = m_processChecker->processStartTime(*terminal.pid);
    if (!started || std::abs(*started - *terminal.pidStartTime) > 1.0)
        return std::nullopt;
    return terminal.pid;
}

std::optional<QByteArray> TerminalBridge::agentEnvironmentValue(const Terminal& terminal, const QByteArray& name) const
{
    const std::optional<qint64> pid = verifiedPid(terminal);
    if (!pid)
        return std::nullopt;
    return ProcessInfo::environmentValue(*pid, name);
}

QString TerminalBridge::kittyListenOn(const Terminal& terminal) const
{
    // Tov's own when it runs inside kitty; started elsewhere (autostart), that of the kitty the agent
    // runs in.
    const QString own = qEnvironmentVariable("KITTY_LISTEN_ON");
    if (!own.isEmpty())
        return own;
    const std::optional<QByteArray> agents = agentEnvironmentValue(terminal, "KITTY_LISTEN_ON");
    return agents ? QString::fromLocal8Bit(*agents) : QString();
}

QStringList TerminalBridge::kittyCommand(const Terminal& terminal, const QStringList& arguments) const
{
    QStringList command{QStringLiteral("@")};
    // kitty @ finds Tov's own socket in Tov's environment by itself.
    if (qEnvironmentVariableIsEmpty("KITTY_LISTEN_ON")) {
        const QString listenOn = kittyListenOn(terminal);
        if (!listenOn.isEmpty())
            command << QStringLiteral("--to=") + listenOn;
    }
    return command + arguments;
}

bool TerminalBridge::sendToKitty(const Terminal& terminal, const QList<KittyRemoteControl::Command>& commands,
                                 KittyRemoteControl::Finished finished)
{
    const std::optional<KittyRemoteControl::Socket> socket = KittyRemoteControl::unixSocket(kittyListenOn(terminal));
    if (!socket)
        return false;
    m_kitty->send(*socket, commands, std::move(finished));
    return true;
}

QStringList TerminalBridge::tmuxCommand(const Terminal& terminal, const QStringList& arguments) const
{
    // Pane ids count per server: the pane is looked up in the agent's own server, named in its TMUX as
    // "<socket>,<server pid>,<session>".
    QStringList command;
    const std::optional<QByteArray> tmux = agentEnvironmentValue(terminal, "TMUX");
    if (tmux) {
        const QString socket = QString::fromLocal8Bit(*tmux).section(QLatin1Char(','), 0, -3);
        if (!socket.isEmpty())
            command << QStringLiteral("-S") << socket;
    }
    return command + arguments;
}

void TerminalBridge::runAppleScript(const QString& source)
{
    m_runner.runAppleScript(source);
}

void TerminalBridge::runProcess(const QString& path, const QStringList& arguments)
{
    m_runner.runProcess(path, arguments);
}

void TerminalBridge::focusITermSession(const QString& id)
{
    if (id.isEmpty())
        runAppleScript(activateApplicationScript(QStringLiteral("iTerm2")));
    else
        runAppleScript(focusITermSessionScript(id));
}

void TerminalBridge::focusKittyWindow(const QString& id)
{
    focusKittyWindow(Terminal{QStringLiteral("kitty"), id, std::nullopt, std::nullopt});
}

void TerminalBridge::focusKittyWindow(const Terminal& terminal)
{
    const QString windowID = kittyWindowID(idOf(terminal));
    const auto focusWindow = [this, &terminal, &windowID] {
        return kittyCommand(terminal,
                            {QStringLiteral("focus-window"), QStringLiteral("--match"), QStringLiteral("id:") + windowID});
    };
    if (m_runner.hasOsascript()) {
        if (!windowID.isEmpty() && !sendToKitty(terminal, {KittyRemoteControl::Command::focusWindow(windowID)}))
            runProcess(m_kittyPath, focusWindow());
        runAppleScript(activateApplicationScript(QStringLiteral("kitty")));
        return;
    }
    if (windowID.isEmpty()) {
        bringForward(terminal, QStringLiteral("kitty"), QStringLiteral("kitty"));
        return;
    }
    // kitty's own focus first, so that the window brought forward is the one it just chose.
    const auto thenBringForward = [this, alive = std::weak_ptr<int>(m_lifetime), terminal] {
        if (alive.lock())
            bringForward(terminal, QStringLiteral("kitty"), QStringLiteral("kitty"));
    };
    if (sendToKitty(terminal, {KittyRemoteControl::Command::focusWindow(windowID)},
                    [thenBringForward](bool) { thenBringForward(); }))
        return;
    m_runner.runSequence({ChildProcessRunner::Command{m_kittyPath, focusWindow(), {}, 0ms}},
                         [thenBringForward](bool, const QByteArray&) { thenBringForward(); });
}

void TerminalBridge::focusTmuxPane(const Terminal& terminal, const QString& pane)
{
    const QString activityAndPid = QStringLiteral("#{client_activity} #{client_pid}");
    const QList<ChildProcessRunner::Command> commands{
        {m_tmuxPath, tmuxCommand(terminal, {QStringLiteral("select-window"), QStringLiteral("-t"), pane}), {}, 0ms},
        {m_tmuxPath, tmuxCommand(terminal, {QStringLiteral("select-pane"), QStringLiteral("-t"), pane}), {}, 0ms},
        {m_tmuxPath,
         tmuxCommand(terminal, {QStringLiteral("list-clients"), QStringLiteral("-t"), pane, QStringLiteral("-F"),
                                activityAndPid}),
         {},
         0ms},
    };
    m_runner.runSequence(commands, [this, alive = std::weak_ptr<int>(m_lifetime), pane](bool succeeded,
                                                                                          const QByteArray& output) {
        if (!alive.lock() || !succeeded)
            return;
        // The client the user touched last shows the pane; its terminal is the window to bring forward.
        qint64 latestActivity = -1;
        std::optional<qint64> clientPid;
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            bool activityOk = false, pidOk = false;
            const qint64 activity = fields.value(0).toLongLong(&activityOk);
            const qint64 pid = fields.value(1).toLongLong(&pidOk);
            if (fields.size() == 2 && activityOk && pidOk && activity > latestActivity) {
                latestActivity = activity;
                clientPid = pid;
            }
        }
        const std::optional<RunningApplications::Application> window =
            clientPid ? m_applications.windowedAncestor(*clientPid) : std::nullopt;
        if (!window) {
            debugLog(QStringLiteral("TerminalBridge: no terminal window shows tmux pane ") + pane
                     + QStringLiteral(", cannot focus"));
            return;
        }
        unhideAndActivate(m_applications, *window);
    });
}

void TerminalBridge::activateApp(const QString& terminalType)
{
    activateApp(Terminal{terminalType, std::nullopt, std::nullopt, std::nullopt}, terminalType);
}

void TerminalBridge::activateApp(const Terminal& terminal, const QString& terminalType)
{
    const std::optional<QString> name = applicationNameForTerminalType(terminalType);
    if (name) {
        activateApplication(terminal, terminalType, *name);
    } else if (m_runner.hasOsascript()) {
        debugLog(QStringLiteral("TerminalBridge: unknown terminal type '") + terminalType
                 + QStringLiteral("', cannot focus"));
    } else {
        bringForward(terminal, terminalType, std::nullopt);
    }
}

void TerminalBridge::activateApplication(const Terminal& terminal, const QString& terminalType,
                                         const QString& applicationName)
{
    if (m_runner.hasOsascript())
        runAppleScript(activateApplicationScript(applicationName));
    else
        bringForward(terminal, terminalType, applicationName);
}

void TerminalBridge::bringForward(const Terminal& terminal, const QString& terminalType,
                                  const std::optional<QString>& applicationName)
{
    std::optional<RunningApplications::Application> window;
    if (const std::optional<qint64> pid = verifiedPid(terminal))
        window = m_applications.windowedAncestor(*pid);
    if (!window && applicationName) {
        for (const RunningApplications::Application& application : m_applications.runningApplications()) {
            if (application.localizedName == *applicationName) {
                window = application;
                break;
            }
        }
        if (!window) {
            debugLog(QStringLiteral("TerminalBridge: ") + *applicationName + QStringLiteral(" not running, cannot focus"));
            return;
        }
    }
    if (!window) {
        debugLog(QStringLiteral("TerminalBridge: unknown terminal type '") + terminalType
                 + QStringLiteral("', cannot focus"));
        return;
    }
    unhideAndActivate(m_applications, *window);
}

void TerminalBridge::closeITermSession(const QString& id)
{
    if (!id.isEmpty())
        runAppleScript(closeITermSessionScript(id));
}

void TerminalBridge::closeKittyWindow(const QString& id)
{
    const QString windowID = kittyWindowID(id);
    if (!windowID.isEmpty() && !sendToKitty(Terminal{}, {KittyRemoteControl::Command::closeWindow(windowID)}))
        runProcess(m_kittyPath, kittyCommand(Terminal{}, {QStringLiteral("close-window"), QStringLiteral("--match"),
                                                          QStringLiteral("id:") + windowID}));
}
