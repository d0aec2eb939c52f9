// Bringing a session's terminal forward where osascript is missing: real xterms under a real window
// manager on a display of the test's own, each running a process that stands for an agent.
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"
#include "tst_terminalbridge_support.h"

#include <QStandardPaths>
#include <QTest>
#include <memory>

class TestTerminalFocusReal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void bringsTheAgentsTerminalForward();

private:
    // An xterm whose shell runs a long sleep in its place, the agent; the agent's terminal identity.
    TerminalBridge::Terminal startXterm(QProcess& xterm, const QString& name);

    QTemporaryDir m_home;
    DisplayWithWindowManager m_display;
};

void TestTerminalFocusReal::initTestCase()
{
    if (qgetenv("TOV_TEST_DISPLAY").isEmpty())
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    for (const char* program : {"openbox", "xterm"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (Debian package %1)").arg(QLatin1String(program))));
    }
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    QVERIFY(m_display.start(m_home.path()));
}

TerminalBridge::Terminal TestTerminalFocusReal::startXterm(QProcess& xterm, const QString& name)
{
    const QString pidFile = m_home.filePath(name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromLatin1(m_display.display()));
    xterm.setProcessEnvironment(environment);
    xterm.start("xterm", {"-T", name, "-e", "sh", "-c", "echo $$ > \"$0\" && exec sleep 600", pidFile});
    if (!QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0 && XDisplay(m_display.display()).windowOf(xterm.processId()); },
                         30000))
        return {};
    QFile file(pidFile);
    file.open(QIODevice::ReadOnly);
    const qint64 agent = file.readAll().trimmed().toLongLong();
    // An xterm tells nothing of itself to the hook: the session has no terminal type.
    return TerminalBridge::Terminal{std::nullopt, std::nullopt, agent,
                                    LiveProcessChecker::shared()->processStartTime(agent)};
}

void TestTerminalFocusReal::bringsTheAgentsTerminalForward()
{
    QProcess first, second, windowless;
    auto stop = qScopeGuard([&] {
        for (QProcess* process : {&first, &second, &windowless})
            stopByPid(*process);
    });
    const TerminalBridge::Terminal firstAgent = startXterm(first, "first");
    const TerminalBridge::Terminal secondAgent = startXterm(second, "second");
    QVERIFY(firstAgent.pid && secondAgent.pid);

    XDisplay x(m_display.display());
    const xcb_window_t firstWindow = x.windowOf(first.processId());
    const xcb_window_t secondWindow = x.windowOf(second.processId());
    QVERIFY(firstWindow != XCB_WINDOW_NONE && secondWindow != XCB_WINDOW_NONE);

    ChildProcessRunner runner(m_home.filePath("no/osascript"));
    LinuxRunningApplications applications(m_display.display());
    TerminalBridge bridge("/usr/bin/python3", runner, applications);

    bridge.focus(firstAgent);
    QTRY_COMPARE(x.activeWindow(), firstWindow);
    bridge.focus(secondAgent);
    QTRY_COMPARE(x.activeWindow(), secondWindow);
    // A terminal Tov knows by name goes the same way: the window above the agent.
    bridge.focus(TerminalBridge::Terminal{"alacritty", "1", firstAgent.pid, firstAgent.pidStartTime});
    QTRY_COMPARE(x.activeWindow(), firstWindow);
    QCOMPARE(debugLogLines(), QStringList{});

    // An agent with no window anywhere above it: the line says so and nothing moves.
    windowless.start("sleep", {"600"});
    QVERIFY(windowless.waitForStarted());
    const qint64 pid = windowless.processId();
    bridge.focus(TerminalBridge::Terminal{std::nullopt, std::nullopt, pid,
                                          LiveProcessChecker::shared()->processStartTime(pid)});
    QCOMPARE(x.activeWindow(), firstWindow);
    QCOMPARE(debugLogLines(), QStringList{"TerminalBridge: unknown terminal type 'unknown', cannot focus"});
    QCOMPARE(runner.runningCount(), 0);
}

QTEST_GUILESS_MAIN(TestTerminalFocusReal)
#include "tst_terminalfocus_real.moc"
