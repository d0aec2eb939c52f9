/*
 * Carries keystrokes, focus requests and screen reads to the terminal that an agent session runs
 * in. iTerm2 sessions with an id are driven by AppleScript. kitty and tmux are driven only after a
 * proof: namedTerminal checks the recorded pid and its start time and matches the agent's
 * environment against the recorded window or pane id; then listTerminal asks the terminal itself,
 * and reachOf checks that the agent holds that window or pane. Keys go through kitty's socket when
 * its address is a Unix socket, else through the kitty or tmux programs run by ChildProcessRunner.
 * A refusal focuses the terminal instead and reports the reason through Delivered. Several
 * callbacks that run later check a weak pointer to m_lifetime and do nothing once the bridge is
 * gone.
 */
#include "control/terminalbridge.h"

#include "control/applescript.h"
#include "core/debuglog.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/processinfo.h"
#include "platform/runningapplications.h"
#include "sessions/tovsession.h"

#include <QFileInfo>
#include <QMap>
#include <QUuid>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// The type used when a session names none; focus then hands it to activateApp.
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
    // An iTerm2 session without an id cannot be addressed by a script, so such calls go on to
    // typeKeys, which refuses anything but kitty and tmux and focuses instead.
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
    // /usr/local/bin is tried before /usr/bin; when neither path is executable the /usr/local/bin
    // path is returned anyway.
    const QString local = QStringLiteral("/usr/local/bin/") + name;
    for (const QString& path : {local, QStringLiteral("/usr/bin/") + name}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return local;
}

bool isDigits(QStringView text)
{
    // Empty text is not digits, so "" and a bare "%" yield no window or pane id.
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // Only ASCII 0–9 pass: "12" is digits, "1a" and "-3" are not.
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

void report(const TerminalBridge::Delivered& delivered, const TerminalBridge::Delivery& delivery)
{
    // Delivered may be empty; the outcome is then dropped.
    if (delivered)
        delivered(delivery);
}

} // namespace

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

bool TerminalBridge::readsScreens(const std::optional<QString>& terminalType)
{
    return terminalType == QLatin1String("kitty") || terminalType == QLatin1String("tmux");
}

QString TerminalBridge::kittyWindowID(const QString& terminalSessionID)
{
    // Example: "42" gives "42"; "w42" or "" gives an empty id, which callers take as unknown.
    return isDigits(terminalSessionID) ? terminalSessionID : QString();
}

QString TerminalBridge::tmuxPaneID(const QString& terminalSessionID)
{
    // Example: "%7" gives "%7"; "7", "%" and "%7a" give an empty id.
    if (terminalSessionID.startsWith(QLatin1Char('%')) && isDigits(QStringView(terminalSessionID).mid(1)))
        return terminalSessionID;
    return {};
}

void TerminalBridge::focus(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    // Types with a known application name are activated by that name, editors by bundle
    // identifier, and any other type goes to activateApp, which looks a name up.
    if (type == QLatin1String("iterm2"))
        focusITermSession(id);
    else if (type == QLatin1String("kitty"))
        focusKittyWindow(terminal);
    else if (type == QLatin1String("tmux"))
        focusTmuxPane(terminal);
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
    // With several instances of the editor running, only the first listed is unhidden and
    // activated.
    unhideAndActivate(m_applications, running.first());
}

void TerminalBridge::pressReturn(const Terminal& terminal, Delivered delivered)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: pressReturn for ") + type);
    if (reachesITermSession(type, id)) {
        // The script is only started, and success is reported at once, whatever the script then
        // does.
        runAppleScript(pressReturnITermScript(id));
        report(delivered, {true, {}});
        return;
    }
    // Everywhere else a single Return with no pause, through the proven kitty or tmux path.
    typeKeys(terminal, QStringLiteral("pressReturn"), {Keys{Keys::Kind::returnKey, {}, 1, 0ms}}, std::move(delivered));
}

void TerminalBridge::sendText(const Terminal& terminal, const QString& text, Delivered delivered)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    QString line = text;
    // Carriage returns and line feeds are removed so the text cannot submit early or split into
    // several lines; the one Return is added below. Example: "ls\r\n-a" becomes "ls-a".
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    debugLog(QStringLiteral("TerminalBridge: sendText to ") + type + QStringLiteral(", text=") + line);
    if (reachesITermSession(type, id)) {
        runAppleScript(sendTextITermScript(id, line));
        report(delivered, {true, {}});
        return;
    }
    // As the iTerm2 script types it: the text, and Return 0.1 s later.
    QList<Keys> keys;
    // Text that is empty after stripping sends only Return, with no pause.
    if (!line.isEmpty())
        keys << Keys{Keys::Kind::text, line, 1, 0ms};
    // The 100 ms pause before Return applies only when text was typed first.
    keys << Keys{Keys::Kind::returnKey, {}, 1, line.isEmpty() ? 0ms : 100ms};
    typeKeys(terminal, QStringLiteral("sendText"), keys, std::move(delivered));
}

