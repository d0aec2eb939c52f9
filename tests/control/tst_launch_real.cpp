// Launching claude in real terminals on the test display: a new window of a running kitty through its
// remote control, a new kitty, and xterm as the desktop's default terminal, each launch watched as the
// popover watches it. A stand-in claude, first on the PATH the user's login shell sets, records how it was
// started and reports itself through the real hook script to a real hook server and session registry, as
// Claude Code does at its start.
#include "control/agentlaunchwatch.h"
#include "control/hookedsessions.h"
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processinfo.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"
#include "views/popover/menubarview.h"

#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <memory>

Q_DECLARE_METATYPE(AgentPermissionMode)

namespace {

// The session id the stand-in claude of that process reports, in the agent's form.
QString launchedSessionID(qint64 pid)
{
    return QStringLiteral("%1-0000-4000-8000-00000000a1e0").arg(pid, 8, 16, QLatin1Char('0'));
}

// One start of the stand-in claude.
struct Start {
    QStringList arguments;
    QString folder;
    qint64 pid = 0;     // the stand-in, which reported itself as the agent
    qint64 window = 0;  // what the terminal started: the launch's shell, which stays as the user's login shell
};

// The launch's shell in the window, as it told the watch.
qint64 windowShell(AgentLaunchWatch& watch)
{
    QTest::qWaitFor([&] { return watch.state().stage != AgentLaunchWatch::Stage::opening; }, 30000);
    return watch.shellPid().value_or(0);
}

QString executableName(qint64 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

bool isGone(qint64 pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))
        || fileContents(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

} // namespace

class TestLaunchReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void runsClaudeInTheFolderAndKeepsTheShell_data();
    void runsClaudeInTheFolderAndKeepsTheShell();
    void launchedSessionArrivesAndComesForward();
    void projectPageLaunchHandsTheChatOver();

private:
    // Makes the stand-in keep running, as Claude Code does while its session is open.
    void keepAgentsRunning();
    // Waits for the stand-in's next start, of the launch the watch follows, and returns it.
    std::optional<Start> nextStart(AgentLaunchWatch& watch);
    // Stops what a launch left running, by PID: the terminal that the launch opened, or the shell in a
    // window of the test's own kitty.
    void stopLaunch(const Start& start, bool ownKitty);

    DescriptorBaseline m_descriptors;
    QByteArray m_display;
    QTemporaryDir m_home;
    QString m_folder;
    QString m_records;
    std::unique_ptr<KittyUnderTest> m_kitty;
    std::unique_ptr<HookedSessions> m_hooked;
    std::unique_ptr<ChildProcessRunner> m_runner;
    FakeRunningApplications m_running; // which terminal the launch prefers
    std::unique_ptr<TerminalBridge> m_bridge;
};

