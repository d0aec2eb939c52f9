#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/runningapplications_linux.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

// Drives a real kitty on the test display through its remote control, the way a user's kitty is driven:
// kitty started with --listen-on and allow_remote_control, and the program in a window standing for the
// agent, whose environment (KITTY_LISTEN_ON, KITTY_WINDOW_ID) names its kitty and window.
class TestKittyReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void focusesAndClosesWindowsByID();
    void typesIntoTheWindowByteForByte();
    void reachesKittyThroughTheAgentsSocket();
    void reachesOnlyTheAgentsKitty();
    void answersAPromptScrolledOutOfView();

private:
    // A window of the kitty whose program writes every byte it reads from the terminal, untouched by the
    // line discipline, to the file; its id once it reads.
    static int startRawReader(KittyUnderTest& kitty, const QString& file);
    // The session of the window's program, as its events name it.
    static TerminalBridge::Terminal sessionIn(KittyUnderTest& kitty, int window);

    DescriptorBaseline m_descriptors;
    QTemporaryDir m_home;
    QString m_kittyPath;
    std::unique_ptr<KittyUnderTest> m_kitty;
};

void TestKittyReal::initTestCase()
{
    m_descriptors.take();
    if (const QString missing = missingForKittyTests(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QByteArray display = qgetenv("TOV_TEST_DISPLAY");
    m_kittyPath = TerminalBridge::defaultKittyPath();

    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    // Tov started outside kitty (autostart) knows no kitty of its own.
    qunsetenv("KITTY_LISTEN_ON");
    qunsetenv("KITTY_WINDOW_ID");
    m_kitty = std::make_unique<KittyUnderTest>(m_kittyPath, display, m_home.path());
    QVERIFY(m_kitty->waitUntilReady());
}

void TestKittyReal::cleanupTestCase()
{
    m_kitty.reset();
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

int TestKittyReal::startRawReader(KittyUnderTest& kitty, const QString& file)
{
    const int window = kitty.launchWindow({"sh", "-c", "stty raw -echo && exec cat > \"$0\"", file});
    const bool reading = window > 0 && QTest::qWaitFor([&file] { return QFileInfo::exists(file); }, 30000);
    return reading ? window : 0;
}

TerminalBridge::Terminal TestKittyReal::sessionIn(KittyUnderTest& kitty, int window)
{
    const qint64 agent = kitty.windowPid(window);
    return TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(window), agent,
                                    LiveProcessChecker::shared()->processStartTime(agent).value_or(0)};
}

void TestKittyReal::focusesAndClosesWindowsByID()
{
    const int first = m_kitty->windows().firstKey();
    const int second = m_kitty->launchWindow();
    QVERIFY(second > 0);
    QTRY_VERIFY(m_kitty->windows().value(second));
    const TerminalBridge::Terminal firstSession = sessionIn(*m_kitty, first);
    const TerminalBridge::Terminal secondSession = sessionIn(*m_kitty, second);

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);

    bridge.focus(firstSession);
    waitUntilIdle(runner, bridge);
    QTRY_COMPARE(m_kitty->windows(), (QMap<int, bool>{{first, true}, {second, false}}));

    // A forged id naming several windows reaches nothing.
    TerminalBridge::Terminal forged = firstSession;
    forged.terminalSessionID = QStringLiteral("%1 or id:%2").arg(first).arg(second);
    bridge.closeTab(forged);
    QCOMPARE(runner.runningCount(), 0);
    QCOMPARE(bridge.kittyRemoteControl().runningCount(), 0);
    QCOMPARE(m_kitty->windows().size(), 2);

    bridge.closeTab(secondSession);
    waitUntilIdle(runner, bridge);
    QTRY_COMPARE(m_kitty->windows().keys(), QList<int>{first});

    // The window is gone, and its program with it: nothing names a window of that id any more.
    clearDebugLog();
    bridge.closeTab(secondSession);
    waitUntilIdle(runner, bridge);
    QCOMPARE(debugLogLines(),
             (QStringList{QStringLiteral("TerminalBridge: closeTab for kitty, sessionID=%1").arg(second),
                          "TerminalBridge: closeTab skipped — this session's Claude Code process is gone"}));

    // Without osascript kitty's window is brought forward by this platform's own means, and no failure of
    // osascript is logged.
    if (!runner.hasOsascript()) {
        const QStringList lines = debugLogLines();
        QVERIFY2(std::none_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("AppleScript"));
        }), qPrintable(lines.join('\n')));
    }
}

void TestKittyReal::typesIntoTheWindowByteForByte()
{
    const QString file = m_home.filePath("typed");
    const int window = startRawReader(*m_kitty, file);
    QVERIFY(window > 0);
    const TerminalBridge::Terminal terminal = sessionIn(*m_kitty, window);

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);

    // Quotes, backslashes, kitty's own escapes, an escape character and text beyond ASCII arrive as they
    // are; the line breaks are taken out, so the text is one line, and Return follows.
    const QString text = QString::fromUtf8("\"double\" 'single' \\ \\e \\x41 \\u21fa \x1b[1m é 😀\r\nsecond line");
    bridge.sendText(terminal, text);
    const QByteArray typed = QString(text).remove('\r').remove('\n').toUtf8() + '\r';
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), typed, 60000);

    // An answer: Down to the third option in one write, then Return.
    bridge.answerQuestion(terminal, 2);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), typed + "\x1b[B\x1b[B\r", 60000);

    // An id that is not only digits types nothing anywhere.
    waitUntilIdle(runner, bridge);
    TerminalBridge::Terminal forged = terminal;
    forged.terminalSessionID = QStringLiteral("%1 or id:1").arg(window);
    bridge.sendText(forged, "x");
    bridge.pressReturn(terminal);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), typed + "\x1b[B\x1b[B\r\r", 60000);
    waitUntilIdle(runner, bridge);
    QCOMPARE(fileContents(file), typed + "\x1b[B\x1b[B\r\r");
}