QList<TerminalBridge::Keys> TerminalBridge::answerKeys(int index)
{
    // Down to the option and Return, with the iTerm2 script's pause after Down. Its lone Escape is not
    // typed here: Claude Code's question prompt takes Escape as declining to answer.
    QList<Keys> keys;
    // Example: index 2 gives Down twice, then Return after 300 ms; index 0 or a negative index
    // gives Return alone with no pause.
    if (index >= 1)
        keys << Keys{Keys::Kind::down, {}, index, 0ms};
    keys << Keys{Keys::Kind::returnKey, {}, 1, index >= 1 ? 300ms : 0ms};
    return keys;
}

void TerminalBridge::answerQuestion(const Terminal& terminal, int index, Delivered delivered)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: answerQuestion index=%1 for %2").arg(index).arg(type));
    if (reachesITermSession(type, id)) {
        runAppleScript(answerQuestionITermScript(id, index));
        report(delivered, {true, {}});
        return;
    }
    typeKeys(terminal, QStringLiteral("answerQuestion"), answerKeys(index), std::move(delivered));
}

void TerminalBridge::allowShownPermission(const Terminal& terminal, const ScreenPrompt::Permission& permission,
                                          Delivered delivered)
{
    // Return picks the option under the cursor in the permission prompt; the decline path below
    // sends Escape instead.
    typeOnShownPermission(terminal, QStringLiteral("allowShownPermission"), permission, Keys::Kind::returnKey,
                          std::move(delivered));
}

void TerminalBridge::declineShownPermission(const Terminal& terminal, const ScreenPrompt::Permission& permission,
                                            Delivered delivered)
{
    typeOnShownPermission(terminal, QStringLiteral("declineShownPermission"), permission, Keys::Kind::escape,
                          std::move(delivered));
}

void TerminalBridge::typeOnShownPermission(const Terminal& terminal, const QString& operation,
                                           const ScreenPrompt::Permission& permission, Keys::Kind key, Delivered delivered)
{
    debugLog(QStringLiteral("TerminalBridge: %1 for %2").arg(operation, typeOf(terminal)));
    // The single key goes out only if the screen, read after the proof, still shows this
    // permission per ScreenPrompt::showsPermission.
    typeIfShown(
        terminal, operation,
        [permission](const QString& screen) { return ScreenPrompt::showsPermission(screen, permission); },
        {Keys{key, {}, 1, 0ms}}, std::move(delivered));
}

void TerminalBridge::answerShownQuestion(const Terminal& terminal, const ScreenPrompt::Question& question, int index,
                                         Delivered delivered)
{
    debugLog(QStringLiteral("TerminalBridge: answerShownQuestion index=%1 for %2").arg(index).arg(typeOf(terminal)));
    // The index is checked against the screen too, so the keys go only while that question and
    // option are what is shown.
    typeIfShown(
        terminal, QStringLiteral("answerShownQuestion"),
        [question, index](const QString& screen) { return ScreenPrompt::showsQuestion(screen, question, index); },
        answerKeys(index), std::move(delivered));
}

