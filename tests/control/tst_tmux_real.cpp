// A real tmux server shown in a real kitty on the test display, with sessions that report themselves
// through the real hook script to a real hook server and session registry, and a terminal bridge that
// types into their panes, brings them forward and closes them.
#include "control/hookedsessions.h"
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"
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

private:
    // Runs tmux on the test's server; its output, trimmed.
    QString tmux(const QStringList& arguments);

    QByteArray m_display;
    QString m_tmuxPath;
    QTemporaryDir m_home;
    std::unique_ptr<KittyUnderTest> m_kitty;
    std::unique_ptr<HookedSessions> m_hooked;
    qint64 m_tmuxServer = 0;
};

void TestTmuxReal::initTestCase()
{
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

    m_kitty = std::make_unique<KittyUnderTest>(TerminalBridge::defaultKittyPath(), m_display, m_home.path());
    QVERIFY(m_kitty->waitUntilReady());
}

void TestTmuxReal::cleanupTestCase()
{
    if (m_tmuxServer > 0)
        ::kill(pid_t(m_tmuxServer), SIGTERM);
    m_kitty.reset();
    m_hooked.reset();
}

QString TestTmuxReal::tmux(const QStringList& arguments)
{
    QProcess process;
    process.start(m_tmuxPath, QStringList{"-S", m_home.filePath("tmux.sock")} + arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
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
    m_tmuxServer = tmux({"display-message", "-p", "#{pid}"}).toLongLong();
    QVERIFY(m_tmuxServer > 0);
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
    QTRY_COMPARE_WITH_TIMEOUT(tmux({"display-message", "-p", "-t", "t", "#{window_index} #{pane_id}"}),
                              "0 " + *firstSession->terminalSessionID(), 30000);
    const auto kittyX11Window = xcb_window_t(m_kitty->ls().first()["platform_window_id"].toInteger());
    QTRY_COMPARE_WITH_TIMEOUT(x.inputFocus(), kittyX11Window, 30000);

    // Closing kills that pane only.
    bridge.closeTab(*secondSession);
    waitUntilIdle(runner);
    QCOMPARE(tmux({"list-panes", "-t", "t:0", "-F", "#{pane_id}"}), *firstSession->terminalSessionID());
    QCOMPARE(tmux({"list-windows", "-t", "t", "-F", "#{window_index}"}), "0\n1");
}

QTEST_GUILESS_MAIN(TestTmuxReal)
#include "tst_tmux_real.moc"
