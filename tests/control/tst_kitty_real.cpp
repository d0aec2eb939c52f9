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
// kitty started with --listen-on and allow_remote_control, and KITTY_LISTEN_ON in Tov's environment.
class TestKittyReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void focusesAndClosesWindowsByID();
    void typesIntoTheWindowByteForByte();
    void reachesKittyThroughTheAgentsSocket();

private:
    // A window whose program writes every byte it reads from the terminal, untouched by the line
    // discipline, to the file; its id once it reads.
    int startRawReader(const QString& file);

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
    m_kitty = std::make_unique<KittyUnderTest>(m_kittyPath, display, m_home.path());
    qputenv("KITTY_LISTEN_ON", m_kitty->listenOn().toUtf8());
    QVERIFY(m_kitty->waitUntilReady());
}

void TestKittyReal::cleanupTestCase()
{
    m_kitty.reset();
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

void TestKittyReal::focusesAndClosesWindowsByID()
{
    const int first = m_kitty->windows().firstKey();
    const int second = m_kitty->launchWindow();
    QVERIFY(second > 0);
    QTRY_VERIFY(m_kitty->windows().value(second));

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);

    bridge.focus(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(first)});
    waitUntilIdle(runner, bridge);
    QTRY_COMPARE(m_kitty->windows(), (QMap<int, bool>{{first, true}, {second, false}}));

    // A forged id naming several windows reaches nothing.
    bridge.closeTab(
        TerminalBridge::Terminal{QStringLiteral("kitty"), QStringLiteral("%1 or id:%2").arg(first).arg(second)});
    QCOMPARE(runner.runningCount(), 0);
    QCOMPARE(bridge.kittyRemoteControl().runningCount(), 0);
    QCOMPARE(m_kitty->windows().size(), 2);

    bridge.closeTab(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(second)});
    waitUntilIdle(runner, bridge);
    QTRY_COMPARE(m_kitty->windows().keys(), QList<int>{first});

    // A window that is gone: kitty's refusal is logged with its reason.
    clearDebugLog();
    bridge.closeTab(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(second)});
    waitUntilIdle(runner, bridge);
    const QStringList refused = debugLogLines();
    QCOMPARE(refused.size(), 2);
    QVERIFY2(refused.last().startsWith(QStringLiteral("TerminalBridge: kitty refused close-window: ")), qPrintable(refused.last()));

    // Without osascript kitty's window is brought forward by this platform's own means, and no failure of
    // osascript is logged.
    if (!runner.hasOsascript()) {
        const QStringList lines = debugLogLines();
        QVERIFY2(std::none_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("AppleScript"));
        }), qPrintable(lines.join('\n')));
    }
}

int TestKittyReal::startRawReader(const QString& file)
{
    const int window = m_kitty->launchWindow({"sh", "-c", "stty raw -echo && exec cat > \"$0\"", file});
    const bool reading = window > 0 && QTest::qWaitFor([&file] { return QFileInfo::exists(file); }, 30000);
    return reading ? window : 0;
}

void TestKittyReal::typesIntoTheWindowByteForByte()
{
    const QString file = m_home.filePath("typed");
    const int window = startRawReader(file);
    QVERIFY(window > 0);
    const TerminalBridge::Terminal terminal{QStringLiteral("kitty"), QString::number(window)};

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
    bridge.sendText(TerminalBridge::Terminal{QStringLiteral("kitty"), QStringLiteral("%1 or id:1").arg(window)}, "x");
    bridge.pressReturn(terminal);
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), typed + "\x1b[B\x1b[B\r\r", 60000);
    waitUntilIdle(runner, bridge);
    QCOMPARE(fileContents(file), typed + "\x1b[B\x1b[B\r\r");
}

void TestKittyReal::reachesKittyThroughTheAgentsSocket()
{
    // Tov started outside kitty (autostart) knows no socket of its own.
    const QByteArray ownListenOn = qgetenv("KITTY_LISTEN_ON");
    qunsetenv("KITTY_LISTEN_ON");
    auto restore = qScopeGuard([ownListenOn] { qputenv("KITTY_LISTEN_ON", ownListenOn); });

    const QString file = m_home.filePath("agent");
    const int window = startRawReader(file);
    QVERIFY(window > 0);
    // The program in the window stands for the agent: kitty's environment is in its own.
    const qint64 agent = m_kitty->windowPid(window);
    const std::optional<double> started = LiveProcessChecker::shared()->processStartTime(agent);
    QVERIFY(started);
    const int other = m_kitty->launchWindow();
    QTRY_VERIFY(m_kitty->windows().value(other));

    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);
    const TerminalBridge::Terminal session{QStringLiteral("kitty"), QString::number(window), agent, *started};

    bridge.sendText(session, QStringLiteral("through the agent's socket"));
    QTRY_COMPARE_WITH_TIMEOUT(fileContents(file), QByteArray("through the agent's socket\r"), 60000);
    bridge.focus(session);
    QTRY_VERIFY_WITH_TIMEOUT(m_kitty->windows().value(window), 60000);
    waitUntilIdle(runner, bridge);

    // Without the agent (its pid gone or reused) there is no socket to ask: kitty's refusal is logged
    // with its reason.
    clearDebugLog();
    bridge.pressReturn(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(window), agent, *started + 5});
    waitUntilIdle(runner, bridge);
    const QStringList lines = debugLogLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QStringLiteral("TerminalBridge: pressReturn for kitty"));
    QVERIFY2(lines.last().startsWith("TerminalBridge: " + m_kittyPath + " exited with status 1: ") && lines.last().size() > 60,
             qPrintable(lines.last()));
    QCOMPARE(fileContents(file), QByteArray("through the agent's socket\r"));
}

QTEST_GUILESS_MAIN(TestKittyReal)
#include "tst_kitty_real.moc"
