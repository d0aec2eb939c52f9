#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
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

} // namespace

class TestRunningApplications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recognisesApplicationsByExecutable_data();
    void recognisesApplicationsByExecutable();
    void activatesTheApplicationsWindow();
    void unhidesAndActivatesThroughTheWindowManager();

private:
    // A real application with a real window on the display, and that window.
    std::pair<std::unique_ptr<KittyUnderTest>, xcb_window_t> startKitty(const QByteArray& display);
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
    const auto [kitty, kittyWindow] = startKitty(display);
    QVERIFY(kittyWindow != XCB_WINDOW_NONE);

    XDisplay x(display);
    QVERIFY(x.isValid());
    xcb_set_input_focus(x.connection, XCB_INPUT_FOCUS_NONE, XCB_WINDOW_NONE, XCB_CURRENT_TIME);
    QCOMPARE(x.inputFocus(), xcb_window_t(XCB_WINDOW_NONE));

    LinuxRunningApplications applications(display);
    const std::optional<Application> found = findByPid(applications.runningApplications(), kitty->pid());
    QVERIFY(found);
    QCOMPARE(found->bundleIdentifier, "net.kovidgoyal.kitty");
    QVERIFY(applications.unhide(*found));
    QVERIFY(applications.activate(*found));
    QCOMPARE(x.inputFocus(), kittyWindow);

    // An application none of whose processes has a window cannot be activated.
    QVERIFY(!applications.activate(Application{QStringLiteral("org.alacritty"), QStringLiteral("Alacritty"),
                                               {qint64(QCoreApplication::applicationPid())}}));
    // Nor can anything without a display.
    LinuxRunningApplications noDisplay(QByteArrayLiteral(":65000"));
    QVERIFY(!noDisplay.activate(*found));
}

void TestRunningApplications::unhidesAndActivatesThroughTheWindowManager()
{
    if (qgetenv("TOV_TEST_DISPLAY").isEmpty())
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY)");
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed (Debian package openbox)");

    // A display of this test's own, so that its window manager changes no other test's windows.
    DisplayWithWindowManager managed;
    QVERIFY(managed.start(m_directory.path()));
    const QByteArray display = managed.display();

    XDisplay x(display);
    QVERIFY(x.isValid());
    const xcb_atom_t activeWindow = x.atom("_NET_ACTIVE_WINDOW");

    const auto [kitty, kittyWindow] = startKitty(display);
    QVERIFY(kittyWindow != XCB_WINDOW_NONE);
    LinuxRunningApplications applications(display);
    const std::optional<Application> found = findByPid(applications.runningApplications(), kitty->pid());
    QVERIFY(found);

    // Minimise kitty the ICCCM way, as a taskbar would.
    const xcb_atom_t wmState = x.atom("WM_STATE");
    x.sendToRoot(kittyWindow, x.atom("WM_CHANGE_STATE"), {3});
    QTRY_COMPARE(x.property(kittyWindow, wmState, wmState).value(0), 3u);
    QVERIFY(!x.isViewable(kittyWindow));

    QVERIFY(applications.unhide(*found));
    QTRY_VERIFY(x.isViewable(kittyWindow));

    x.sendToRoot(kittyWindow, x.atom("WM_CHANGE_STATE"), {3});
    QTRY_VERIFY(!x.isViewable(kittyWindow));
    QVERIFY(applications.activate(*found));
    QTRY_COMPARE(x.property(x.root, activeWindow, XCB_ATOM_WINDOW).value(0), kittyWindow);
    QVERIFY(x.isViewable(kittyWindow));
}

std::pair<std::unique_ptr<KittyUnderTest>, xcb_window_t> TestRunningApplications::startKitty(const QByteArray& display)
{
    const QString kittyPath = TerminalBridge::defaultKittyPath();
    if (!QFileInfo(kittyPath).isExecutable())
        qFatal("kitty is not installed (Debian package kitty)");
    auto kitty = std::make_unique<KittyUnderTest>(kittyPath, display, m_directory.path());
    if (!kitty->waitUntilReady())
        return {std::move(kitty), XCB_WINDOW_NONE};
    const auto window = xcb_window_t(kitty->ls().first()[QStringLiteral("platform_window_id")].toInteger());
    return {std::move(kitty), window};
}

QTEST_GUILESS_MAIN(TestRunningApplications)
#include "tst_runningapplications.moc"
