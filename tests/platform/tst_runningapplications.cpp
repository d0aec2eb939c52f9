/*
 * Tests LinuxRunningApplications: recognising applications by the executable name of running
 * processes, activating and unhiding their windows on an X display, and connecting again when the
 * X server drops the first connection. startAs copies sleep into a temporary directory under a
 * chosen name, so a process's executable carries that name. startKitty launches a real terminal
 * emulator and reads its window id. HangingUpDisplay is a Unix-socket proxy on a free display
 * number: on a background thread it drops the first client and relays later ones to the real
 * display. The X tests skip unless TOV_TEST_DISPLAY is set.
 */
#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "platform/runningapplications_linux.h"
#include "platform/xtestdisplay.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Application = RunningApplications::Application;

// Returns the first application whose pid list contains pid, or std::nullopt when none does.
std::optional<Application> findByPid(const QList<Application>& applications, qint64 pid)
{
    for (const Application& application : applications) {
        if (application.pids.contains(pid))
            return application;
    }
    return std::nullopt;
}

// An X display that hangs up on its first client during the connection setup, as a busy server now and
// then does, and passes every later client through to a real display. One client at a time.
class HangingUpDisplay
{
public:
    explicit HangingUpDisplay(const QByteArray& realDisplay)
        : m_realSocket("/tmp/.X11-unix/X" + realDisplay.mid(1))
    {
        // The search starts at 600 + pid % 300, so that concurrent test processes tend to try
        // different numbers; for pid 12345 that is 645. It stops at the first socket it can listen
        // on, or at 999.
        for (int number = 600 + getpid() % 300; number < 1000 && m_listener < 0; ++number) {
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            if (QFile::exists(QString::fromLatin1(path)))
                continue;
            const int listener = listenOn(path);
            if (listener >= 0) {
                m_listener = listener;
                m_path = path;
                m_display = ':' + QByteArray::number(number);
            }
        }
        // The thread starts only when a socket was bound; otherwise display() stays empty, which
        // the test checks.
        if (m_listener >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~HangingUpDisplay()
    {
        // serve() and relay() poll with a 100 ms time-out and then re-check m_stop, so join
        // returns within about that time.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0) {
            ::close(m_listener);
            ::unlink(m_path.constData());
        }
    }

    QByteArray display() const { return m_display; }
    // Counts every accepted connection, the dropped first one included.
    int clients() const { return m_clients; }

private:
    static int listenOn(const QByteArray& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-initialised and at most size - 1 bytes are copied, so sun_path stays
        // terminated.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            // A 100 ms time-out, so the loop notices m_stop without waiting for a client.
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            // The first client has up to 12 bytes of its connection setup, the fixed X11 setup
            // header, read and is then closed without a reply.
            if (m_clients++ == 0) {
                char setup[12];
                [[maybe_unused]] const ssize_t read = ::recv(client, setup, sizeof setup, 0);
                ::close(client);
                continue;
            }
            // Relaying runs on this thread, so a later client is accepted only after the current
            // one's relay ends.
            relay(client);
        }
    }

    // Copies bytes both ways until either side closes.
    void relay(int client)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_realSocket.constData(), sizeof address.sun_path - 1);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            while (!m_stop && ::poll(ends, 2, 100) >= 0) {
                bool closed = false;
                for (int i = 0; i < 2 && !closed; ++i) {
                    // POLLHUP and POLLERR also lead to a read, and the read returning 0 or -1 then
                    // ends the relay.
                    if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t size = ::read(ends[i].fd, buffer, sizeof buffer);
                    // A short write counts as closed too, so no data is silently dropped.
                    closed = size <= 0 || ::write(ends[1 - i].fd, buffer, size_t(size)) != size;
                }
                if (closed)
                    break;
            }
        }
        ::close(server);
        ::close(client);
    }

    QByteArray m_realSocket;
    QByteArray m_path;
    QByteArray m_display;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    // Both atomics are shared between the test thread and the serving thread.
    std::atomic<int> m_clients{0};
    std::thread m_thread;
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
    void connectsAgainWhenTheServerHangsUp();

private:
    // A real application with a real window on the display, and that window.
    std::pair<std::unique_ptr<KittyUnderTest>, xcb_window_t> startKitty(const QByteArray& display);
    // Starts a copy of sleep under the executable name given; stopped by PID at the end of the test.
    QProcess* startAs(const QString& executableName);

    // Holds the copied executables and the terminal's files for the whole test case.
    QTemporaryDir m_directory;
};

void TestRunningApplications::initTestCase()
{
    QVERIFY(m_directory.isValid());
}

