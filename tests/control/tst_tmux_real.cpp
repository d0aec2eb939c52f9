// A real tmux server shown in a real kitty on the test display, with sessions that report themselves
// through the real hook script to a real hook server and session registry, and a terminal bridge that
// types into their panes, brings them forward and closes them.
#include "control/hookedsessions.h"
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"

#include <QTest>
#include <memory>

class TestTmuxReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reportsPanesAndActsOnThem();
    void neverTypesIntoAnotherServer();

private:
    // Runs tmux on the test's server; its output, trimmed.
    QString tmux(const QStringList& arguments) { return m_server->run(arguments); }

    DescriptorBaseline m_descriptors;
    QByteArray m_display;
    QString m_tmuxPath;
    QTemporaryDir m_home;
    std::unique_ptr<KittyUnderTest> m_kitty;
    std::unique_ptr<HookedSessions> m_hooked;
    std::unique_ptr<TmuxServerUnderTest> m_server;
};

void TestTmuxReal::initTestCase()
{
    m_descriptors.take();
    if (const QString missing = missingForKittyTests(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_display = qgetenv("TOV_TEST_DISPLAY");
    m_tmuxPath = TerminalBridge::defaultTmuxPath();
    if (!QFileInfo(m_tmuxPath).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");

    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_hooked = std::make_unique<HookedSessions>(m_home.path());
    QVERIFY(m_hooked->waitUntilListening());

    m_server = std::make_unique<TmuxServerUnderTest>(m_home.filePath("tmux.sock"), m_tmuxPath);
    m_kitty = std::make_unique<KittyUnderTest>(TerminalBridge::defaultKittyPath(), m_display, m_home.path());
    QVERIFY(m_kitty->waitUntilReady());
}

void TestTmuxReal::cleanupTestCase()
{
    m_server.reset();
    m_kitty.reset();
    m_hooked.reset();
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

void TestTmuxReal::reportsPanesAndActsOnThem()
{
    // Each pane is an agent: it reports itself through the hook script as Claude Code would run it, then
    // writes every byte typed into the pane to its file, untouched by the line discipline.
    const QString pane = m_home.filePath("pane.sh");
    QFile script(pane);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("printf '{\"session_id\":\"%s\",\"hook_event_name\":\"SessionStart\",\"cwd\":\"/tmp\"}' \"$1\" "
                                "| CLAUDE_PID=$$ /usr/bin/python3 '%1' --port %2\n"
                                "stty raw -echo && exec cat > \"$2\"\n")
                     .arg(HookedSessions::hookScript())
                     .arg(m_hooked->port())
                     .toUtf8());
    script.close();
    const QString first = m_home.filePath("first");
    const QString second = m_home.filePath("second");
    const QString firstID = QStringLiteral("f1257000-0000-4000-8000-000000000001");
    const QString secondID = QStringLiteral("5ec07d00-0000-4000-8000-000000000002");

    // The server starts from a kitty window, with a kitty window id in its environment that is not that
    // window's: every pane inherits it, as panes inherit whatever the server was started with.
    const int kittyWindow = m_kitty->windows().firstKey();
    QVERIFY(m_kitty->launchWindow({"env", "KITTY_WINDOW_ID=" + QString::number(kittyWindow), m_tmuxPath, "-S",
                                   m_home.filePath("tmux.sock"), "-f", "/dev/null", "new-session", "-s", "t",
                                   "sh '" + pane + "' " + firstID + " '" + first + "'"})
            > 0);
    TovSession* firstSession = m_hooked->waitForSession(firstID);
    QVERIFY(firstSession);
    QVERIFY(m_server->adopt());
    tmux({"split-window", "-t", "t", "sh '" + pane + "' " + secondID + " '" + second + "'"});
    TovSession* secondSession = m_hooked->waitForSession(secondID);
    QVERIFY(secondSession);
    QTRY_VERIFY(QFileInfo::exists(first) && QFileInfo::exists(second));

    // Each session is its own pane, whatever kitty window the environment names.
    const QStringList panes = tmux({"list-panes", "-t", "t", "-F", "#{pane_id} #{pane_pid}"}).split('\n');
    QCOMPARE(panes.size(), 2);
    for (const auto& [session, line] : {std::pair{firstSession, panes[0]}, std::pair{secondSession, panes[1]}}) {
        QCOMPARE(session->terminalType(), std::optional<QString>("tmux"));
        QCOMPARE(session->terminalSessionID(), std::optional<QString>(line.section(' ', 0, 0)));
        QCOMPARE(session->pid(), std::optional<qint64>(line.section(' ', 1, 1).toLongLong()));
    }

    ChildProcessRunner runner;
    LinuxRunningApplications applications(m_display);
    TerminalBridge bridge("/usr/bin/python3", runner, applications, TerminalBridge::defaultKittyPath(), m_tmuxPath);

    // Text, Return and an answer reach the session's pane byte for byte, and no other.
    const QString text = QString::fromUtf8("-l \"double\" 'single' \\ \\e ; kill-server \x1b[1m é 😀\nnext");
    bridge.sendText(*firstSession, text);
    const QByteArray typed = QString(text).remove('\n').toUtf8() + '\r';
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(first), typed, 30000);
    bridge.answerQuestion(*firstSession, 2);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(first), typed + "\x1b[B\x1b[B\r", 30000);
    bridge.pressReturn(*secondSession);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(second), QByteArray("\r"), 30000);
    waitUntilIdle(runner);
    QCOMPARE(fileContents(first), typed + "\x1b[B\x1b[B\r");

    // Focusing selects the pane and its window in tmux, then brings forward the kitty window that shows
    // the tmux client.
    tmux({"new-window", "-t", "t", "sleep 600"});
    QCOMPARE(tmux({"display-message", "-p", "-t", "t", "#{window_index}"}), "1");
    XDisplay x(m_display);
    x.clearInputFocus();
    bridge.focus(*firstSession);
    waitUntilIdle(runner);
    const QString selected = "0 " + *firstSession->terminalSessionID();
    const auto current = [this] { return tmux({"display-message", "-p", "-t", "t", "#{window_index} #{pane_id}"}); };
    // What Tov did, and what tmux says, should the pane not be the one shown.
    QVERIFY2(QTest::qWaitFor([&] { return current() == selected; }, 30000),
             qPrintable(current() + "\n" + tmux({"list-clients", "-F", "#{client_pid} #{client_session}"}) + "\n"
                        + debugLogLines().join('\n')));
    const auto kittyX11Window = xcb_window_t(m_kitty->ls().first()["platform_window_id"].toInteger());
    QTRY_COMPARE_WITH_TIMEOUT(x.inputFocus(), kittyX11Window, 30000);

    // Closing kills that pane only.
    bridge.closeTab(*secondSession);
    waitUntilIdle(runner);
    QCOMPARE(tmux({"list-panes", "-t", "t:0", "-F", "#{pane_id}"}), *firstSession->terminalSessionID());
    QCOMPARE(tmux({"list-windows", "-t", "t", "-F", "#{window_index}"}), "0\n1");
}