void TestKittyReal::reachesKittyThroughTheAgentsSocket()
{
    const QString file = m_home.filePath("agent");
    const int window = startRawReader(*m_kitty, file);
    QVERIFY(window > 0);
    const TerminalBridge::Terminal session = sessionIn(*m_kitty, window);
    const int other = m_kitty->launchWindow();
    QTRY_VERIFY(m_kitty->windows().value(other));

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);

    bridge.sendText(session, QStringLiteral("through the agent's socket"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), QByteArray("through the agent's socket\r"), 60000);
    bridge.focus(session);
    QTRY_VERIFY_WITH_TIMEOUT(m_kitty->windows().value(window), 60000);
    waitUntilIdle(runner, bridge);

    // Without the agent (its pid gone or reused) there is no socket to ask: nothing is typed, and the
    // terminal is brought forward instead.
    clearDebugLog();
    TerminalBridge::Terminal gone = session;
    gone.pidStartTime = *gone.pidStartTime + 5;
    std::optional<TerminalBridge::Delivery> delivered;
    bridge.pressReturn(gone, [&delivered](const TerminalBridge::Delivery& delivery) { delivered = delivery; });
    waitUntilIdle(runner, bridge);
    QVERIFY(delivered && !delivered->sent);
    const QStringList lines = debugLogLines();
    QCOMPARE(lines.mid(0, 2), (QStringList{"TerminalBridge: pressReturn for kitty",
                                           "TerminalBridge: pressReturn not sent — this session's Claude Code process "
                                           "is gone — focusing terminal instead"}));
    QCOMPARE(fileContents(file), QByteArray("through the agent's socket\r"));
}

// Tov started from a window of one kitty, its session in another: both number their windows from 1, so
// the session's window id names a window in each. Text, Return and closing reach only the agent's.
void TestKittyReal::reachesOnlyTheAgentsKitty()
{
    KittyUnderTest tovsOwn(m_kittyPath, qgetenv("TOV_TEST_DISPLAY"), m_home.path());
    QVERIFY(tovsOwn.waitUntilReady());
    KittyUnderTest agents(m_kittyPath, qgetenv("TOV_TEST_DISPLAY"), m_home.path());
    QVERIFY(agents.waitUntilReady());
    const QString agentsFile = m_home.filePath("in-the-agents-kitty");
    const QString ownFile = m_home.filePath("in-tovs-own-kitty");
    const int window = startRawReader(agents, agentsFile);
    QVERIFY(window > 0);
    QCOMPARE(startRawReader(tovsOwn, ownFile), window);

    qputenv("KITTY_LISTEN_ON", tovsOwn.listenOn().toUtf8());
    qputenv("KITTY_WINDOW_ID", QByteArray::number(tovsOwn.windows().firstKey()));
    const auto unset = qScopeGuard([] {
        qunsetenv("KITTY_LISTEN_ON");
        qunsetenv("KITTY_WINDOW_ID");
    });
    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);
    const TerminalBridge::Terminal session = sessionIn(agents, window);

    bridge.sendText(session, QStringLiteral("only here"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(agentsFile), QByteArray("only here\r"), 60000);
    bridge.pressReturn(session);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(agentsFile), QByteArray("only here\r\r"), 60000);
    bridge.closeTab(session);
    QTRY_VERIFY_WITH_TIMEOUT(!agents.windows().contains(window), 60000);
    waitUntilIdle(runner, bridge);
    QCOMPARE(fileContents(ownFile), QByteArray());
    QVERIFY(tovsOwn.windows().contains(window));
}

// kitty's scrollback is a view: what kitty types reaches the program however far the user scrolled the
// window back, and the view stays where the user left it. An answer is typed once the screen the program
// draws ends in its prompt, also while the window shows older lines.
void TestKittyReal::answersAPromptScrolledOutOfView()
{
    const QString file = m_home.filePath("answered");
    const int window = m_kitty->launchWindow(
        {"sh", "-c", "seq 1 300; cat \"$1\"; stty raw -echo && exec cat > \"$0\"", file,
         QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/question.txt")});
    QVERIFY(window > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_kitty->screenText(window).contains("enter to select"), 30000);
    m_kitty->scrollBack(window, 100);
    QVERIFY2(!m_kitty->screenText(window).contains("Which colour?"), qPrintable(m_kitty->screenText(window)));

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);
    std::optional<TerminalBridge::Delivery> delivered;
    bridge.answerShownQuestion(sessionIn(*m_kitty, window), {"Which colour?", {"Red", "Green", "Blue", "Type something else"}},
                               2, [&delivered](const TerminalBridge::Delivery& delivery) { delivered = delivery; });
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 30000);
    QVERIFY2(delivered->sent, qPrintable(delivered->notSentBecause));
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), QByteArray("\x1b[B\x1b[B\r"), 30000);
    QVERIFY(!m_kitty->screenText(window).contains("Which colour?"));
    waitUntilIdle(runner, bridge);
}

QTEST_GUILESS_MAIN(TestKittyReal)
#include "tst_kitty_real.moc"
