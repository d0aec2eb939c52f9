/*
 * Tests of TerminalBridge, which builds the shell command that starts claude in a folder and opens
 * it in a terminal. They cover the quoting of the command line and the checks on resumed ids, and
 * the choice among running terminals. They cover the AppleScript sent through a recording
 * osascript, the argument lists for terminal programs found on PATH, the login shell wrapper and
 * where the claude path comes from. They also cover watched launches that report why nothing
 * opened or bring the window back. Fixtures built once in initTestCase are reset for each test by
 * init. Tests that need their own PATH build a local runner and bridge, and set environment
 * variables through ScopedEnvironment, which restores them at scope end.
 */
#include "platform/childprocessrunner.h"
#include "control/agentlaunchwatch.h"
#include "control/terminalbridge.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using LaunchMode = TerminalBridge::LaunchMode;
// These declarations let QTest data columns and QFETCH carry the launch mode, the permission mode
// and the optional prompt.
Q_DECLARE_METATYPE(LaunchMode)
Q_DECLARE_METATYPE(AgentPermissionMode)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Sets an environment variable for one scope; an empty value unsets it.
class ScopedEnvironment
{
public:
    // Both the old value and whether it was set are kept, because qgetenv gives an empty array for
    // an unset variable and for one set to empty alike; the destructor uses m_had to restore the
    // right one.
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        // A row with an empty QByteArray, such as one without KITTY_LISTEN_ON, therefore runs with
        // the variable absent rather than set to nothing.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // A raw pointer to the name; every caller here passes a string literal, which outlives the
    // object.
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

// One shared bridge drives a recording osascript and a FakeRunningApplications list that rows fill
// in. Tests that change PATH or need a missing osascript make their own bridge over the same
// application list.
class TestAgentLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void commandLine_data();
    void commandLine();
    void preferredTerminal_data();
    void preferredTerminal();
    void launchesInPreferredTerminal_data();
    void launchesInPreferredTerminal();
    void opensNewWindows_data();
    void opensNewWindows();
    void runsTheCommandInTheLoginShell();
    void launchesWithoutOsascript_data();
    void launchesWithoutOsascript();
    void refusesToResumeAnIdOfAnotherForm_data();
    void refusesToResumeAnIdOfAnotherForm();
    void runsTheClaudeAtItsPath_data();
    void runsTheClaudeAtItsPath();
    void findsClaudeAsSetupDoes_data();
    void findsClaudeAsSetupDoes();
    void watchedLaunchSaysWhyNothingOpened_data();
    void watchedLaunchSaysWhyNothingOpened();
    void watchedLaunchOpensTheTerminalAgain();

private:
    // A folder of stand-in programs, first on PATH with the system's after it (none: only the folder),
    // emptied.
    QString standInFolder();
    // The runtime folder of a user's own, for the status files of watched launches.
    QString runtimeFolder();

    // Open file descriptors counted before anything runs, compared in cleanupTestCase so that
    // pipes or files left open by launches fail the run.
    DescriptorBaseline m_descriptors;
    // Temporary home for the whole run, given to useTemporaryHome before the shared fixtures are
    // built.
    QTemporaryDir m_home;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<ChildProcessRunner> m_runner;
    FakeRunningApplications m_applications;
    // Built over the runner and the application list, so it is reset before the runner in
    // cleanupTestCase.
    std::unique_ptr<TerminalBridge> m_bridge;
};

void TestAgentLaunch::initTestCase()
{
    // Taken first, before the home folder and any child process exist, so only descriptors opened
    // afterwards count against the baseline.
    m_descriptors.take();
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_osascript = std::make_unique<RecordingStandIn>(m_home.path(), QStringLiteral("osascript"));
    // The runner runs the recording program in place of osascript, so AppleScript launches are
    // recorded instead of executed.
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, m_applications,
                                                QStringLiteral("/usr/bin/kitty"));
}

