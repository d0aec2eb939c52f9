#include "control/terminalbridge.h"
#include "platform/runningapplications_linux.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

using Application = RunningApplications::Application;

std::optional<Application> findByPid(const QList<Application>& applications, qint64 pid)
{
    for (const Application& application : applications) {
        if (application.pids.contains(pid))
            return application;
    }
    return std::nullopt;
}

// The window holding the X input focus on the display.
xcb_window_t inputFocus(xcb_connection_t* connection)
{
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return focus;
}

} // namespace

class TestRunningApplications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recognisesApplicationsByExecutable_data();
    void recognisesApplicationsByExecutable();
    void activatesTheApplicationsWindow();

private:
    // Starts a copy of sleep under the executable name given; stopped by PID at the end of the test.
    QProcess* startAs(const QString& executableName);

    QTemporaryDir m_directory;
};

void TestRunningApplications::initTestCase()
{
    QVERIFY(m_directory.isValid());
}

QProcess* TestRunningApplications::startAs(const QString& executableName)
{
    const QString path = m_directory.filePath(executableName);
    if (!QFile::exists(path))
        QFile::copy(QStringLiteral("/bin/sleep"), path);
    auto* process = new QProcess(this);
    process->start(path, {QStringLiteral("60")});
    process->waitForStarted();
    return process;
}

void TestRunningApplications::recognisesApplicationsByExecutable_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("bundleIdentifier");
    QTest::addColumn<QString>("name");

    QTest::newRow("Alacritty") << "alacritty" << "org.alacritty" << "Alacritty";
    QTest::newRow("Warp by its Debian name") << "warp-terminal" << "dev.warp.Warp-Stable" << "Warp";
    QTest::newRow("Ghostty") << "ghostty" << "com.mitchellh.ghostty" << "Ghostty";
    QTest::newRow("VS Code") << "code" << "com.microsoft.VSCode" << "Visual Studio Code";
    QTest::newRow("VS Code Insiders") << "code-insiders" << "com.microsoft.VSCodeInsiders"
                                      << "Visual Studio Code - Insiders";
    QTest::newRow("Cursor") << "cursor" << "com.todesktop.230313mzl4w4u92" << "Cursor";
    QTest::newRow("Windsurf") << "windsurf" << "com.exafunction.windsurf" << "Windsurf";
    QTest::newRow("name differs only in case") << "Alacritty" << "" << "";
    QTest::newRow("unknown program") << "codex" << "" << "";
}

void TestRunningApplications::recognisesApplicationsByExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QString, bundleIdentifier);
    QFETCH(QString, name);

    QProcess* first = startAs(executable);
    QProcess* second = startAs(executable);
    const qint64 firstPid = first->processId();
    LinuxRunningApplications applications;
    const QList<Application> running = applications.runningApplications();
    const std::optional<Application> found = findByPid(running, firstPid);

    if (bundleIdentifier.isEmpty()) {
        QVERIFY(!found);
    } else {
        QVERIFY(found);
        QCOMPARE(found->bundleIdentifier, bundleIdentifier);
        QCOMPARE(found->localizedName, name);
        // Both processes belong to the one application.
        QVERIFY(found->pids.contains(second->processId()));
        QVERIFY(applications.localizedNames().contains(name));
        QCOMPARE(applications.applicationsWithBundleIdentifier(bundleIdentifier).size(), 1);
    }

    for (QProcess* process : {first, second}) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
    QVERIFY(!findByPid(applications.runningApplications(), firstPid));
}

void TestRunningApplications::activatesTheApplicationsWindow()
{
    const QByteArray display = qgetenv("TOV_TEST_DISPLAY");
    if (display.isEmpty())
        QSKIP("needs an X display: scripts/test starts Xvfb and exports TOV_TEST_DISPLAY");
    const QString kittyPath = TerminalBridge::defaultKittyPath();
    if (!QFileInfo(kittyPath).isExecutable())
        QSKIP("kitty is not installed (Debian package kitty)");

    // A real application with a real window: kitty, told where to listen so the test can ask it for its
    // X window.
    const QString socket = QStringLiteral("unix:") + m_directory.filePath(QStringLiteral("kitty.sock"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), m_directory.path());
    environment.insert(QStringLiteral("KITTY_LISTEN_ON"), socket);
    QProcess kitty;
    kitty.setProcessEnvironment(environment);
    kitty.setStandardOutputFile(QProcess::nullDevice());
    kitty.start(kittyPath, {QStringLiteral("--config"), QStringLiteral("NONE"), QStringLiteral("--listen-on"), socket,
                            QStringLiteral("-o"), QStringLiteral("allow_remote_control=yes"), QStringLiteral("-o"),
                            QStringLiteral("shell=/bin/sh")});
    QVERIFY(kitty.waitForStarted());
    auto stopKitty = qScopeGuard([&kitty] {
        kitty.terminate();
        if (!kitty.waitForFinished(5000))
            kitty.kill();
        kitty.waitForFinished(5000);
    });

    xcb_window_t kittyWindow = XCB_WINDOW_NONE;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess ls;
            ls.setProcessEnvironment(environment);
            ls.start(kittyPath, {QStringLiteral("@"), QStringLiteral("ls")});
            ls.waitForFinished(10000);
            const QJsonArray windows = QJsonDocument::fromJson(ls.readAllStandardOutput()).array();
            if (!windows.isEmpty())
                kittyWindow = xcb_window_t(windows.first()[QStringLiteral("platform_window_id")].toInteger());
            return kittyWindow != XCB_WINDOW_NONE;
        }(),
        20000);

    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    QVERIFY(!xcb_connection_has_error(connection));
    auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_NONE, XCB_WINDOW_NONE, XCB_CURRENT_TIME);
    QCOMPARE(inputFocus(connection), xcb_window_t(XCB_WINDOW_NONE));

    LinuxRunningApplications applications(display);
    const std::optional<Application> found = findByPid(applications.runningApplications(), kitty.processId());
    QVERIFY(found);
    QCOMPARE(found->bundleIdentifier, "net.kovidgoyal.kitty");
    QVERIFY(applications.unhide(*found));
    QVERIFY(applications.activate(*found));
    QCOMPARE(inputFocus(connection), kittyWindow);

    // An application none of whose processes has a window cannot be activated.
    QVERIFY(!applications.activate(Application{QStringLiteral("org.alacritty"), QStringLiteral("Alacritty"),
                                               {qint64(QCoreApplication::applicationPid())}}));
    // Nor can anything without a display.
    LinuxRunningApplications noDisplay(QByteArrayLiteral(":65000"));
    QVERIFY(!noDisplay.activate(*found));
}

QTEST_GUILESS_MAIN(TestRunningApplications)
#include "tst_runningapplications.moc"
