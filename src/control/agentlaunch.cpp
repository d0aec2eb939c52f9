#include "control/agentlaunchwatch.h"
#include "control/applescript.h"
#include "control/terminalbridge.h"
#include "core/debuglog.h"
#include "core/sessionid.h"
#include "platform/appsupport.h"
#include "platform/childprocessrunner.h"
#include "platform/defaults.h"
#include "platform/runningapplications.h"
#include "platform/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

QString TerminalBridge::shellQuote(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString TerminalBridge::permissionFlag(AgentPermissionMode mode)
{
    // Flags claude acts on: it has no "--plan", and "--allowedTools '*'" still asks before edits. Without a
    // mode it starts in whichever its version defaults to (2.1.346: "auto", which asks only when a classifier
    // says so), so asking is named too: "default" is claude's mode that asks.
    switch (mode) {
    case AgentPermissionMode::askPermissions: return QStringLiteral("--permission-mode default");
    case AgentPermissionMode::autoAcceptEdits: return QStringLiteral("--permission-mode acceptEdits");
    case AgentPermissionMode::planMode: return QStringLiteral("--permission-mode plan");
    case AgentPermissionMode::bypassPermissions: return QStringLiteral("--dangerously-skip-permissions");
    }
    return {};
}

QString TerminalBridge::launchCommand(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                      const std::optional<QString>& prompt, const QString& claudePath)
{
    // An id comes from events and transcript file names; one that is not the agent's own could pass claude
    // an option ("--dangerously-skip-permissions") instead of a session.
    if (mode.kind == LaunchMode::Kind::resume && !isAgentSessionID(mode.sessionID))
        return {};
    // An absolute path starts with "/": no shell or program takes it for an option.
    const QString claude =
        QFileInfo(claudePath).isAbsolute() ? shellQuote(claudePath) : QStringLiteral("claude");
    QString command = QStringLiteral("cd ") + shellQuote(directory) + QStringLiteral(" && ") + claude;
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

QString TerminalBridge::loginShell()
{
    const QString fromEnvironment = qEnvironmentVariable("SHELL");
    if (isExecutableFile(fromEnvironment))
        return fromEnvironment;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_shell) {
        const QString fromDatabase = QString::fromLocal8Bit(user->pw_shell);
        if (isExecutableFile(fromDatabase))
            return fromDatabase;
    }
    return QStringLiteral("/bin/sh");
}

QStringList TerminalBridge::shellCommand(const QString& shell, const QString& commandLine)
{
    // An interactive login shell reads what a new tab's shell reads (the user's PATH to claude among it);
    // once the command ends, a fresh login shell takes the window over.
    return {shell, QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
            commandLine + QStringLiteral("; exec ") + shellQuote(shell) + QStringLiteral(" -l")};
}

QStringList TerminalBridge::watchedShellCommand(const QString& shell, const QString& commandLine,
                                               const QString& statusFile)
{
    if (statusFile.isEmpty())
        return shellCommand(shell, commandLine);
    // The user's shell may not speak sh ($? is $status in fish and csh): sh runs it and writes the file.
    // The shell, the command line and the file come as parameters, never as part of the script; once the
    // command has ended, the user's login shell takes the window over, under sh's pid. A file already
    // removed (Tov no longer watches) is not made again.
    static const QString script = QStringLiteral(
        "if [ -f \"$3\" ]; then printf 'started %s\\n' \"$$\" >>\"$3\"; fi; "
        "\"$1\" -l -i -c \"$2\"; "
        "status=$?; "
        "if [ -f \"$3\" ]; then printf 'ended %s\\n' \"$status\" >>\"$3\"; fi; "
        "exec \"$1\" -l");
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), shell, commandLine,
            statusFile};
}