QProcess* TestRunningApplications::startAs(const QString& executableName)
{
    const QString path = m_directory.filePath(executableName);
    // Each name is copied once; a second process of the same name reuses the copy.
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

    // Columns: the executable name, the expected identifier and the expected name; an empty
    // identifier means the process must not be recognised.
    QTest::newRow("Alacritty") << "alacritty" << "org.alacritty" << "Alacritty";
    QTest::newRow("Warp by its Debian name") << "warp-terminal" << "dev.warp.Warp-Stable" << "Warp";
    QTest::newRow("Ghostty") << "ghostty" << "com.mitchellh.ghostty" << "Ghostty";
    QTest::newRow("VS Code") << "code" << "com.microsoft.VSCode" << "Visual Studio Code";
    QTest::newRow("VS Code Insiders") << "code-insiders" << "com.microsoft.VSCodeInsiders"
                                      << "Visual Studio Code - Insiders";
    QTest::newRow("Cursor") << "cursor" << "com.todesktop.230313mzl4w4u92" << "Cursor";
    QTest::newRow("Windsurf") << "windsurf" << "com.exafunction.windsurf" << "Windsurf";
    // Matching is case-sensitive: a capitalised known name is not recognised.
    QTest::newRow("name differs only in case") << "Alacritty" << "" << "";
    QTest::newRow("unknown program") << "codex" << "" << "";
}

void TestRunningApplications::recognisesApplicationsByExecutable()
{
    QFETCH(QString, executable);
    QFETCH(QString, bundleIdentifier);
    QFETCH(QString, name);

    // Two processes of the same executable, to show they fold into one application.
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
    // Once both are killed and reaped, the application is gone from the list.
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
    // The focus is cleared first, so focus on the terminal window afterwards can only come from
    // activate().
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
    // Sends WM_CHANGE_STATE with IconicState (3) to the root, the ICCCM request to iconify a
    // window.
    x.sendToRoot(kittyWindow, x.atom("WM_CHANGE_STATE"), {3});
    // The window manager sets the first value of WM_STATE to 3 once the window is iconic.
    QTRY_COMPARE(x.property(kittyWindow, wmState, wmState).value(0), 3u);
    QVERIFY(!x.isViewable(kittyWindow));

    QVERIFY(applications.unhide(*found));
    QTRY_VERIFY(x.isViewable(kittyWindow));

    x.sendToRoot(kittyWindow, x.atom("WM_CHANGE_STATE"), {3});
    QTRY_VERIFY(!x.isViewable(kittyWindow));
    QVERIFY(applications.activate(*found));
    // Activation goes through the window manager, which records the window in the root's
    // _NET_ACTIVE_WINDOW.
    QTRY_COMPARE(x.property(x.root, activeWindow, XCB_ATOM_WINDOW).value(0), kittyWindow);
    QVERIFY(x.isViewable(kittyWindow));
}

void TestRunningApplications::connectsAgainWhenTheServerHangsUp()
{
    const QByteArray real = qgetenv("TOV_TEST_DISPLAY");
    if (real.isEmpty())
        QSKIP("needs an X display: scripts/test starts Xvfb and exports TOV_TEST_DISPLAY");
    // A window of this process on the real display.
    XDisplay x(real);
    QVERIFY(x.isValid());
    // The window carries this process's pid in _NET_WM_PID, so windowedAncestor can find a window
    // for it.
    const xcb_window_t window = xcb_generate_id(x.connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data;
    xcb_create_window(x.connection, XCB_COPY_FROM_PARENT, window, x.root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const auto pid = uint32_t(QCoreApplication::applicationPid());
    xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    // A round trip makes the server apply the window and property requests before the proxy
    // connects.
    std::free(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    // Destroys the window on every exit, failing checks included.
    auto destroy = qScopeGuard([&] {
        xcb_destroy_window(x.connection, window);
        xcb_flush(x.connection);
    });

    HangingUpDisplay display(real);
    QVERIFY(!display.display().isEmpty());
    // The lookup goes through the proxy, whose first connection is dropped, so a result means it
    // connected again.
    const std::optional<Application> found = LinuxRunningApplications(display.display()).windowedAncestor(pid);
    QVERIFY(found);
    QCOMPARE(found->pids, QList<qint64>{pid});
    // At least two connections: the dropped one and one that was relayed.
    QVERIFY(display.clients() >= 2);
}

std::pair<std::unique_ptr<KittyUnderTest>, xcb_window_t> TestRunningApplications::startKitty(const QByteArray& display)
{
    const QString kittyPath = TerminalBridge::defaultKittyPath();
    // qFatal ends the whole run, not only this test.
    if (!QFileInfo(kittyPath).isExecutable())
        qFatal("kitty is not installed (Debian package kitty)");
    auto kitty = std::make_unique<KittyUnderTest>(kittyPath, display, m_directory.path());
    if (!kitty->waitUntilReady())
        return {std::move(kitty), XCB_WINDOW_NONE};
    // Takes the window id from the first entry that ls() lists.
    const auto window = xcb_window_t(kitty->ls().first()[QStringLiteral("platform_window_id")].toInteger());
    return {std::move(kitty), window};
}

QTEST_GUILESS_MAIN(TestRunningApplications)
#include "tst_runningapplications.moc"