void TestLaunchReal::initTestCase()
{
    m_descriptors.take();
    if (const QString missing = missingForKittyTests(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_display = qgetenv("TOV_TEST_DISPLAY");
    const QString kittyPath = TerminalBridge::defaultKittyPath();
    if (QStandardPaths::findExecutable("xterm").isEmpty())
        QSKIP("xterm is not installed (Debian package xterm)");

    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_folder = m_home.filePath("my \"quoted\" 'project' $HOME folder");
    m_records = m_home.filePath("records");
    QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_records) && QDir().mkpath(m_home.filePath("bin"))
            && QDir().mkpath(m_home.filePath("desktop")));

    m_hooked = std::make_unique<HookedSessions>(m_home.path());
    QVERIFY(m_hooked->waitUntilListening());

    // The stand-in records its start, reports itself as Claude Code would at its start, and then ends,
    // or stays for as long as the file "stay" says.
    QFile claude(m_home.filePath("bin/claude"));
    QVERIFY(claude.open(QIODevice::WriteOnly));
    claude.write(QStringLiteral(R"script(#!/bin/sh
record="%1/$(date +%s%N)-$$"
mkdir -p "$record.part"
for argument; do printf '%s\0' "$argument"; done > "$record.part/arguments"
pwd -P > "$record.part/folder"
echo $$ > "$record.part/pid"
mv "$record.part" "$record"
/usr/bin/python3 -c 'import json, os, sys; print(json.dumps({"session_id": "{:08x}-0000-4000-8000-00000000a1e0".format(int(sys.argv[1])), "hook_event_name": "SessionStart", "source": "startup", "cwd": os.getcwd()}))' "$$" \
    | CLAUDE_PID=$$ CLAUDE_PROJECT_DIR="$PWD" /usr/bin/python3 '%2' --port %3
exec sleep "$(cat '%4' 2>/dev/null || echo 0)"
)script")
                     .arg(m_records, HookedSessions::hookScript())
                     .arg(m_hooked->port())
                     .arg(m_home.filePath("stay"))
                     .toUtf8());
    claude.close();
    claude.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The user's PATH to claude comes from the login shell's profile, as it does for a user.
    QFile profile(m_home.filePath(".bash_profile"));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("PATH=\"" + m_home.filePath("bin").toUtf8() + ":$PATH\"\n");
    profile.close();

    // Tov's own environment: the user's shell, the display, and xterm as the desktop's default terminal;
    // nothing of a terminal this test itself may run in.
    for (const char* name : {"KITTY_WINDOW_ID", "KITTY_PID", "TERM_PROGRAM", "TMUX", "TMUX_PANE", "WINDOWID",
                             "ITERM_SESSION_ID", "ALACRITTY_WINDOW_ID"})
        qunsetenv(name);
    QVERIFY(QFile::link("/usr/bin/xterm", m_home.filePath("desktop/x-terminal-emulator")));
    qputenv("PATH", m_home.filePath("desktop").toUtf8() + ':' + qgetenv("PATH"));
    qputenv("SHELL", "/bin/bash");
    qputenv("DISPLAY", m_display);
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");

    m_kitty = std::make_unique<KittyUnderTest>(kittyPath, m_display, m_home.path());
    QVERIFY(m_kitty->waitUntilReady());
    m_runner = std::make_unique<ChildProcessRunner>(m_home.filePath("no/osascript"));
    m_bridge = std::make_unique<TerminalBridge>("/usr/bin/python3", *m_runner, m_running, kittyPath);
}

