#include "platform/childprocessrunner.h"
#include "control/terminalbridge.h"
#include "platform/runningapplications_linux.h"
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

private:
    QTemporaryDir m_home;
    QString m_kittyPath;
    std::unique_ptr<KittyUnderTest> m_kitty;
};

void TestKittyReal::initTestCase()
{
    const QByteArray display = qgetenv("TOV_TEST_DISPLAY");
    if (display.isEmpty())
        QSKIP("needs an X display: scripts/test starts Xvfb and exports TOV_TEST_DISPLAY");
    m_kittyPath = TerminalBridge::defaultKittyPath();
    if (!QFileInfo(m_kittyPath).isExecutable())
        QSKIP("kitty is not installed (Debian package kitty)");

    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_kitty = std::make_unique<KittyUnderTest>(m_kittyPath, display, m_home.path());
    qputenv("KITTY_LISTEN_ON", m_kitty->listenOn().toUtf8());
    QVERIFY(m_kitty->waitUntilReady());
}

void TestKittyReal::cleanupTestCase()
{
    m_kitty.reset();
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
    QSignalSpy finished(&runner, &ChildProcessRunner::allFinished);

    bridge.focus(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(first)});
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(m_kitty->windows(), (QMap<int, bool>{{first, true}, {second, false}}));

    // A forged id naming several windows reaches nothing.
    bridge.closeTab(
        TerminalBridge::Terminal{QStringLiteral("kitty"), QStringLiteral("%1 or id:%2").arg(first).arg(second)});
    QCOMPARE(runner.runningCount(), 0);
    QCOMPARE(m_kitty->windows().size(), 2);

    finished.clear();
    bridge.closeTab(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(second)});
    QVERIFY(finished.wait(60000));
    QTRY_COMPARE(m_kitty->windows().keys(), QList<int>{first});

    // kitty's own focus is done; bringing kitty forward as an application goes through osascript, which
    // this platform lacks: that failure is logged.
    if (!QFileInfo(ChildProcessRunner::defaultOsascriptPath()).exists()) {
        const QStringList lines = debugLogLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("TerminalBridge: failed to run AppleScript: "));
        }));
    }
}

QTEST_GUILESS_MAIN(TestKittyReal)
#include "tst_kitty_real.moc"