void TestAgentLaunch::cleanupTestCase()
{
    // The bridge goes before the runner it was built on, and both go before the descriptor check,
    // so their pipes are already closed when it counts.
    m_bridge.reset();
    m_runner.reset();
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

void TestAgentLaunch::init()
{
    // Recorded calls, fake applications and the debug log are cleared, so each row's comparisons
    // see only its own launch.
    m_osascript->reset();
    m_applications = {};
    clearDebugLog();
}

void TestAgentLaunch::commandLine_data()
{
    // Expected commands show the rules: the directory is always single-quoted with each ' written
    // as '\'', bypass replaces --permission-mode with the skip flag, and an expected QString()
    // marks a resumed id that is refused.
    QTest::addColumn<QString>("directory");
    QTest::addColumn<LaunchMode>("mode");
    QTest::addColumn<AgentPermissionMode>("permissionMode");
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::addColumn<QString>("command");

    const QString proj = QStringLiteral("/Users/a/proj");
    using P = AgentPermissionMode;
    const std::optional<QString> none;

    QTest::newRow("fresh, asking") << proj << LaunchMode::fresh() << P::askPermissions << none
                                   << "cd '/Users/a/proj' && claude --permission-mode default";
    QTest::newRow("resume, asking")
        << proj << LaunchMode::resume("166d4894-8efd-4d75-af27-e8085d30f12e") << P::askPermissions << none
        << "cd '/Users/a/proj' && claude --resume '166d4894-8efd-4d75-af27-e8085d30f12e' --permission-mode default";
    QTest::newRow("continue, plan") << proj << LaunchMode::continueLatest() << P::planMode << none
                                    << "cd '/Users/a/proj' && claude --continue --permission-mode plan";
    QTest::newRow("resume, accept edits")
        << proj << LaunchMode::resume("166d4894-8efd-4d75-af27-e8085d30f12e") << P::autoAcceptEdits << none
        << "cd '/Users/a/proj' && claude --resume '166d4894-8efd-4d75-af27-e8085d30f12e' --permission-mode acceptEdits";
    QTest::newRow("fresh, bypass") << proj << LaunchMode::fresh() << P::bypassPermissions << none
                                   << "cd '/Users/a/proj' && claude --dangerously-skip-permissions";
    // Upper-case hex in the id is accepted as well as lower-case.
    QTest::newRow("resume, bypass")
        << proj << LaunchMode::resume("A1130F8A-E50A-4F3C-A7B6-CA5FD166146C") << P::bypassPermissions << none
        << "cd '/Users/a/proj' && claude --resume 'A1130F8A-E50A-4F3C-A7B6-CA5FD166146C' --dangerously-skip-permissions";
    // The quote in /tmp/it's closes the quoted string, appears as an escaped quote, and reopens
    // it: 'it'\''s'.
    QTest::newRow("single quote in directory") << "/tmp/it's" << LaunchMode::fresh() << P::askPermissions << none
                                               << R"(cd '/tmp/it'\''s' && claude --permission-mode default)";
    // Inside single quotes the shell expands nothing, so $(), backticks, double quotes and the
    // backslash pass through as written.
    QTest::newRow("shell syntax in directory stays literal")
        << "/tmp/$(rm -rf ~); `x` \"q\" \\b" << LaunchMode::fresh() << P::askPermissions << none
        << R"(cd '/tmp/$(rm -rf ~); `x` "q" \b' && claude --permission-mode default)";
    // Only the agent's own ids are resumed: another would be taken for an option, or break out of its quotes.
    QTest::newRow("resumed id taken for an option")
        << proj << LaunchMode::resume("--dangerously-skip-permissions") << P::askPermissions << none << QString();
    QTest::newRow("quote in resumed id") << proj << LaunchMode::resume("a'b") << P::askPermissions << none << QString();
    // An id one hex digit short of the usual form is refused too, so the check is on the exact
    // shape of the id, not only on the characters it uses.
    QTest::newRow("resumed id one character short")
        << proj << LaunchMode::resume("166d4894-8efd-4d75-af27-e8085d30f12") << P::askPermissions << none << QString();
    // An empty prompt is treated like no prompt: no -p is added.
    QTest::newRow("empty prompt adds nothing") << proj << LaunchMode::fresh() << P::askPermissions
                                               << std::optional<QString>("") << "cd '/Users/a/proj' && claude --permission-mode default";
    // The prompt goes after every option behind -p, quoted with the same '\'' escape as the
    // folder.
    QTest::newRow("prompt comes last") << proj << LaunchMode::continueLatest() << P::planMode
                                       << std::optional<QString>("fix it's bug")
                                       << R"(cd '/Users/a/proj' && claude --continue --permission-mode plan -p 'fix it'\''s bug')";
    // An empty directory still gives cd '', not a command without the cd.
    QTest::newRow("empty directory") << "" << LaunchMode::fresh() << P::askPermissions << none << "cd '' && claude --permission-mode default";
}

void TestAgentLaunch::commandLine()
{
    QFETCH(QString, directory);
    QFETCH(LaunchMode, mode);
    QFETCH(AgentPermissionMode, permissionMode);
    QFETCH(std::optional<QString>, prompt);
    QFETCH(QString, command);

    // A refused id gives an empty command, which compares equal to the row's QString().
    QCOMPARE(TerminalBridge::launchCommand(directory, mode, AgentLaunchFlags{permissionMode}, prompt), command);
}

void TestAgentLaunch::preferredTerminal_data()
{
    // Whatever order applications run in, the pick follows a fixed ranking of names, and names
    // must match exactly, case included; with none of them running, the fallback is Terminal.
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("terminal");

    QTest::newRow("nothing running") << QStringList{} << "Terminal";
    QTest::newRow("iTerm2 before Ghostty") << QStringList{"Ghostty", "iTerm2"} << "iTerm2";
    QTest::newRow("Ghostty before kitty") << QStringList{"kitty", "Ghostty"} << "Ghostty";
    QTest::newRow("kitty before Warp") << QStringList{"Alacritty", "Warp", "kitty"} << "kitty";
    QTest::newRow("Warp before Alacritty") << QStringList{"Alacritty", "Warp"} << "Warp";
    QTest::newRow("Alacritty") << QStringList{"Finder", "Alacritty"} << "Alacritty";
    QTest::newRow("names compare exactly") << QStringList{"iterm2", "KITTY", "Terminal"} << "Terminal";
}

void TestAgentLaunch::preferredTerminal()
{
    QFETCH(QStringList, running);
    QFETCH(QString, terminal);
    QCOMPARE(TerminalBridge::preferredTerminal(running), terminal);
}

void TestAgentLaunch::launchesInPreferredTerminal_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("log");

    // The directory's double quote and backslash reach the terminal unchanged: escaped once for the
    // script literal, not at all for the shell inside single quotes.
    const QString command = R"(cd '/tmp/a \"b\" \\c' && claude --continue --permission-mode plan)";
    // The log shows the directory as given, unescaped, followed by the name of the chosen
    // terminal.
    const QString launching = QStringLiteral(R"(TerminalBridge: launching claude in /tmp/a "b" \c via )");

    // The script opens a tab in the current window and types the command there; the command's
    // double quotes and backslashes are escaped for the AppleScript string literal.
    QTest::newRow("iTerm2")
        << QStringList{"Ghostty", "iTerm2"}
        << "tell application \"iTerm2\"\n"
           "    tell current window\n"
           "        create tab with default profile\n"
           "        tell current session\n"
           "            write text \"" + command + "\"\n"
           "        end tell\n"
           "    end tell\n"
           "end tell"
        << QStringList{launching + "iTerm2"};
    QTest::newRow("Terminal")
        << QStringList{}
        << "tell application \"Terminal\"\n"
           "    do script \"" + command + "\"\n"
           "end tell"
        << QStringList{launching + "Terminal"};
    // A terminal with no scripting interface gets no osascript call, marked by a null script, and
    // a second log line says why.
    QTest::newRow("Warp cannot take a launch")
        << QStringList{"Warp"} << QString()
        << QStringList{launching + "Warp",
                       "TerminalBridge: launchClaude not supported for 'Warp' — no native scripting API available"};
}