void TestLaunchReal::cleanupTestCase()
{
    m_bridge.reset();
    m_runner.reset();
    m_kitty.reset();
    m_hooked.reset();
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

void TestLaunchReal::init()
{
    QDir(m_records).removeRecursively();
    QDir().mkpath(m_records);
    QFile::remove(m_home.filePath("stay"));
    m_running = {};
}

std::optional<Start> TestLaunchReal::nextStart(AgentLaunchWatch& watch)
{
    QString name;
    const bool started = QTest::qWaitFor([this, &name] {
        name = QDir(m_records).entryList({"*[0-9]"}, QDir::Dirs).value(0);
        return !name.isEmpty();
    }, 60000);
    if (!started)
        return std::nullopt;
    const QString record = m_records + '/' + name;
    QStringList arguments = QString::fromUtf8(fileContents(record + "/arguments")).split(QChar(0));
    arguments.removeLast();
    Start start{arguments, QString::fromUtf8(fileContents(record + "/folder")).trimmed(),
                fileContents(record + "/pid").trimmed().toLongLong(),
                windowShell(watch)};
    QDir(record).removeRecursively();
    return start;
}

void TestLaunchReal::stopLaunch(const Start& start, bool ownKitty)
{
    // Without word from the window's shell there is no pid to signal (0 would be the test's own group).
    QVERIFY(start.window > 1);
    if (ownKitty) {
        // An interactive shell ignores SIGTERM; a hang-up ends it and its window. One still there after five
        // seconds (now and then in the full suite) is killed: only the clean-up is at stake here.
        ::kill(pid_t(start.window), SIGHUP);
        if (!QTest::qWaitFor([&] { return isGone(start.window); }, 5000))
            ::kill(pid_t(start.window), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(isGone(start.window), 30000);
        return;
    }
    const std::optional<qint64> terminal = ProcessInfo::parentID(start.window);
    QVERIFY(terminal);
    QVERIFY2(QStringList({"xterm", "kitty"}).contains(executableName(*terminal)), qPrintable(executableName(*terminal)));
    ::kill(pid_t(*terminal), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(isGone(*terminal), 30000);
}

void TestLaunchReal::runsClaudeInTheFolderAndKeepsTheShell_data()
{
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<bool>("ownKitty");
    QTest::addColumn<AgentPermissionMode>("mode");
    QTest::addColumn<QStringList>("flags");

    const QList<std::pair<AgentPermissionMode, QStringList>> modes{
        {AgentPermissionMode::askPermissions, {"--permission-mode", "default"}},
        {AgentPermissionMode::autoAcceptEdits, {"--permission-mode", "acceptEdits"}},
        {AgentPermissionMode::planMode, {"--permission-mode", "plan"}},
        {AgentPermissionMode::bypassPermissions, {"--dangerously-skip-permissions"}},
    };
    for (const auto& [mode, flags] : modes) {
        const QByteArray name = rawValue(mode).toUtf8();
        QTest::addRow("kitty's remote control, %s", name.constData()) << "kitty" << true << mode << flags;
        QTest::addRow("new kitty, %s", name.constData()) << "kitty" << false << mode << flags;
        QTest::addRow("x-terminal-emulator, %s", name.constData()) << "" << false << mode << flags;
    }
}

void TestLaunchReal::runsClaudeInTheFolderAndKeepsTheShell()
{
    QFETCH(QString, terminal);
    QFETCH(bool, ownKitty);
    QFETCH(AgentPermissionMode, mode);
    QFETCH(QStringList, flags);

    if (!terminal.isEmpty())
        m_running.applications << RunningApplications::Application{"net.kovidgoyal.kitty", terminal, {m_kitty->pid()}};
    if (ownKitty)
        qputenv("KITTY_LISTEN_ON", m_kitty->listenOn().toUtf8());
    else
        qunsetenv("KITTY_LISTEN_ON");
    const int kittyWindows = m_kitty->windows().size();

    const auto watch = std::make_shared<AgentLaunchWatch>();
    m_bridge->launchClaude(m_folder, TerminalBridge::LaunchMode::fresh(), AgentLaunchFlags{mode}, std::nullopt, watch);
    const std::optional<Start> start = nextStart(*watch);
    QVERIFY(start);
    auto stop = qScopeGuard([&] { stopLaunch(*start, ownKitty); });
    QCOMPARE(start->arguments, flags);
    QCOMPARE(start->folder, m_folder);
    if (ownKitty)
        QCOMPARE(m_kitty->windows().size(), kittyWindows + 1);

    // Once claude has ended, the user's shell stays in the window, and the watch knows how it ended.
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(QStringLiteral("/proc/%1/cmdline").arg(start->window)),
                              QByteArray("/bin/bash\0-l\0", 13), 30000);
    QCOMPARE(watch->state().stage, AgentLaunchWatch::Stage::ended);
    QCOMPARE(watch->state().exitStatus, std::optional(0));

    // The launched agent reported itself, in its folder and its terminal.
    const QString id = launchedSessionID(start->pid);
    QTRY_VERIFY_WITH_TIMEOUT(m_hooked->sessions().findSession(id), 30000);
    const TovSession* session = m_hooked->sessions().findSession(id);
    QCOMPARE(session->cwd(), std::optional<QString>(m_folder));
    QCOMPARE(session->pid(), std::optional<qint64>(start->pid));
    QCOMPARE(session->terminalType(), terminal.isEmpty() ? std::nullopt : std::optional<QString>("kitty"));
}

void TestLaunchReal::keepAgentsRunning()
{
    QFile stay(m_home.filePath("stay"));
    QVERIFY(stay.open(QIODevice::WriteOnly) && stay.write("600") == 3);
    stay.close();
    qunsetenv("KITTY_LISTEN_ON");
}

void TestLaunchReal::launchedSessionArrivesAndComesForward()
{
    keepAgentsRunning();

    const auto watch = std::make_shared<AgentLaunchWatch>();
    m_bridge->launchClaude(m_folder, TerminalBridge::LaunchMode::resume("166d4894-8efd-4d75-af27-e8085d30f12e"),
                           AgentLaunchFlags{AgentPermissionMode::planMode}, std::nullopt, watch);
    const std::optional<Start> start = nextStart(*watch);
    QVERIFY(start);
    auto stop = qScopeGuard([&] {
        ::kill(pid_t(start->pid), SIGTERM);
        stopLaunch(*start, false);
    });
    QCOMPARE(start->arguments,
             (QStringList{"--resume", "166d4894-8efd-4d75-af27-e8085d30f12e", "--permission-mode", "plan"}));

    // What a view waiting for a launch in this folder finds: the session that the launch started.
    const QString id = launchedSessionID(start->pid);
    QTRY_VERIFY_WITH_TIMEOUT(m_hooked->sessions().findSession(id), 30000);
    TovSession* session = m_hooked->sessions().latestSession(m_folder);
    QVERIFY(session);
    QCOMPARE(session->id(), id);
    QVERIFY(session->isAlive());

    // Focusing it brings forward the xterm it was launched in.
    XDisplay x(m_display);
    const std::optional<qint64> xterm = ProcessInfo::parentID(start->window);
    QVERIFY(xterm);
    QTRY_VERIFY(x.windowOf(*xterm) != XCB_WINDOW_NONE);
    x.clearInputFocus();
    LinuxRunningApplications applications(m_display);
    ChildProcessRunner runner(m_home.filePath("no/osascript"));
    TerminalBridge bridge("/usr/bin/python3", runner, applications);
    bridge.focus(*session);
    QTRY_COMPARE(x.inputFocus(), x.windowOf(*xterm));
}

// The whole road of "New Session" on a project page: the popover's chat shows a placeholder at once, the
// launch opens a terminal running the agent with the chosen mode, and when the agent's first hook event
// arrives through the hook script the chat goes on with that session.
void TestLaunchReal::projectPageLaunchHandsTheChatOver()
{
    keepAgentsRunning();
    MenuBarView popover(m_hooked->sessions(), nullptr);
    std::shared_ptr<AgentLaunchWatch> watch;
    popover.onLaunchClaude = [this, &watch](const QString& folder, const TerminalBridge::LaunchMode& mode,
                                            const AgentLaunchFlags& flags, std::shared_ptr<AgentLaunchWatch> given) {
        watch = given;
        m_bridge->launchClaude(folder, mode, flags, std::nullopt, std::move(given));
    };
    popover.selectProject(RecentProject{QString(m_folder).replace('/', '-'), m_folder, QFileInfo(m_folder).fileName(), {}, {}});
    popover.projectPage()->pickMode(QStringLiteral("autoAcceptEdits"));
    popover.projectPage()->newSession();
    QCOMPARE(popover.screen(), QStringLiteral("chat"));
    QVERIFY(popover.chatSession()->id().startsWith(QStringLiteral("pending-")));
    QCOMPARE(popover.chatSession()->cwd(), std::optional<QString>(m_folder));

    const std::optional<Start> start = nextStart(*watch);
    QVERIFY(start);
    auto stop = qScopeGuard([&] {
        ::kill(pid_t(start->pid), SIGTERM);
        stopLaunch(*start, false);
    });
    QCOMPARE(start->arguments, (QStringList{"--permission-mode", "acceptEdits"}));
    QCOMPARE(start->folder, m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(popover.chatSession()
                                 && popover.chatSession()->id() == launchedSessionID(start->pid),
                             30000);
    QCOMPARE(popover.screen(), QStringLiteral("chat"));
    QCOMPARE(popover.chatSession()->pid(), std::optional<qint64>(start->pid));
}

QTEST_GUILESS_MAIN(TestLaunchReal)
#include "tst_launch_real.moc"