TerminalBridge::WindowLaunch TerminalBridge::newWindow(const QString& program, const QString& directory,
                                                       const QStringList& command)
{
    // Each terminal's option for the folder (one ending in "=" takes it in the same argument) and the one
    // after which the command comes. x-terminal-emulator promises "-e" and nothing for a folder: any
    // terminal not named here starts in the folder instead.
    struct Options {
        const char* program;
        const char* folder;
        const char* command;
    };
    static constexpr Options known[] = {
        {"kitty", "--directory", nullptr},
        {"alacritty", "--working-directory", "-e"},
        {"ghostty", "--working-directory=", "-e"},
        {"gnome-terminal", "--working-directory=", "--"},
        {"konsole", "--workdir", "-e"},
        {"xfce4-terminal", "--working-directory=", "-x"},
    };
    const QString folder = QFileInfo(directory).isDir() ? directory : QString();
    const QString name = QFileInfo(program).fileName();
    Options options{nullptr, nullptr, "-e"};
    for (const Options& candidate : known) {
        if (name == QLatin1String(candidate.program))
            options = candidate;
    }

    QStringList arguments;
    if (options.folder && !folder.isEmpty()) {
        const QString option = QLatin1String(options.folder);
        if (option.endsWith(QLatin1Char('=')))
            arguments << option + folder;
        else
            arguments << option << folder;
    }
    if (options.command)
        arguments << QLatin1String(options.command);
    return WindowLaunch{program, arguments + command, folder};
}

TerminalBridge::WindowLaunch TerminalBridge::listeningKitty(const WindowLaunch& kitty, const QString& socketFolder)
{
    if (socketFolder.isEmpty())
        return kitty;
    // kitty expands variables and "~" in the address; a folder holding such marks is not taken.
    if (socketFolder.contains(QLatin1Char('$')) || socketFolder.contains(QLatin1Char('~'))
        || socketFolder.contains(QLatin1Char('{')))
        return kitty;
    const QString socket = socketFolder + QStringLiteral("/kitty-") + QUuid::createUuid().toString(QUuid::Id128);
    WindowLaunch listening = kitty;
    listening.arguments = QStringList{QStringLiteral("-o"), QStringLiteral("allow_remote_control=socket-only"),
                                      QStringLiteral("--listen-on"), QStringLiteral("unix:") + socket}
                          + kitty.arguments;
    return listening;
}