void TerminalBridge::closeTab(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = idOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: closeTab for ") + type + QStringLiteral(", sessionID=") + id);
    // iTerm2 is closed by its session id through a script, with no proof; without an id nothing is
    // closed.
    if (type == QLatin1String("iterm2")) {
        if (id.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no iTerm2 session ID"));
        else
            closeITermSession(id);
        return;
    }
    if (type == QLatin1String("kitty") && kittyWindowID(id).isEmpty()) {
        debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no kitty window ID"));
        return;
    }
    if (type == QLatin1String("tmux") && tmuxPaneID(id).isEmpty()) {
        debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no tmux pane ID"));
        return;
    }
    // Only kitty and tmux with a valid id get past this check.
    if (type != QLatin1String("kitty") && type != QLatin1String("tmux")) {
        debugLog(QStringLiteral("TerminalBridge: closeTab not supported for '") + type
                 + QStringLiteral("' — no session-level targeting"));
        return;
    }
    // The pane or window is closed only once the proof shows it still holds the agent; a failed
    // proof is logged and closes nothing.
    proveAgentTerminal(terminal, [this](const Reach& reach) {
        if (!reach.terminal) {
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — ") + reach.notSentBecause);
            return;
        }
        const AgentTerminal& target = *reach.terminal;
        if (target.kind == AgentTerminal::Kind::tmux) {
            runProcess(m_tmuxPath, tmuxCommand(target, {QStringLiteral("kill-pane"), QStringLiteral("-t"), target.id}));
        } else if (!sendToKitty(target, {KittyRemoteControl::Command::closeWindow(target.id)})) {
            runProcess(m_kittyPath, kittyCommand(target, {QStringLiteral("close-window"), QStringLiteral("--match"),
                                                          QStringLiteral("id:") + target.id}));
        }
    });
}

TerminalBridge::Named TerminalBridge::namedTerminal(const Terminal& terminal) const
{
    // Checks made here without asking the terminal anything; on success both terminal and agent
    // are set, otherwise only the reason.
    const QString type = typeOf(terminal);
    const bool kitty = type == QLatin1String("kitty");
    if (!kitty && type != QLatin1String("tmux"))
        return {std::nullopt, std::nullopt, QStringLiteral("Tov types only into kitty and tmux")};
    const QString id = kitty ? kittyWindowID(idOf(terminal)) : tmuxPaneID(idOf(terminal));
    if (id.isEmpty()) {
        return {std::nullopt, std::nullopt,
                kitty ? QStringLiteral("Tov does not know this session's kitty window")
                      : QStringLiteral("Tov does not know this session's tmux pane")};
    }
    // A pid whose start time no longer matches the recorded one counts as gone, like a missing
    // pid.
    const std::optional<qint64> pid = verifiedPid(terminal);
    // Where the agent stands now: what the pane or window is checked against once its terminal answers.
    const std::optional<TerminalProof::Agent> agent = pid ? TerminalProof::agent(*pid) : std::nullopt;
    if (!agent)
        return {std::nullopt, std::nullopt, QStringLiteral("this session's Claude Code process is gone")};
    // The agent's environment names its terminal and its own window or pane there; the events named the
    // same one, or something is not what it seems.
    const auto environment = [&pid](const QByteArray& name) {
        return QString::fromLocal8Bit(ProcessInfo::environmentValue(*pid, name).value_or(QByteArray()));
    };
    if (kitty) {
        // Without a listen address kitty cannot be reached at all.
        const QString listenOn = environment("KITTY_LISTEN_ON");
        if (listenOn.isEmpty())
            return {std::nullopt, std::nullopt, QStringLiteral("this session's kitty does not listen for remote control")};
        // The agent's KITTY_WINDOW_ID must equal the recorded window id exactly.
        if (environment("KITTY_WINDOW_ID") != id)
            return {std::nullopt, std::nullopt, QStringLiteral("this session's kitty window cannot be confirmed")};
        return {AgentTerminal{AgentTerminal::Kind::kitty, listenOn, id}, agent, {}};
    }
    // TMUX is "<socket>,<server pid>,<session>".
    const QString socket = environment("TMUX").section(QLatin1Char(','), 0, -3);
    // An empty or relative socket path is taken as no server found.
    if (!socket.startsWith(QLatin1Char('/')))
        return {std::nullopt, std::nullopt, QStringLiteral("Tov cannot find this session's tmux server")};
    // TMUX_PANE must equal the recorded pane, for example "%3".
    if (environment("TMUX_PANE") != id)
        return {std::nullopt, std::nullopt, QStringLiteral("this session's tmux pane cannot be confirmed")};
    return {AgentTerminal{AgentTerminal::Kind::tmux, socket, id}, agent, {}};
}

void TerminalBridge::proveAgentTerminal(const Terminal& terminal, Proven proven)
{
    const Named named = namedTerminal(terminal);
    // Without a named terminal the callback runs at once, synchronously, with the reason.
    if (!named.terminal) {
        proven(Reach{std::nullopt, named.notSentBecause});
        return;
    }
    // Copies, because the lambda runs after this call returns and named goes out of scope.
    const AgentTerminal target = *named.terminal;
    const TerminalProof::Agent agent = *named.agent;
    listTerminal(target, [target, agent, proven = std::move(proven)](const std::optional<QByteArray>& listed) {
        proven(reachOf(target, agent, listed));
    });
}

TerminalBridge::Reach TerminalBridge::reachOf(const AgentTerminal& target, const TerminalProof::Agent& agent,
                                              const std::optional<QByteArray>& listed)
{
    const bool kitty = target.kind == AgentTerminal::Kind::kitty;
    const QString terminalName = kitty ? QStringLiteral("kitty window") : QStringLiteral("tmux pane");
    // No listing means the socket request or the list command failed.
    if (!listed) {
        return Reach{std::nullopt, kitty ? QStringLiteral("this session's kitty does not answer")
                                         : QStringLiteral("this session's tmux server does not answer")};
    }
    const std::optional<TerminalProof::Holder> holder =
        kitty ? TerminalProof::kittyWindow(QString::fromUtf8(*listed), target.id) : TerminalProof::tmuxPane(*listed, target.id);
    if (!holder)
        return Reach{std::nullopt, QStringLiteral("this session's %1 is gone").arg(terminalName)};
    // elsewhere and otherTerminal fall through to the one message after the switch.
    switch (TerminalProof::verdict(agent, *holder)) {
    case TerminalProof::Verdict::holds:
        // A pane that holds the agent but is in a tmux mode still yields its terminal, so reads
        // and closing go on; keysRefusedBecause turns the mode into a refusal for typing.
        return Reach{target, {}, keysGoElsewhereBecause(holder->mode)};
    case TerminalProof::Verdict::noTerminal:
        return Reach{std::nullopt, QStringLiteral("this session's Claude Code has no terminal of its own: "
                                                  "another program started it")};
    case TerminalProof::Verdict::notInFront:
        return Reach{std::nullopt, QStringLiteral("this session's Claude Code is not in front in its %1").arg(terminalName)};
    case TerminalProof::Verdict::elsewhere:
    case TerminalProof::Verdict::otherTerminal:
        break;
    }
    return Reach{std::nullopt, QStringLiteral("this session's Claude Code does not run in the %1 it names").arg(terminalName)};
}

QString TerminalBridge::keysGoElsewhereBecause(const QString& mode)
{
    // tmux's copy mode is where the user scrolled back (with the wheel, or the prefix and "["): Up, Down and
    // Return move and pick in it. Leaving it would take the user away from what they read; nothing is sent.
    if (mode.isEmpty())
        return {};
    if (mode == QLatin1String("copy-mode"))
        return QStringLiteral("the terminal is scrolled back");
    return QStringLiteral("this session's tmux pane is in tmux's ") + mode;
}

QString TerminalBridge::keysRefusedBecause(const Reach& reach)
{
    // With a terminal, the refusal is the mode reason, empty when keys may go.
    if (reach.terminal)
        return reach.keysGoElsewhereBecause;
    // This keeps the refusal non-empty whenever reach.terminal is empty, which typeKeys and
    // typeIfShown rely on before dereferencing it.
    return reach.notSentBecause.isEmpty() ? QStringLiteral("Tov cannot reach this session's terminal") : reach.notSentBecause;
}

void TerminalBridge::listTerminal(const AgentTerminal& target, Listed listed)
{
    // What the terminal says of its panes or windows is used on the main thread, while the bridge lives.
    const auto deliver = [alive = std::weak_ptr<int>(m_lifetime), listed = std::move(listed)](std::optional<QByteArray> list) {
        if (alive.lock())
            listed(list);
    };
    if (target.kind == AgentTerminal::Kind::tmux) {
        // All panes of the agent's server, each printed in TerminalProof's format, for reachOf to
        // search.
        m_runner.runSequence({ChildProcessRunner::Command{
                                 m_tmuxPath,
                                 tmuxCommand(target, {QStringLiteral("list-panes"), QStringLiteral("-a"),
                                                      QStringLiteral("-F"), TerminalProof::tmuxPaneFormat()}),
                                 {},
                                 0ms}},
                             [deliver](bool succeeded, const QByteArray& output) {
                                 deliver(succeeded ? std::optional(output) : std::nullopt);
                             });
        return;
    }
    // Socket first; a true result means the request went out and its answer comes through the
    // callback.
    if (sendToKitty(target, {KittyRemoteControl::Command::listWindows()},
                    [deliver](bool succeeded, const QString& answer) {
                        deliver(succeeded ? std::optional(answer.toUtf8()) : std::nullopt);
                    }))
        return;
    // Fallback when the address is no Unix socket: kitty @ ls, run as a program.
    m_runner.runSequence({ChildProcessRunner::Command{m_kittyPath, kittyCommand(target, {QStringLiteral("ls")}), {}, 0ms}},
                         [deliver](bool succeeded, const QByteArray& output) {
                             deliver(succeeded ? std::optional(output) : std::nullopt);
                         });
}

void TerminalBridge::typeKeys(const Terminal& terminal, const QString& operation, const QList<Keys>& keys,
                              Delivered delivered)
{
    // Proof first; a refusal focuses and reports false, otherwise the keys are typed into the
    // proven target.
    proveAgentTerminal(terminal, [this, terminal, operation, keys, delivered = std::move(delivered)](const Reach& reach) {
        if (const QString refused = keysRefusedBecause(reach); !refused.isEmpty())
            notTyped(terminal, operation, refused, delivered);
        else
            typeInto(terminal, operation, *reach.terminal, keys, delivered);
    });
}

void TerminalBridge::typeIfShown(const Terminal& terminal, const QString& operation,
                                 std::function<bool(const QString&)> shown, const QList<Keys>& keys,
                                 Delivered delivered)
{
    proveAgentTerminal(terminal, [this, terminal, operation, shown = std::move(shown), keys,
                                  delivered = std::move(delivered)](const Reach& reach) {
        if (const QString refused = keysRefusedBecause(reach); !refused.isEmpty()) {
            notTyped(terminal, operation, refused, delivered);
            return;
        }
        // kitty types into the program whether or not the user scrolled its window back: what counts is the
        // screen the program draws, at the end of the scrollback.
        const AgentTerminal target = *reach.terminal;
        // The last argument asks kitty for the text as drawn; the keys then go only if `shown`
        // finds the prompt on that screen.
        readScreen(target, [this, alive = std::weak_ptr<int>(m_lifetime), terminal, operation, target, shown, keys,
                            delivered](const std::optional<QString>& screen) {
            if (!alive.lock())
                return;
            if (!screen) {
                notTyped(terminal, operation, QStringLiteral("Tov cannot read this session's terminal"), delivered);
                return;
            }
            if (shown(*screen))
                typeInto(terminal, operation, target, keys, delivered);
            else
                notTyped(terminal, operation, QStringLiteral("Claude Code's prompt for it is not on screen"), delivered);
        }, true);
    });
}

void TerminalBridge::readScreen(const Terminal& terminal, ScreenRead read)
{
    proveAgentTerminal(terminal, [this, read = std::move(read)](const Reach& reach) {
        if (reach.terminal)
            readScreen(*reach.terminal, read);
        else
            read(std::nullopt);
    });
}

// The terminals are grouped by server so that each kitty or tmux server is listed once; a terminal
// that is not proven keeps an empty screen at its index.
void TerminalBridge::readScreens(const QList<Terminal>& terminals, ScreensRead read)
{
    // Everything the reads find, handed over once the last of them is in.
    struct Batch {
        QList<std::optional<QString>> screens;
        int unread = 0;
        ScreensRead read;
    };
    // Shared, because the batch must live until the last callback, well after this call returns.
    const auto batch = std::make_shared<Batch>();
    batch->screens.resize(terminals.size());
    batch->read = std::move(read);

    // The terminals by the kitty or tmux server they belong to, each with the agent it is proven against.
    struct Member {
        qsizetype index;
        AgentTerminal target;
        TerminalProof::Agent agent;
    };
    QMap<QString, QList<Member>> servers;
    for (qsizetype i = 0; i < terminals.size(); ++i) {
        const Named named = namedTerminal(terminals[i]);
        if (!named.terminal)
            continue;
        // The key joins kind and address, for example "tmux /tmp/tmux-501/default", so a kitty and
        // a tmux on the same path stay apart.
        const QString server = (named.terminal->kind == AgentTerminal::Kind::tmux ? QStringLiteral("tmux ")
                                                                                  : QStringLiteral("kitty "))
            + named.terminal->address;
        servers[server].append(Member{i, *named.terminal, *named.agent});
    }
    // The count is of servers, not terminals: each server reports once, when all of its screens
    // are in.
    batch->unread = int(servers.size());
    if (batch->unread == 0) {
        // When no terminal could be named, the callback runs synchronously with every screen
        // empty.
        batch->read(batch->screens);
        return;
    }
    const auto serverRead = [batch] {
        if (--batch->unread == 0)
            batch->read(batch->screens);
    };
    for (const QList<Member>& members : std::as_const(servers)) {
        // All members share the server address, so the first member's target serves for listing
        // them all.
        listTerminal(members.first().target, [this, batch, members, serverRead](const std::optional<QByteArray>& listed) {
            QList<Member> proven;
            for (const Member& member : members) {
                // Each member is proven against the same listing, so one list request covers the
                // whole server.
                if (reachOf(member.target, member.agent, listed).terminal)
                    proven << member;
            }
            if (proven.isEmpty()) {
                serverRead();
                return;
            }
            // Members of one server share its kind, so the first decides how they are read.
            if (proven.first().target.kind == AgentTerminal::Kind::tmux) {
                QList<AgentTerminal> panes;
                for (const Member& member : std::as_const(proven))
                    panes << member.target;
                readPanes(panes, [batch, proven, serverRead](const QList<std::optional<QString>>& screens) {
                    for (qsizetype i = 0; i < proven.size(); ++i)
                        batch->screens[proven[i].index] = screens.value(i);
                    serverRead();
                });
                return;
            }
            // kitty answers each window's text on its socket, with no program started for it.
            const auto windowsUnread = std::make_shared<qsizetype>(proven.size());
            for (const Member& member : std::as_const(proven)) {
                readScreen(member.target, [batch, index = member.index, windowsUnread, serverRead](
                                              const std::optional<QString>& screen) {
                    batch->screens[index] = screen;
                    if (--*windowsUnread == 0)
                        serverRead();
                });
            }
        });
    }
}

void TerminalBridge::readPanes(const QList<AgentTerminal>& panes, ScreensRead read)
{
    // One run of tmux reads them all: each pane's visible text, its wrapped lines joined, and after it a
    // line no pane can show, for it is made up afresh for this run.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::Id128);
    // All panes come from one server, so the first one's socket serves for all.
    QStringList arguments{QStringLiteral("-S"), panes.first().address};
    for (const AgentTerminal& pane : panes) {
        // The separator goes between pane pairs only; arguments holds just "-S" and the address
        // before the first pane. Example for %1 and %2: capture-pane of %1, display-message of the
        // boundary, ";", then the same for %2.
        if (arguments.size() > 2)
            arguments << QStringLiteral(";");
        arguments << QStringLiteral("capture-pane") << QStringLiteral("-p") << QStringLiteral("-J") << QStringLiteral("-t")
                  << pane.id << QStringLiteral(";") << QStringLiteral("display-message") << QStringLiteral("-p")
                  << QString::fromLatin1(boundary);
    }
    m_runner.runSequence({ChildProcessRunner::Command{m_tmuxPath, arguments, {}, 0ms}},
                         [alive = std::weak_ptr<int>(m_lifetime), count = panes.size(), boundary,
                          read = std::move(read)](bool, const QByteArray& output) {
                             if (!alive.lock())
                                 return;
                             // A pane gone meanwhile ends the run there: the panes read before it still count.
                             QList<std::optional<QString>> screens;
                             const QByteArray mark = boundary + '\n';
                             qsizetype from = 0;
                             while (screens.size() < count) {
                                 qsizetype at = output.indexOf(mark, from);
                                 // A match counts only at the start of the output or just after a
                                 // newline; a match in the middle of a line is skipped.
                                 while (at > 0 && output[at - 1] != '\n')
                                     at = output.indexOf(mark, at + 1);
                                 if (at < 0)
                                     break;
                                 // The text between the end of the previous mark and this one is
                                 // that pane's screen.
                                 screens << QString::fromUtf8(output.mid(from, at - from));
                                 from = at + mark.size();
                             }
                             // Padding leaves empty screens for panes that were not read. Example:
                             // count 3 with two marks found gives a third screen that is empty.
                             screens.resize(count);
                             read(screens);
                         });
}

void TerminalBridge::notTyped(const Terminal& terminal, const QString& operation, const QString& reason,
                              const Delivered& delivered)
{
    const QString type = typeOf(terminal);
    // For kitty and tmux the log carries the refusal reason; other types get the generic
    // unsupported line.
    if (type == QLatin1String("kitty") || type == QLatin1String("tmux"))
        debugLog(QStringLiteral("TerminalBridge: %1 not sent — %2 — focusing terminal instead").arg(operation, reason));
    else
        logFocusingInstead(operation, type);
    // Focus comes first, then the report with false and the reason.
    focus(terminal);
    report(delivered, {false, reason});
}

void TerminalBridge::typeInto(const Terminal& terminal, const QString& operation, const AgentTerminal& target,
                              const QList<Keys>& keys, Delivered delivered)
{
    const QString refused = target.kind == AgentTerminal::Kind::kitty
        ? QStringLiteral("this session's kitty did not take it")
        : QStringLiteral("this session's tmux pane did not take it");
    // Success reports true; failure falls back to notTyped, which focuses and reports the refusal
    // text.
    const auto finished = [this, alive = std::weak_ptr<int>(m_lifetime), terminal, operation, refused,
                           delivered = std::move(delivered)](bool typed) {
        if (!alive.lock())
            return;
        if (typed)
            report(delivered, {true, {}});
        else
            notTyped(terminal, operation, refused, delivered);
    };
    QList<ChildProcessRunner::Command> commands;
    if (target.kind == AgentTerminal::Kind::kitty) {
        // Text goes as UTF-8, Return as a carriage return, Escape as ESC, and Down as the
        // cursor-down sequence repeated. Example: count 2 gives "\x1b[B\x1b[B".
        const auto bytesOf = [](const Keys& key) -> QByteArray {
            switch (key.kind) {
            case Keys::Kind::text: return key.text.toUtf8();
            case Keys::Kind::returnKey: return "\r";
            case Keys::Kind::down: return QByteArray("\x1b[B").repeated(key.count);
            case Keys::Kind::escape: return "\x1b";
            }
            return {};
        };
        QList<KittyRemoteControl::Command> socketCommands;
        // One send per key, each carrying its own pause, so the Return after text or Down keeps
        // its delay.
        for (const Keys& key : keys)
            socketCommands << KittyRemoteControl::Command::sendText(target.id, bytesOf(key), key.pause);
        // On the socket path, commands is never filled and the result arrives through finished.
        if (sendToKitty(target, socketCommands, [finished](bool succeeded, const QString&) { finished(succeeded); }))
            return;
        // The bytes go on standard input, where kitty takes them as they are; as an argument kitty would
        // read escapes in them.
        const QStringList sendText = kittyCommand(target, {QStringLiteral("send-text"), QStringLiteral("--match"),
                                                           QStringLiteral("id:") + target.id, QStringLiteral("--stdin")});
        // One kitty process per key, each reading its bytes from standard input, run in order with
        // the key's pause.
        for (const Keys& key : keys)
            commands << ChildProcessRunner::Command{m_kittyPath, sendText, bytesOf(key), key.pause};
    } else {
        const QStringList sendKeys{QStringLiteral("send-keys"), QStringLiteral("-t"), target.id};
        for (const Keys& key : keys) {
            QStringList arguments = sendKeys;
            switch (key.kind) {
            // -l types the text literally, and "--" keeps text that starts with "-" from being
            // read as an option.
            case Keys::Kind::text: arguments << QStringLiteral("-l") << QStringLiteral("--") << key.text; break;
            case Keys::Kind::returnKey: arguments << QStringLiteral("Enter"); break;
            case Keys::Kind::down:
                // Down is repeated as separate key names, one per count.
                for (int i = 0; i < key.count; ++i)
                    arguments << QStringLiteral("Down");
                break;
            case Keys::Kind::escape: arguments << QStringLiteral("Escape"); break;
            }
            // Each key is its own tmux command, so its pause can sit between commands.
            commands << ChildProcessRunner::Command{m_tmuxPath, tmuxCommand(target, arguments), {}, key.pause};
        }
    }
    m_runner.runSequence(commands, [finished](bool succeeded, const QByteArray&) { finished(succeeded); });
}

void TerminalBridge::readScreen(const AgentTerminal& target, ScreenRead read, bool asDrawn)
{
    // tmux ignores asDrawn; the visible pane is always captured.
    if (target.kind == AgentTerminal::Kind::tmux) {
        // The visible pane, its wrapped lines joined: what the program draws, also in copy mode.
        m_runner.runSequence({ChildProcessRunner::Command{
                                 m_tmuxPath,
                                 tmuxCommand(target, {QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                                      QStringLiteral("-J"), QStringLiteral("-t"), target.id}),
                                 {},
                                 0ms}},
                             [read](bool succeeded, const QByteArray& output) {
                                 read(succeeded ? std::optional(QString::fromUtf8(output)) : std::nullopt);
                             });
        return;
    }
    if (sendToKitty(target, {KittyRemoteControl::Command::getText(target.id, asDrawn)},
                    [read](bool succeeded, const QString& text) {
                        read(succeeded ? std::optional(text) : std::nullopt);
                    }))
        return;
    QStringList getText{QStringLiteral("get-text"), QStringLiteral("--match"), QStringLiteral("id:") + target.id};
    // With asDrawn, kitty's --extent all option is added, asking for all of the window's text.
    if (asDrawn)
        getText << QStringLiteral("--extent") << QStringLiteral("all");
    m_runner.runSequence({ChildProcessRunner::Command{m_kittyPath, kittyCommand(target, getText), {}, 0ms}},
                         [read](bool succeeded, const QByteArray& output) {
                             read(succeeded ? std::optional(QString::fromUtf8(output)) : std::nullopt);
                         });
}

std::optional<qint64> TerminalBridge::verifiedPid(const Terminal& terminal) const
{
    // Both the pid and its recorded start time are required, and pids 0 and 1 are refused.
    if (!terminal.pid || !terminal.pidStartTime || *terminal.pid < 2)
        return std::nullopt;
    const std::optional<double> started = m_processChecker->processStartTime(*terminal.pid);
    // Start times may differ by up to one second. Example: recorded 1000.4 and actual 1001.2
    // differ by 0.8, so the pid is accepted; actual 1001.5 is refused.
    if (!started || std::abs(*started - *terminal.pidStartTime) > 1.0)
        return std::nullopt;
    return terminal.pid;
}

QStringList TerminalBridge::kittyCommand(const AgentTerminal& kitty, const QStringList& arguments) const
{
    // Example: "@ --to=<address> ls", kitty's remote-control form aimed at the agent's own
    // instance.
    return QStringList{QStringLiteral("@"), QStringLiteral("--to=") + kitty.address} + arguments;
}

bool TerminalBridge::sendToKitty(const AgentTerminal& kitty, const QList<KittyRemoteControl::Command>& commands,
                                 KittyRemoteControl::Finished finished)
{
    // A false return sends nothing and tells the caller to fall back to the kitty program; true
    // means the commands are queued.
    const std::optional<KittyRemoteControl::Socket> socket = KittyRemoteControl::unixSocket(kitty.address);
    if (!socket)
        return false;
    m_kitty->send(*socket, commands, std::move(finished));
    return true;
}

QStringList TerminalBridge::tmuxCommand(const AgentTerminal& tmux, const QStringList& arguments) const
{
    // -S aims every tmux command at the agent's server socket rather than the default server.
    return QStringList{QStringLiteral("-S"), tmux.address} + arguments;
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
    // Without a session id iTerm2 is only activated.
    if (id.isEmpty())
        runAppleScript(activateApplicationScript(QStringLiteral("iTerm2")));
    else
        runAppleScript(focusITermSessionScript(id));
}

void TerminalBridge::focusKittyWindow(const Terminal& terminal)
{
    // Only the agent's own kitty is asked to focus the window; any other is only brought forward.
    if (m_runner.hasOsascript()) {
        proveAgentTerminal(terminal, [this](const Reach& reach) {
            if (reach.terminal && !sendToKitty(*reach.terminal, {KittyRemoteControl::Command::focusWindow(reach.terminal->id)}))
                runProcess(m_kittyPath, kittyCommand(*reach.terminal, {QStringLiteral("focus-window"), QStringLiteral("--match"),
                                                                       QStringLiteral("id:") + reach.terminal->id}));
        });
        runAppleScript(activateApplicationScript(QStringLiteral("kitty")));
        return;
    }
    // Without osascript, the window is raised through RunningApplications, and only after kitty
    // has answered.
    proveAgentTerminal(terminal, [this, terminal](const Reach& reach) {
        if (!reach.terminal) {
            // Unproven: the window is still brought forward by verified pid or by the name
            // "kitty".
            bringForward(terminal, QStringLiteral("kitty"), QStringLiteral("kitty"));
            return;
        }
        // kitty's own focus first, so that the window brought forward is the one it just chose.
        const AgentTerminal& kitty = *reach.terminal;
        const auto thenBringForward = [this, alive = std::weak_ptr<int>(m_lifetime), terminal] {
            if (alive.lock())
                bringForward(terminal, QStringLiteral("kitty"), QStringLiteral("kitty"));
        };
        if (sendToKitty(kitty, {KittyRemoteControl::Command::focusWindow(kitty.id)},
                        [thenBringForward](bool, const QString&) { thenBringForward(); }))
            return;
        m_runner.runSequence({ChildProcessRunner::Command{m_kittyPath,
                                                          kittyCommand(kitty, {QStringLiteral("focus-window"),
                                                                               QStringLiteral("--match"),
                                                                               QStringLiteral("id:") + kitty.id}),
                                                          {},
                                                          0ms}},
                             [thenBringForward](bool, const QByteArray&) { thenBringForward(); });
    });
}

void TerminalBridge::focusTmuxPane(const Terminal& terminal)
{
    // Only the agent's own server selects the pane; without it the window of the terminal the agent runs
    // in is brought forward.
    proveAgentTerminal(terminal, [this, terminal](const Reach& reach) {
        // A proven pane is selected on its own server; otherwise the terminal type's application
        // is activated.
        if (reach.terminal)
            selectTmuxPane(*reach.terminal);
        else
            activateApp(terminal, typeOf(terminal));
    });
}

void TerminalBridge::selectTmuxPane(const AgentTerminal& pane)
{
    const QString activityAndPid = QStringLiteral("#{client_activity} #{client_pid}");
    // Window, then pane, then the server's clients with their last activity and pid, run in this
    // order.
    const QList<ChildProcessRunner::Command> commands{
        {m_tmuxPath, tmuxCommand(pane, {QStringLiteral("select-window"), QStringLiteral("-t"), pane.id}), {}, 0ms},
        {m_tmuxPath, tmuxCommand(pane, {QStringLiteral("select-pane"), QStringLiteral("-t"), pane.id}), {}, 0ms},
        {m_tmuxPath,
         tmuxCommand(pane, {QStringLiteral("list-clients"), QStringLiteral("-t"), pane.id, QStringLiteral("-F"),
                            activityAndPid}),
         {},
         0ms},
    };
    m_runner.runSequence(commands, [this, alive = std::weak_ptr<int>(m_lifetime), pane = pane.id](bool succeeded,
                                                                                               const QByteArray& output) {
        // A failed sequence, or a bridge already gone, brings nothing forward.
        if (!alive.lock() || !succeeded)
            return;
        // The client the user touched last shows the pane; its terminal is the window to bring forward.
        qint64 latestActivity = -1;
        std::optional<qint64> clientPid;
        for (const QByteArray& line : output.split('\n')) {
            // Lines without exactly two numbers are skipped; on equal activity the earlier line
            // wins. Example: "1700 501" and "1800 777" pick client 777.
            const QList<QByteArray> fields = line.trimmed().split(' ');
            bool activityOk = false, pidOk = false;
            const qint64 activity = fields.value(0).toLongLong(&activityOk);
            const qint64 pid = fields.value(1).toLongLong(&pidOk);
            if (fields.size() == 2 && activityOk && pidOk && activity > latestActivity) {
                latestActivity = activity;
                clientPid = pid;
            }
        }
        // The client's windowed ancestor is the terminal application that shows that client.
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
    // With no pid, bringForward can only match by application name.
    activateApp(Terminal{terminalType, std::nullopt, std::nullopt, std::nullopt}, terminalType);
}

void TerminalBridge::activateApp(const Terminal& terminal, const QString& terminalType)
{
    // A known name is activated; an unknown type is only logged when osascript is present, and
    // otherwise is raised by verified pid alone.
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
    // With osascript the application is activated by name; without it RunningApplications raises a
    // window.
    if (m_runner.hasOsascript())
        runAppleScript(activateApplicationScript(applicationName));
    else
        bringForward(terminal, terminalType, applicationName);
}

void TerminalBridge::bringForward(const Terminal& terminal, const QString& terminalType,
                                  const std::optional<QString>& applicationName)
{
    std::optional<RunningApplications::Application> window;
    // The window holding the verified agent process comes first.
    if (const std::optional<qint64> pid = verifiedPid(terminal))
        window = m_applications.windowedAncestor(*pid);
    // Otherwise the first running application whose localized name matches exactly; with no match
    // it is logged and nothing is raised.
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
    // Reached only with no verified window and no name to look for.
    if (!window) {
        debugLog(QStringLiteral("TerminalBridge: unknown terminal type '") + terminalType
                 + QStringLiteral("', cannot focus"));
        return;
    }
    unhideAndActivate(m_applications, *window);
}

void TerminalBridge::closeITermSession(const QString& id)
{
    // An empty id runs no script.
    if (!id.isEmpty())
        runAppleScript(closeITermSessionScript(id));
}