void TestAgentLaunch::launchesInPreferredTerminal()
{
    QFETCH(QStringList, running);
    QFETCH(QString, script);
    QFETCH(QStringList, log);

    // Each fake application gets its own pid, from 100 upwards in list order.
    qint64 pid = 100;
    for (const QString& name : running)
        m_applications.applications << RunningApplications::Application{"id." + name, name, {pid++}};

    m_bridge->launchClaude(R"(/tmp/a "b" \c)", LaunchMode::continueLatest(), AgentLaunchFlags{AgentPermissionMode::planMode});
    // The launch runs through the runner, so the test waits for the runner before reading the
    // recorded calls.
    waitUntilIdle(*m_runner);

    // Either one osascript call, -e followed by the whole script, or none at all when the row's
    // script is null.
    const QList<QStringList> expected =
        script.isNull() ? QList<QStringList>{} : QList<QStringList>{{QStringLiteral("-e"), script}};
    QCOMPARE(m_osascript->calls(), expected);
    QCOMPARE(debugLogLines(), log);
}

void TestAgentLaunch::opensNewWindows_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("startsInFolder");

    // {dir} in a row is replaced by the folder before comparing, and the command always follows
    // the terminal's own arguments.
    QTest::newRow("kitty") << "/usr/bin/kitty" << true << QStringList{"--directory", "{dir}"} << true;
    QTest::newRow("Alacritty") << "/usr/bin/alacritty" << true
                               << QStringList{"--working-directory", "{dir}", "-e"} << true;
    QTest::newRow("Ghostty") << "/opt/bin/ghostty" << true << QStringList{"--working-directory={dir}", "-e"} << true;
    QTest::newRow("GNOME Terminal") << "/usr/bin/gnome-terminal" << true
                                    << QStringList{"--working-directory={dir}", "--"} << true;
    QTest::newRow("Konsole") << "/usr/bin/konsole" << true << QStringList{"--workdir", "{dir}", "-e"} << true;
    QTest::newRow("Xfce Terminal") << "/usr/bin/xfce4-terminal" << true
                                   << QStringList{"--working-directory={dir}", "-x"} << true;
    QTest::newRow("default terminal") << "/usr/bin/x-terminal-emulator" << true << QStringList{"-e"} << true;
    QTest::newRow("xterm") << "/usr/bin/xterm" << true << QStringList{"-e"} << true;
    // The command line's cd then says in the new window that the folder is missing.
    QTest::newRow("kitty, folder missing") << "/usr/bin/kitty" << false << QStringList{} << false;
    // With no folder, the options naming it are left out and workingDirectory is empty, whichever
    // terminal it is.
    QTest::newRow("Alacritty, folder missing") << "/usr/bin/alacritty" << false << QStringList{"-e"} << false;
    QTest::newRow("default terminal, folder missing") << "/usr/bin/x-terminal-emulator" << false
                                                      << QStringList{"-e"} << false;
}

