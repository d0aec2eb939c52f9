#include "control/terminalbridge.h"

#include "control/applescript.h"
#include "platform/childprocessrunner.h"
#include "core/debuglog.h"
#include "platform/runningapplications.h"
#include "sessions/tovsession.h"

#include <QFileInfo>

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

// iTerm2's session id goes into a script literal (escaped there); kitty's into a match expression, which
// takes only a number.
QString targetID(const QString& type, const TerminalBridge::Terminal& terminal)
{
    return type == QLatin1String("kitty") ? TerminalBridge::kittyWindowID(idOf(terminal)) : idOf(terminal);
}

bool reachesITermSession(const QString& type, const QString& id)
{
    return type == QLatin1String("iterm2") && !id.isEmpty();
}

void logFocusingInstead(const QString& operation, const QString& type)
{
    debugLog(QStringLiteral("TerminalBridge: %1 not supported for '%2' — focusing terminal instead").arg(operation, type));
}

} // namespace

QString TerminalBridge::defaultKittyPath()
{
    const QString local = QStringLiteral("/usr/local/bin/kitty");
    for (const QString& path : {local, QStringLiteral("/usr/bin/kitty")}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return local;
}

TerminalBridge::TerminalBridge(QString pythonPath, ChildProcessRunner& runner, RunningApplications& applications,
                               QString kittyPath)
    : m_pythonPath(std::move(pythonPath)), m_runner(runner), m_applications(applications),
      m_kittyPath(std::move(kittyPath))
{
}

TerminalBridge::Terminal TerminalBridge::terminalOf(const TovSession& session)
{
    return Terminal{session.terminalType(), session.terminalSessionID()};
}

QString TerminalBridge::kittyWindowID(const QString& terminalSessionID)
{
    if (terminalSessionID.isEmpty())
        return {};
    for (QChar c : terminalSessionID) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return terminalSessionID;
}

void TerminalBridge::focus(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    const QString id = targetID(type, terminal);
    if (type == QLatin1String("iterm2"))
        focusITermSession(id);
    else if (type == QLatin1String("kitty"))
        focusKittyWindow(id);
    else if (type == QLatin1String("terminal"))
        runAppleScript(activateApplicationScript(QStringLiteral("Terminal")));
    else if (type == QLatin1String("warp"))
        runAppleScript(activateApplicationScript(QStringLiteral("Warp")));
    else if (type == QLatin1String("alacritty"))
        runAppleScript(activateApplicationScript(QStringLiteral("Alacritty")));
    else if (type == QLatin1String("ghostty"))
        runAppleScript(activateApplicationScript(QStringLiteral("Ghostty")));
    else if (type == QLatin1String("vscode"))
        focusEditor(QStringLiteral("com.microsoft.VSCode"));
    else if (type == QLatin1String("vscode-insiders"))
        focusEditor(QStringLiteral("com.microsoft.VSCodeInsiders"));
    else if (type == QLatin1String("cursor"))
        focusEditor(QStringLiteral("com.todesktop.230313mzl4w4u92"));
    else if (type == QLatin1String("windsurf"))
        focusEditor(QStringLiteral("com.exafunction.windsurf"));
    else
        activateApp(type);
}

void TerminalBridge::focusEditor(const QString& bundleIdentifier)
{
    const QList<RunningApplications::Application> running =
        m_applications.applicationsWithBundleIdentifier(bundleIdentifier);
    if (running.isEmpty()) {
        debugLog(QStringLiteral("TerminalBridge: ") + bundleIdentifier + QStringLiteral(" not running, cannot focus"));
        return;
    }
    m_applications.unhide(running.first());
    m_applications.activate(running.first());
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
    logFocusingInstead(QStringLiteral("answerQuestion"), type);
    focus(terminal);
}

void TerminalBridge::closeTab(const Terminal& terminal)
{
    const QString type = typeOf(terminal);
    debugLog(QStringLiteral("TerminalBridge: closeTab for ") + type + QStringLiteral(", sessionID=") + idOf(terminal));
    const QString id = targetID(type, terminal);
    if (type == QLatin1String("iterm2")) {
        if (id.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no iTerm2 session ID"));
        else
            closeITermSession(id);
    } else if (type == QLatin1String("kitty")) {
        if (id.isEmpty())
            debugLog(QStringLiteral("TerminalBridge: closeTab skipped — no kitty window ID"));
        else
            closeKittyWindow(id);
    } else {
        debugLog(QStringLiteral("TerminalBridge: closeTab not supported for '") + type
                 + QStringLiteral("' — no session-level targeting"));
    }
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
    const QString windowID = kittyWindowID(id);
    if (!windowID.isEmpty())
        runProcess(m_kittyPath, {QStringLiteral("@"), QStringLiteral("focus-window"), QStringLiteral("--match"),
                                 QStringLiteral("id:") + windowID});
    runAppleScript(activateApplicationScript(QStringLiteral("kitty")));
}

void TerminalBridge::activateApp(const QString& terminalType)
{
    const std::optional<QString> name = applicationNameForTerminalType(terminalType);
    if (!name) {
        debugLog(QStringLiteral("TerminalBridge: unknown terminal type '") + terminalType
                 + QStringLiteral("', cannot focus"));
        return;
    }
    runAppleScript(activateApplicationScript(*name));
}

void TerminalBridge::closeITermSession(const QString& id)
{
    if (!id.isEmpty())
        runAppleScript(closeITermSessionScript(id));
}

void TerminalBridge::closeKittyWindow(const QString& id)
{
    const QString windowID = kittyWindowID(id);
    if (!windowID.isEmpty())
        runProcess(m_kittyPath, {QStringLiteral("@"), QStringLiteral("close-window"), QStringLiteral("--match"),
                                 QStringLiteral("id:") + windowID});
}
