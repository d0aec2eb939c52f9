#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "platform/runningapplications_linux.h"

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

void stopByPid(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// The test's own look at an X display.
struct XDisplay {
    explicit XDisplay(const QByteArray& display) : connection(xcb_connect(display.constData(), nullptr))
    {
        if (!xcb_connection_has_error(connection))
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~XDisplay() { xcb_disconnect(connection); }

    bool isValid() const { return root != XCB_WINDOW_NONE; }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name),
                                            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QList<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 64),
                                             nullptr);
        QList<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool isViewable(xcb_window_t window) const
    {
        auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // The window holding the X input focus.
    xcb_window_t inputFocus() const
    {
        auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focus;
    }

    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    xcb_connection_t* connection;
    xcb_window_t root = XCB_WINDOW_NONE;
};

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
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    QVERIFY(xvfb.waitForStarted());
    auto stopXvfb = qScopeGuard([&xvfb] { stopByPid(xvfb); });
    QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
    const QByteArray display = ':' + xvfb.readLine().trimmed();

    QProcess windowManager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("HOME"), m_directory.path());
    windowManager.setProcessEnvironment(environment);
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(windowManager.waitForStarted());
    auto stopWindowManager = qScopeGuard([&windowManager] { stopByPid(windowManager); });

    XDisplay x(display);
    QVERIFY(x.isValid());
    const xcb_atom_t activeWindow = x.atom("_NET_ACTIVE_WINDOW");
    QTRY_VERIFY_WITH_TIMEOUT(!x.property(x.root, x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty(), 10000);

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