void TestAgentLaunch::opensNewWindows()
{
    QFETCH(QString, program);
    QFETCH(bool, folderExists);
    QFETCH(QStringList, arguments);
    QFETCH(bool, startsInFolder);

    // The folder name holds single and double quotes, and the expected arguments carry it
    // unescaped, since it is passed as a separate argument.
    const QString directory = m_home.filePath(folderExists ? "proj 'a' \"b\"" : "missing");
    // The quoted folder is made in every row, so the missing rows differ only in the path they ask
    // for.
    QDir().mkpath(m_home.filePath("proj 'a' \"b\""));
    const QStringList command{"/bin/sh", "-c", "x"};
    const TerminalBridge::WindowLaunch launch = TerminalBridge::newWindow(program, directory, command);

    arguments.replaceInStrings("{dir}", directory);
    QCOMPARE(launch.program, program);
    QCOMPARE(launch.arguments, arguments + command);
    // The new window starts in the folder only when the folder exists.
    QCOMPARE(launch.workingDirectory, startsInFolder ? directory : QString());
}

void TestAgentLaunch::runsTheCommandInTheLoginShell()
{
    // The login shell runs the command as a login, interactive shell, then replaces itself with a
    // new login shell, so the window keeps a prompt after the command ends.
    QCOMPARE(TerminalBridge::shellCommand("/usr/bin/fish", "cd '/p' && claude"),
             (QStringList{"/usr/bin/fish", "-l", "-i", "-c", "cd '/p' && claude; exec '/usr/bin/fish' -l"}));
    // The shell's path is passed raw as the program to run, but quoted with the '\'' escape inside
    // the exec part.
    QCOMPARE(TerminalBridge::shellCommand("/opt/it's/sh", "x"),
             (QStringList{"/opt/it's/sh", "-l", "-i", "-c", R"(x; exec '/opt/it'\''s/sh' -l)"}));

    {
        ScopedEnvironment shell("SHELL", "/bin/sh");
        // A $SHELL that exists and can run is taken as it is.
        QCOMPARE(TerminalBridge::loginShell(), "/bin/sh");
    }
    // A $SHELL that cannot be run gives way to the user database's shell.
    ScopedEnvironment shell("SHELL", "/nonexistent/shell");
    const QString fromDatabase = TerminalBridge::loginShell();
    // Only checked to be runnable and different, since the user database's entry differs from
    // machine to machine.
    QVERIFY(QFileInfo(fromDatabase).isExecutable());
    QVERIFY(fromDatabase != "/nonexistent/shell");
}

void TestAgentLaunch::launchesWithoutOsascript_data()
{
    // Each row gives the running application, KITTY_LISTEN_ON, the status the recording program
    // exits with, the program's name in the bin folder, the arguments expected before the shell
    // command, whether the last call starts in the folder, and the expected log.
    QTest::addColumn<QString>("running");
    QTest::addColumn<QByteArray>("kittyListenOn");
    QTest::addColumn<QByteArray>("kittyStatus");
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QList<QStringList>>("calls"); // {cwd} stands for the launch's folder
    QTest::addColumn<bool>("startsInFolder");
    QTest::addColumn<QStringList>("log");

    const QString launching = QStringLiteral("TerminalBridge: launching claude in {dir} via ");
    // With nothing running, x-terminal-emulator from PATH opens the window, though the log still
    // names Terminal.
    QTest::newRow("default terminal") << "" << QByteArray() << QByteArray("0") << "x-terminal-emulator"
                                      << QList<QStringList>{{"-e"}} << true << QStringList{launching + "Terminal"};
    QTest::newRow("Alacritty") << "Alacritty" << QByteArray() << QByteArray("0") << "alacritty"
                               << QList<QStringList>{{"--working-directory", "{dir}", "-e"}} << true
                               << QStringList{launching + "Alacritty"};
    QTest::newRow("Ghostty") << "Ghostty" << QByteArray() << QByteArray("0") << "ghostty"
                             << QList<QStringList>{{"--working-directory={dir}", "-e"}} << true
                             << QStringList{launching + "Ghostty"};
    // A kitty Tov starts listens on a socket of its own, in a folder of the user's alone, and nowhere else.
    const QStringList listening{"-o", "allow_remote_control=socket-only", "--listen-on", "unix:{socket}"};
    QTest::newRow("kitty, no socket: a new kitty")
        << "kitty" << QByteArray() << QByteArray("0") << "kitty"
        << QList<QStringList>{listening + QStringList{"--directory", "{dir}"}} << true << QStringList{launching + "kitty"};
    // With a listen address, a new OS window is asked of the running instance through remote
    // control, and the working folder of that call is not checked.
    QTest::newRow("kitty through its socket")
        << "kitty" << QByteArray("unix:/tmp/k") << QByteArray("0") << "kitty"
        << QList<QStringList>{{"@", "launch", "--type=os-window", "--cwd={dir}"}} << false
        << QStringList{launching + "kitty"};
    // Status 1 from the remote-control call makes the bridge start a new listening instance
    // instead: two calls, and a log line with the program's path and its status.
    QTest::newRow("kitty socket unanswered: a new kitty")
        << "kitty" << QByteArray("unix:/tmp/k") << QByteArray("1") << "kitty"
        << QList<QStringList>{{"@", "launch", "--type=os-window", "--cwd={dir}"}, listening + QStringList{"--directory", "{dir}"}}
        << true
        << QStringList{launching + "kitty", "TerminalBridge: {kitty} exited with status 1"};
    // With PATH holding only the empty bin folder, nothing is found: no call, and a log line
    // saying so.
    QTest::newRow("no terminal program at all")
        << "" << QByteArray() << QByteArray("0") << "" << QList<QStringList>{} << false
        << QStringList{launching + "Terminal", "TerminalBridge: launchClaude found no terminal program to run"};
}

