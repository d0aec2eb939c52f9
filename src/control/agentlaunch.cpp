#include "control/applescript.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "platform/runningapplications.h"

QString TerminalBridge::shellQuote(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString TerminalBridge::permissionFlag(AgentPermissionMode mode)
{
    // Flags claude acts on: it has no "--plan", and "--allowedTools '*'" still asks before edits.
    switch (mode) {
    case AgentPermissionMode::askPermissions: return {};
    case AgentPermissionMode::autoAcceptEdits: return QStringLiteral("--permission-mode acceptEdits");
    case AgentPermissionMode::planMode: return QStringLiteral("--permission-mode plan");
    case AgentPermissionMode::bypassPermissions: return QStringLiteral("--dangerously-skip-permissions");
    }
    return {};
}

QString TerminalBridge::launchCommand(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                      const std::optional<QString>& prompt)
{
    QString command = QStringLiteral("cd ") + shellQuote(directory) + QStringLiteral(" && claude");
    switch (mode.kind) {
    case LaunchMode::Kind::fresh: break;
    case LaunchMode::Kind::continueLatest: command += QStringLiteral(" --continue"); break;
    case LaunchMode::Kind::resume: command += QStringLiteral(" --resume ") + shellQuote(mode.sessionID); break;
    }
    const QString flag = permissionFlag(flags.permissionMode);
    if (!flag.isEmpty())
        command += QLatin1Char(' ') + flag;
    if (prompt && !prompt->isEmpty())
        command += QStringLiteral(" -p ") + shellQuote(*prompt);
    return command;
}

QString TerminalBridge::preferredTerminal(const QStringList& runningApplicationNames)
{
    for (const char* name : {"iTerm2", "Ghostty", "kitty", "Warp", "Alacritty"}) {
        if (runningApplicationNames.contains(QLatin1String(name)))
            return QLatin1String(name);
    }
    return QStringLiteral("Terminal");
}

QString TerminalBridge::detectPreferredTerminal() const
{
    return preferredTerminal(m_applications.localizedNames());
}

void TerminalBridge::launchClaude(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                  const std::optional<QString>& prompt)
{
    const QString command = launchCommand(directory, mode, flags, prompt);
    const QString terminal = detectPreferredTerminal();
    debugLog(QStringLiteral("TerminalBridge: launching claude in ") + directory + QStringLiteral(" via ") + terminal);
    if (terminal == QLatin1String("iTerm2"))
        runAppleScript(iTermLaunchScript(command));
    else if (terminal == QLatin1String("Terminal"))
        runAppleScript(terminalLaunchScript(command));
    else
        debugLog(QStringLiteral("TerminalBridge: launchClaude not supported for '") + terminal
                 + QStringLiteral("' — no native scripting API available"));
}