// Tov runs inside tmux, in a server of its own whose pane %0 runs a shell; a session's agent runs in pane
// %0 of another server, or outside tmux while its events still name pane %0. Text and keys reach only the
// agent's own pane: never Tov's server (which a tmux client without -S would pick from Tov's TMUX), and
// nothing at all for the agent outside tmux.
void TestTmuxReal::neverTypesIntoAnotherServer()
{
    const QString reader = QStringLiteral("stty raw -echo && exec cat > '%1'");
    const QString tovsFile = m_home.filePath("in-tovs-own-pane");
    const QString agentsFile = m_home.filePath("in-the-agents-pane");
    TmuxServerUnderTest tovsOwn(m_home.filePath("tovs-own.sock"), m_tmuxPath);
    QVERIFY(tovsOwn.start(reader.arg(tovsFile)));
    TmuxServerUnderTest agents(m_home.filePath("agents.sock"), m_tmuxPath);
    QVERIFY(agents.start(reader.arg(agentsFile)));
    QTRY_VERIFY(QFileInfo::exists(tovsFile) && QFileInfo::exists(agentsFile));
    const QString pane = agents.run({"display-message", "-p", "-t", "t", "#{pane_id}"});
    QCOMPARE(tovsOwn.run({"display-message", "-p", "-t", "t", "#{pane_id}"}), pane);

    qputenv("TMUX", (tovsOwn.socket() + "," + tovsOwn.run({"display-message", "-p", "#{pid}"}) + ",0").toUtf8());
    qputenv("TMUX_PANE", pane.toUtf8());
    const auto unset = qScopeGuard([] {
        qunsetenv("TMUX");
        qunsetenv("TMUX_PANE");
    });
    ChildProcessRunner runner;
    LinuxRunningApplications applications(m_display);
    TerminalBridge bridge("/usr/bin/python3", runner, applications, TerminalBridge::defaultKittyPath(), m_tmuxPath);
    const auto agentOf = [](qint64 pid) {
        return TerminalBridge::Terminal{QStringLiteral("tmux"), QString(), pid,
                                        LiveProcessChecker::shared()->processStartTime(pid).value_or(0)};
    };

    TerminalBridge::Terminal inTmux = agentOf(agents.run({"display-message", "-p", "-t", "t", "#{pane_pid}"}).toLongLong());
    inTmux.terminalSessionID = pane;
    bridge.sendText(inTmux, QStringLiteral("to the agent"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(agentsFile), QByteArray("to the agent\r"), 30000);

    const AgentStandIn outside;
    TerminalBridge::Terminal resumedOutside = agentOf(outside.pid());
    resumedOutside.terminalSessionID = pane;
    std::optional<TerminalBridge::Delivery> delivered;
    bridge.sendText(resumedOutside, QStringLiteral("to nobody"),
                    [&delivered](const TerminalBridge::Delivery& delivery) { delivered = delivery; });
    bridge.pressReturn(resumedOutside);
    bridge.closeTab(resumedOutside);
    waitUntilIdle(runner);
    QVERIFY(delivered && !delivered->sent);
    QCOMPARE(delivered->notSentBecause, QStringLiteral("Tov cannot find this session's tmux server"));
    QCOMPARE(fileContents(tovsFile), QByteArray());
    QCOMPARE(fileContents(agentsFile), QByteArray("to the agent\r"));
    QCOMPARE(tovsOwn.run({"list-panes", "-t", "t", "-F", "#{pane_id}"}), pane);
}

QTEST_GUILESS_MAIN(TestTmuxReal)
#include "tst_tmux_real.moc"