void TestAgentLaunch::launchesWithoutOsascript()
{
    QFETCH(QString, running);
    QFETCH(QByteArray, kittyListenOn);
    QFETCH(QByteArray, kittyStatus);
    QFETCH(QString, standIn);
    QFETCH(QList<QStringList>, calls);
    QFETCH(bool, startsInFolder);
    QFETCH(QStringList, log);

    const QString bin = m_home.filePath("bin");
    // The bin folder is emptied for each row, so only that row's program can be found on PATH.
    QDir(bin).removeRecursively();
    QDir().mkpath(bin);
    std::optional<RecordingStandIn> terminal;
    if (!standIn.isEmpty())
        terminal.emplace(bin, standIn).reset(kittyStatus);
    const QString directory = m_home.filePath("proj 'a' \"b\"");
    QDir().mkpath(directory);

    // Its osascript path does not exist, so this bridge cannot launch through AppleScript.
    ChildProcessRunner runner(m_home.filePath("missing/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, m_applications, bin + "/kitty");
    if (!running.isEmpty())
        m_applications.applications << RunningApplications::Application{"id." + running, running, {100}};
    // Without a program, PATH is only the empty bin folder, so no system terminal is found either;
    // otherwise the system folders follow bin.
    const ScopedEnvironment path("PATH", (standIn.isEmpty() ? bin : bin + ":/usr/bin:/bin").toUtf8());
    const ScopedEnvironment shell("SHELL", "/bin/sh");
    // An empty address unsets the variable, so those rows have no running instance to talk to.
    const ScopedEnvironment listenOn("KITTY_LISTEN_ON", kittyListenOn);
    const QString runtime = m_home.filePath("runtime");
    QDir().mkpath(runtime);
    // Owner-only permissions on the runtime folder; the subfolder made inside it is checked below
    // for mode 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.toUtf8());

    bridge.launchClaude(directory, LaunchMode::resume("2936c67c-7422-46af-9b92-fca4e225bc19"),
                        AgentLaunchFlags{AgentPermissionMode::planMode});
    // The terminal program runs as a child process, so the recorded calls are awaited until they
    // reach the row's count, and then the runner is awaited.
    if (terminal)
        QTRY_COMPARE(terminal->calls().size(), calls.size());
    waitUntilIdle(runner);

    const QString commandLine = R"(cd '{dir}' && claude --resume '2936c67c-7422-46af-9b92-fca4e225bc19' --permission-mode plan)";
    // The shell command comes last in every expected call; it wraps the launch command and then
    // execs the login shell again.
    const QStringList shellCommand{"/bin/sh", "-l", "-i", "-c", commandLine + "; exec '/bin/sh' -l"};
    const QString quotedDirectory = QString(directory).replace("'", R"('\'')");
    const QList<RecordingStandIn::Call> recorded = terminal ? terminal->recorded() : QList<RecordingStandIn::Call>{};
    // Socket paths must lie in the runtime folder's own subfolder and be named kitty- followed by
    // 32 hex digits.
    const QRegularExpression ownSocket("^unix:" + QRegularExpression::escape(runtime) + "/Tov/kitty-[0-9a-f]{32}$");
    for (int i = 0; i < calls.size(); ++i) {
        QStringList expected = (calls[i] + shellCommand);
        // The shell command needs the folder escaped for single quotes, so its {dir} is replaced
        // first; the replace after it finds no {dir} left there and puts the raw folder in the
        // other arguments.
        expected.last().replace("{dir}", quotedDirectory);
        expected.replaceInStrings("{dir}", directory);
        QStringList arguments = recorded[i].arguments;
        // indexOf gives -1 when --listen-on is absent, so socket is 0 and the block is skipped.
        // Otherwise the random socket path is matched against the pattern, then replaced by
        // unix:{socket} so that the rest compares exactly.
        if (const qsizetype socket = arguments.indexOf("--listen-on") + 1; socket > 0) {
            QVERIFY2(ownSocket.match(arguments.value(socket)).hasMatch(), qPrintable(arguments.value(socket)));
            arguments[socket] = "unix:{socket}";
            struct stat folder = {};
            // The folder holding the socket must exist, and its mode bits must be 0700.
            QCOMPARE(::stat(QFile::encodeName(runtime + "/Tov").constData(), &folder), 0);
            QCOMPARE(folder.st_mode & 0777, mode_t(0700));
        }
        QCOMPARE(arguments, expected);
    }
    // Only the last call's folder is checked: in the fallback row, it is the new instance that
    // starts in the folder.
    if (startsInFolder)
        QCOMPARE(recorded.last().folder, directory);
    log.replaceInStrings("{dir}", directory);
    // {kitty} in the log stands for the program's full path in bin.
    log.replaceInStrings("{kitty}", bin + "/kitty");
    QCOMPARE(debugLogLines(), log);
}

void TestAgentLaunch::refusesToResumeAnIdOfAnotherForm_data()
{
    QTest::addColumn<QString>("sessionID");
    QTest::newRow("an option") << "--dangerously-skip-permissions";
    QTest::newRow("another option") << "--version";
    QTest::newRow("a quote") << "s'1";
    QTest::newRow("empty") << "";
}

// Ids come from hook events and transcript file names: one that is not the agent's starts no terminal.
void TestAgentLaunch::refusesToResumeAnIdOfAnotherForm()
{
    QFETCH(QString, sessionID);
    const QString bin = m_home.filePath("bin");
    QDir(bin).removeRecursively();
    QDir().mkpath(bin);
    RecordingStandIn terminal(bin, "alacritty");
    // Exit status 0, so a call would succeed if one were made; the test expects none.
    terminal.reset("0");
    ChildProcessRunner runner(m_home.filePath("missing/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, m_applications, bin + "/kitty");
    // An application runs, so the refusal cannot come from having no terminal to use.
    m_applications.applications << RunningApplications::Application{"id.Alacritty", "Alacritty", {100}};
    const ScopedEnvironment path("PATH", (bin + ":/usr/bin:/bin").toUtf8());

    bridge.launchClaude(m_home.path(), LaunchMode::resume(sessionID), AgentLaunchFlags{});
    waitUntilIdle(runner);
    // A short extra wait gives a program started by mistake time to be recorded before the count
    // is checked.
    QTest::qWait(100);
    QCOMPARE(terminal.calls().size(), 0);
    // The refusal is logged with the id as given, and it is the only log line.
    QCOMPARE(debugLogLines(), QStringList{"TerminalBridge: refused to resume session id " + sessionID});
}

QString TestAgentLaunch::standInFolder()
{
    const QString bin = m_home.filePath("bin");
    // Removing and remaking the folder drops programs made by earlier tests, so PATH finds only
    // those made afterwards.
    QDir(bin).removeRecursively();
    QDir().mkpath(bin);
    return bin;
}

QString TestAgentLaunch::runtimeFolder()
{
    const QString runtime = m_home.filePath("runtime");
    QDir().mkpath(runtime);
    // Owner read, write and execute only.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return runtime;
}

void TestAgentLaunch::runsTheClaudeAtItsPath_data()
{
    QTest::addColumn<QString>("claudePath");
    QTest::addColumn<QString>("command");

    // An absolute path is single-quoted like the folder, so blanks and quotes in it survive the
    // shell.
    QTest::newRow("a path, quoted") << "/home/a/.nvm/versions/node/v22/bin/claude"
                                    << "cd '/p' && '/home/a/.nvm/versions/node/v22/bin/claude' --permission-mode default";
    QTest::newRow("quote and blank in the path") << "/opt/it's mine/claude"
                                                 << R"(cd '/p' && '/opt/it'\''s mine/claude' --permission-mode default)";
    QTest::newRow("no path: the bare name") << "" << "cd '/p' && claude --permission-mode default";
    // A relative "path" could be taken for an option ("-x") or mean another program in another folder.
    QTest::newRow("not absolute: the bare name") << "-rf/claude" << "cd '/p' && claude --permission-mode default";
}

void TestAgentLaunch::runsTheClaudeAtItsPath()
{
    QFETCH(QString, claudePath);
    QFETCH(QString, command);
    // No prompt is given, and the fifth argument is the claude path.
    QCOMPARE(TerminalBridge::launchCommand("/p", LaunchMode::fresh(), AgentLaunchFlags{}, std::nullopt, claudePath),
             command);
}

void TestAgentLaunch::findsClaudeAsSetupDoes_data()
{
    QTest::addColumn<QString>("stored");     // the settings' claude_path; {home} stands for the home folder
    QTest::addColumn<bool>("installed");     // claude in a Node.js version manager's folder of the home
    QTest::addColumn<QString>("runs");       // what the command line runs
    QTest::addColumn<QString>("keptAfter");  // the settings' claude_path after the launch

    // {home} is replaced by the row's home folder once the files are made.
    const QString odd = "{home}/odd place/claude";
    const QString nvm = "{home}/.nvm/versions/node/v22.1.0/bin/claude";
    // A stored path that still leads to a file is used as it is.
    QTest::newRow("where setup found it") << odd << true << "'" + odd + "'" << odd;
    QTest::newRow("moved since: looked for again, and kept") << "{home}/gone/claude" << true << "'" + nvm + "'" << nvm;
    QTest::newRow("an alias setup read: looked for again") << "alias claude='x'" << true << "'" + nvm + "'" << nvm;
    QTest::newRow("never found: looked for, and kept") << "" << true << "'" + nvm + "'" << nvm;
    // With nothing stored and nothing installed, the bare name is run, left to the login shell's
    // PATH, and the setting stays empty.
    QTest::newRow("nowhere: the login shell looks") << "" << false << "claude" << "";
}

// The launch runs the claude setup found, whatever PATH the terminal's login shell sets; where setup's
// path no longer leads to it, it looks as setup does (here: a Node.js version manager's folder) and keeps
// what it found.
void TestAgentLaunch::findsClaudeAsSetupDoes()
{
    QFETCH(QString, stored);
    QFETCH(bool, installed);
    QFETCH(QString, runs);
    QFETCH(QString, keptAfter);

    const QString home = m_home.filePath("claude-home");
    // A fresh home for every row, so the version manager's folder exists only in rows that install
    // it.
    QDir(home).removeRecursively();
    for (const QString& claude : {home + "/odd place/claude", home + "/.nvm/versions/node/v22.1.0/bin/claude"}) {
        if (claude.contains("nvm") && !installed)
            continue;
        QDir().mkpath(QFileInfo(claude).path());
        QFile file(claude);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Owner read and execute only, so each claude is an empty but executable file.
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    }
    stored.replace("{home}", home);
    runs.replace("{home}", home);
    keptAfter.replace("{home}", home);

    const QString bin = standInFolder();
    RecordingStandIn terminal(bin, "x-terminal-emulator");
    ChildProcessRunner runner(m_home.filePath("missing/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, m_applications, bin + "/kitty");
    Defaults defaults(m_home.filePath("defaults.json"));
    // The setting is removed first, so a value from an earlier row cannot leak into this one.
    defaults.remove(Settings::claudePathKey);
    if (!stored.isEmpty())
        defaults.setValue(Settings::claudePathKey, stored);
    // Neither `which` nor the login shell finds it: the user's PATH does not lead there.
    bridge.findClaudeWith(defaults, ExecutableFinder({home, "/bin/false", "/bin/false", home + "/n",
                                                      std::chrono::seconds(10)}));
    // PATH and SHELL are set after findClaudeWith; the launched command runs through /bin/sh.
    const ScopedEnvironment path("PATH", (bin + ":/usr/bin:/bin").toUtf8());
    const ScopedEnvironment shell("SHELL", "/bin/sh");

    bridge.launchClaude("/p", LaunchMode::fresh(), AgentLaunchFlags{});
    QTRY_COMPARE_WITH_TIMEOUT(terminal.calls().size(), 1, 30'000);
    // A path that is found is single-quoted in the command, while the bare name is not.
    QCOMPARE(terminal.calls().first(),
             (QStringList{"-e", "/bin/sh", "-l", "-i", "-c",
                          "cd '/p' && " + runs + " --permission-mode default; exec '/bin/sh' -l"}));
    // An empty keptAfter means the setting must stay as it was stored; only the last row has one,
    // and there stored is empty too.
    QCOMPARE(defaults.stringValue(Settings::claudePathKey).value_or(QString()),
             keptAfter.isEmpty() ? stored : keptAfter);
}

void TestAgentLaunch::watchedLaunchSaysWhyNothingOpened_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("sessionID"); // empty: a fresh launch
    QTest::addColumn<QString>("because");

    QTest::newRow("no terminal program") << "" << "" << "no terminal program was found; install one, such as xterm";
    QTest::newRow("Warp") << "Warp" << "" << "Warp runs, and Tov cannot give it a command to run";
    QTest::newRow("an id not Claude Code's") << "" << "--version" << "the session's id is not one of Claude Code's";
}

void TestAgentLaunch::watchedLaunchSaysWhyNothingOpened()
{
    QFETCH(QString, running);
    QFETCH(QString, sessionID);
    QFETCH(QString, because);

    const QString bin = standInFolder();
    ChildProcessRunner runner(m_home.filePath("missing/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, m_applications, bin + "/kitty");
    if (!running.isEmpty())
        m_applications.applications << RunningApplications::Application{"id." + running, running, {100}};
    // PATH holds only the empty bin folder, so no terminal program can be found.
    const ScopedEnvironment path("PATH", bin.toUtf8());
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtimeFolder().toUtf8());

    // Handed to launchClaude as a shared pointer; the test keeps its own reference to read the
    // state.
    const auto watch = std::make_shared<AgentLaunchWatch>();
    bridge.launchClaude(m_home.path(), sessionID.isEmpty() ? LaunchMode::fresh() : LaunchMode::resume(sessionID),
                        AgentLaunchFlags{}, std::nullopt, watch);
    // The state is read right after launchClaude returns, without waiting, so each of these
    // failures is settled synchronously.
    const AgentLaunchWatch::State state = watch->state();
    QCOMPARE(state.stage, AgentLaunchWatch::Stage::notOpened);
    QCOMPARE(state.notOpenedBecause, because);
    QVERIFY(!watch->canOpenTerminal());
    // No status file is left behind for a launch that opened nothing.
    QVERIFY(QDir(runtimeFolder() + "/Tov").entryList({"launch-*"}, QDir::Files).isEmpty());
}

// A watched launch runs the user's shell through the wrapper that writes Tov's file; Open in Terminal then
// brings forward the window whose shell wrote there, and once that shell is gone opens a new one in the
// folder.
void TestAgentLaunch::watchedLaunchOpensTheTerminalAgain()
{
    const QString bin = standInFolder();
    RecordingStandIn terminal(bin, "x-terminal-emulator");
    ChildProcessRunner runner(m_home.filePath("missing/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, m_applications, bin + "/kitty");
    const ScopedEnvironment path("PATH", (bin + ":/usr/bin:/bin").toUtf8());
    const ScopedEnvironment shell("SHELL", "/bin/sh");
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtimeFolder().toUtf8());
    const QString directory = m_home.filePath("proj 'a'");
    QDir().mkpath(directory);

    auto watch = std::make_shared<AgentLaunchWatch>();
    bridge.launchClaude(directory, LaunchMode::fresh(), AgentLaunchFlags{}, std::nullopt, watch);
    QTRY_COMPARE_WITH_TIMEOUT(terminal.calls().size(), 1, 30'000);
    const QStringList arguments = terminal.calls().first();
    // Exactly one launch-* status file is in the runtime subfolder once the terminal has been
    // called.
    const QStringList statusFiles = QDir(runtimeFolder() + "/Tov").entryList({"launch-*"}, QDir::Files);
    QCOMPARE(statusFiles.size(), 1);
    const QString statusFile = runtimeFolder() + "/Tov/" + statusFiles.first();
    const QString commandLine =
        "cd '" + QString(directory).replace("'", R"('\'')") + "' && claude --permission-mode default";
    // The terminal gets -e and the wrapped shell command that watchedShellCommand builds for this
    // status file, so the test compares against the same builder.
    QCOMPARE(arguments, QStringList{"-e"} + TerminalBridge::watchedShellCommand("/bin/sh", commandLine, statusFile));
    QVERIFY(watch->canOpenTerminal());

    // The window's shell runs and said so: its window comes forward, and nothing new opens.
    QProcess shellProcess;
    // A sleep process plays the window's shell: a live pid that the status file can name and that
    // the test can end.
    shellProcess.start("sleep", {"60"});
    QVERIFY(shellProcess.waitForStarted());
    // The guard kills and reaps the sleep on every way out of the test, failed checks included.
    auto stop = qScopeGuard([&] {
        shellProcess.kill();
        shellProcess.waitForFinished();
    });
    const RunningApplications::Application window{"org.example.term", "Term", {4321}};
    // The fake maps the shell's pid to a windowed ancestor, the application openTerminal is
    // expected to bring forward.
    m_applications.windowedAncestors.insert(shellProcess.processId(), window);
    QFile written(statusFile);
    QVERIFY(written.open(QIODevice::Append));
    // Appending the line started <pid> to the status file is enough for the watch to report
    // running.
    written.write("started " + QByteArray::number(shellProcess.processId()) + "\n");
    written.close();
    QCOMPARE(watch->state().stage, AgentLaunchWatch::Stage::running);
    watch->openTerminal();
    // Unhide and then activate, each with the application's id and pid.
    QCOMPARE(m_applications.requests, (QStringList{"unhide org.example.term 4321", "activate org.example.term 4321"}));

    // Its window closed: a new one opens in the folder, with the user's shell.
    shellProcess.kill();
    // With the pid gone, openTerminal opens a new window instead of bringing one forward.
    QVERIFY(shellProcess.waitForFinished());
    watch->openTerminal();
    QTRY_COMPARE_WITH_TIMEOUT(terminal.calls().size(), 2, 30'000);
    // The new window only changes to the folder and starts the login shell; the agent is not run
    // again.
    QCOMPARE(terminal.recorded().last().arguments,
             (QStringList{"-e", "/bin/sh", "-l", "-i", "-c",
                          "cd '" + QString(directory).replace("'", R"('\'')") + "'; exec '/bin/sh' -l"}));
    QCOMPARE(terminal.recorded().last().folder, directory);
    // No new requests to running applications: the two are the ones made earlier.
    QCOMPARE(m_applications.requests.size(), 2);

    // The watch gone, its file goes with it.
    watch.reset();
    // Dropping the last reference to the watch removes its status file.
    QVERIFY(!QFile::exists(statusFile));
}

QTEST_GUILESS_MAIN(TestAgentLaunch)
#include "tst_agentlaunch.moc"