QString TerminalBridge::defaultTerminalProgram()
{
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void TerminalBridge::findClaudeWith(Defaults& defaults, ExecutableFinder finder)
{
    m_claudeDefaults = &defaults;
    m_claudeFinder = std::move(finder);
}

void TerminalBridge::launchClaude(const QString& directory, const LaunchMode& mode, const AgentLaunchFlags& flags,
                                  const std::optional<QString>& prompt, std::shared_ptr<AgentLaunchWatch> watch)
{
    if (launchCommand(directory, mode, flags, prompt).isEmpty()) {
        debugLog(QStringLiteral("TerminalBridge: refused to resume session id ") + loggedValue(mode.sessionID));
        if (watch)
            watch->setNotOpened(QStringLiteral("the session's id is not one of Claude Code's"));
        return;
    }
    if (!m_claudeDefaults || !m_claudeFinder) {
        startClaude(directory, launchCommand(directory, mode, flags, prompt), watch);
        return;
    }
    if (const std::optional<QString> found = Settings::claudePathOf(*m_claudeDefaults)) {
        startClaude(directory, launchCommand(directory, mode, flags, prompt, *found), watch);
        return;
    }
    // Setup never found it, or it moved since: looked for as setup looks, and kept for the next launch.
    const ExecutableFinder finder = *m_claudeFinder;
    const std::weak_ptr<int> alive = m_lifetime;
    // A thread of its own, since a lookup may wait seconds on the login shell; it is rare, and ends with it.
    std::thread([this, alive, finder, directory, mode, flags, prompt, watch] {
        const std::optional<QString> found = finder.findExecutable(
            QStringLiteral("claude"), ExecutableFinder::claudeKnownPaths(), finder.nodeBinDirectories());
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [this, alive, found, directory, mode, flags, prompt, watch] {
                if (!alive.lock())
                    return;
                const bool absolute = found && QFileInfo(*found).isAbsolute();
                if (absolute)
                    m_claudeDefaults->setValue(Settings::claudePathKey, *found);
                else
                    debugLog(QStringLiteral("TerminalBridge: found no claude; the login shell looks for it"));
                startClaude(directory, launchCommand(directory, mode, flags, prompt, absolute ? *found : QString()),
                            watch);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TerminalBridge::startClaude(const QString& directory, const QString& command,
                                 const std::shared_ptr<AgentLaunchWatch>& watch)
{
    const QString terminal = detectPreferredTerminal();
    debugLog(QStringLiteral("TerminalBridge: launching claude in ") + directory + QStringLiteral(" via ") + terminal);
    if (terminal == QLatin1String("iTerm2")) {
        runAppleScript(iTermLaunchScript(command));
        return;
    }
    if (terminal == QLatin1String("Terminal") && m_runner.hasOsascript()) {
        runAppleScript(terminalLaunchScript(command));
        return;
    }
    QString statusFile;
    if (watch) {
        statusFile = watch->makeStatusFile(applicationRuntimeDirectory());
        watch->setProcessChecker(m_processChecker);
    }
    const QString notOpened =
        openWindow(terminal, directory, watchedShellCommand(loginShell(), command, statusFile));
    if (!watch)
        return;
    if (!notOpened.isEmpty()) {
        watch->setNotOpened(notOpened);
        return;
    }
    watch->setOpenTerminal([this, alive = std::weak_ptr<int>(m_lifetime), directory](
                               std::optional<qint64> shellPid, std::optional<double> shellStartTime) {
        if (!alive.lock())
            return;
        // The window the launch opened, while the shell it started there runs; else a new one.
        const Terminal shell{std::nullopt, std::nullopt, shellPid, shellStartTime};
        if (const std::optional<qint64> pid = verifiedPid(shell)) {
            if (const std::optional<RunningApplications::Application> window = m_applications.windowedAncestor(*pid)) {
                m_applications.unhide(*window);
                m_applications.activate(*window);
                return;
            }
        }
        debugLog(QStringLiteral("TerminalBridge: opening a terminal in ") + directory);
        openWindow(detectPreferredTerminal(), directory,
                   shellCommand(loginShell(), QStringLiteral("cd ") + shellQuote(directory)));
    });
}

QString TerminalBridge::openWindow(const QString& terminal, const QString& directory, const QStringList& command)
{
    if (terminal == QLatin1String("Terminal")) {
        const QString program = defaultTerminalProgram();
        if (program.isEmpty()) {
            debugLog(QStringLiteral("TerminalBridge: launchClaude found no terminal program to run"));
            return QStringLiteral("no terminal program was found; install one, such as xterm");
        }
        launchWindow(newWindow(program, directory, command));
    } else if (terminal == QLatin1String("kitty")) {
        launchInKitty(directory, command);
    } else if (terminal == QLatin1String("Alacritty") || terminal == QLatin1String("Ghostty")) {
        const QString name = terminal.toLower();
        const QString program = QStandardPaths::findExecutable(name);
        launchWindow(newWindow(program.isEmpty() ? name : program, directory, command));
    } else {
        debugLog(QStringLiteral("TerminalBridge: launchClaude not supported for '") + terminal
                 + QStringLiteral("' — no native scripting API available"));
        return terminal + QStringLiteral(" runs, and Tov cannot give it a command to run");
    }
    return {};
}

void TerminalBridge::launchInKitty(const QString& directory, const QStringList& command)
{
    const QString socketFolder = applicationRuntimeDirectory();
    if (socketFolder.isEmpty())
        debugLog(QStringLiteral("TerminalBridge: no folder of the user's own for kitty's socket; a new kitty will not "
                                "take typing from Tov"));
    const WindowLaunch newKitty = listeningKitty(newWindow(m_kittyPath, directory, command), socketFolder);
    if (qEnvironmentVariableIsEmpty("KITTY_LISTEN_ON")) {
        launchWindow(newKitty);
        return;
    }
    // A new window of the kitty that Tov's KITTY_LISTEN_ON reaches; a new kitty when none answers.
    QStringList arguments{QStringLiteral("@"), QStringLiteral("launch"), QStringLiteral("--type=os-window")};
    if (!newKitty.workingDirectory.isEmpty())
        arguments << QStringLiteral("--cwd=") + newKitty.workingDirectory;
    m_runner.runSequence({ChildProcessRunner::Command{m_kittyPath, arguments + command, {}, {}}},
                         [this, alive = std::weak_ptr<int>(m_lifetime), newKitty](bool succeeded, const QByteArray&) {
                             if (!succeeded && alive.lock())
                                 launchWindow(newKitty);
                         });
}

void TerminalBridge::launchWindow(const WindowLaunch& launch)
{
    m_runner.startDetached(launch.program, launch.arguments, launch.workingDirectory);
}
