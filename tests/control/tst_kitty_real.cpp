#include "control/applescriptrunner.h"
#include "control/terminalbridge.h"
#include "platform/runningapplications_linux.h"
#include "tst_terminalbridge_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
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
    // kitty's own view of its windows: window id -> focused.
    QMap<int, bool> kittyWindows();
    int launchWindow();
    QByteArray kittyCommand(const QStringList& arguments);

    QTemporaryDir m_home;
    QString m_kittyPath;
    QProcess m_kitty;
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
    const QString socket = QStringLiteral("unix:") + m_home.path() + QStringLiteral("/kitty.sock");
    qputenv("KITTY_LISTEN_ON", socket.toUtf8());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.remove(QStringLiteral("KITTY_LISTEN_ON"));
    m_kitty.setProcessEnvironment(environment);
    m_kitty.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_kitty.setStandardOutputFile(QProcess::nullDevice());
    m_kitty.start(m_kittyPath, {QStringLiteral("--config"), QStringLiteral("NONE"), QStringLiteral("--listen-on"),
                                socket, QStringLiteral("-o"), QStringLiteral("allow_remote_control=yes"),
                                QStringLiteral("-o"), QStringLiteral("shell=/bin/sh")});
    QVERIFY2(m_kitty.waitForStarted(), qPrintable(m_kitty.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!kittyWindows().isEmpty(), 20000);
}

void TestKittyReal::cleanupTestCase()
{
    if (m_kitty.state() == QProcess::NotRunning)
        return;
    m_kitty.terminate();
    if (!m_kitty.waitForFinished(5000)) {
        m_kitty.kill();
        m_kitty.waitForFinished(5000);
    }
}

QByteArray TestKittyReal::kittyCommand(const QStringList& arguments)
{
    QProcess kitty;
    kitty.start(m_kittyPath, QStringList{QStringLiteral("@")} + arguments);
    if (!kitty.waitForFinished(10000) || kitty.exitStatus() != QProcess::NormalExit || kitty.exitCode() != 0)
        return {};
    return kitty.readAllStandardOutput();
}

QMap<int, bool> TestKittyReal::kittyWindows()
{
    QMap<int, bool> windows;
    const QJsonArray osWindows = QJsonDocument::fromJson(kittyCommand({QStringLiteral("ls")})).array();
    for (const QJsonValue& osWindow : osWindows) {
        for (const QJsonValue& tab : osWindow[QStringLiteral("tabs")].toArray()) {
            for (const QJsonValue& window : tab[QStringLiteral("windows")].toArray())
                windows.insert(window[QStringLiteral("id")].toInt(), window[QStringLiteral("is_focused")].toBool());
        }
    }
    return windows;
}

int TestKittyReal::launchWindow()
{
    return kittyCommand({QStringLiteral("launch"), QStringLiteral("--type=window")}).trimmed().toInt();
}

void TestKittyReal::focusesAndClosesWindowsByID()
{
    const int first = kittyWindows().firstKey();
    const int second = launchWindow();
    QVERIFY(second > 0);
    QTRY_VERIFY(kittyWindows().value(second));

    AppleScriptRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge(QStringLiteral("/usr/bin/python3"), runner, applications, m_kittyPath);
    QSignalSpy finished(&runner, &AppleScriptRunner::allFinished);

    bridge.focus(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(first)});
    QVERIFY(finished.wait(15000));
    QCOMPARE(kittyWindows(), (QMap<int, bool>{{first, true}, {second, false}}));

    // A forged id naming several windows reaches nothing.
    bridge.closeTab(TerminalBridge::Terminal{QStringLiteral("kitty"), QStringLiteral("%1 or id:%2").arg(first).arg(second)});
    QCOMPARE(runner.runningCount(), 0);
    QCOMPARE(kittyWindows().size(), 2);

    finished.clear();
    bridge.closeTab(TerminalBridge::Terminal{QStringLiteral("kitty"), QString::number(second)});
    QVERIFY(finished.wait(15000));
    QTRY_COMPARE(kittyWindows().keys(), QList<int>{first});

    // kitty's own focus is done; bringing kitty forward as an application goes through osascript, which
    // this platform lacks: that failure is logged.
    if (!QFileInfo(AppleScriptRunner::defaultOsascriptPath()).exists()) {
        const QStringList lines = debugLogLines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.startsWith(QStringLiteral("TerminalBridge: failed to run AppleScript: "));
        }));
    }
}

QTEST_GUILESS_MAIN(TestKittyReal)
#include "tst_kitty_real.moc"
