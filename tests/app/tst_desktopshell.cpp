// Tov on a Linux desktop, on an X display of the test's own with a real window manager (openbox): which
// window holds notifications back, one Tov per port, the setup window at the first start, and a tray
// host or a notification server that arrives after Tov.

#include "app/appdelegate.h"
#include "app/hookclient.h"
#include "app/launchedtov.h"
#include "app/popoverplacement.h"
#include "app/statusitemmenu.h"
#include "app/tovenvironment.h"
#include "app/tovapp.h"
#include "app/tovenvironment.h"
#include "app/trayicon.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "core/debuglog.h"
#include "hooks/agentsessionid.h"
#include "hooks/httphookserver.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "sessions/sessionstore.h"
#include "views/setup/onboardingviewmodel.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

QString logText()
{
    QFile log(debugLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QStringList bodies(const FakeNotificationServer& server)
{
    QStringList shown;
    for (const FakeNotificationServer::Notification& notification : server.notifications)
        shown.append(notification.body);
    return shown;
}

// How many sockets listen on the TCP port, as the kernel lists them.
int listenersOn(quint16 port)
{
    int listeners = 0;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
                ++listeners;
        }
    }
    return listeners;
}

} // namespace

class TestDesktopShell : public QObject
{
    Q_OBJECT

public:
    explicit TestDesktopShell(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void notificationsHeldBackOnlyWhileActive_data();
    void notificationsHeldBackOnlyWhileActive();
    void startedAgainShowsTheRunningOne();
    void setupOpensCentredAtTheFirstStart();
    void lateTrayHostGetsTheIcon();
    void lateNotificationServerIsUsed();

private:
    // A delegate and an entry started as the application starts them, on a port of their own, with setup
    // completed or not.
    void launch(bool setUp);
    // One event that needs the user: the agent finished its task, the message is the notification's body.
    void post(const QByteArray& sessionName, const QByteArray& message);
    // Starts a process on the test's display, its output discarded.
    void startOnDisplay(QProcess& process, const QString& program, const QStringList& arguments);
    // A click of the real pointer at the point of the screen.
    void click(QPoint point);
    // A click of the real pointer on the tray icon, where the X server has it at that moment: a tray host
    // that places it anew after it docked (trayer moves its panel to keep it at the screen's edge) cannot
    // take it from under the pointer between a look at its place and the click.
    void clickTrayIcon();

    PrivateXDisplay* m_x;
    QTemporaryDir m_home;
    std::unique_ptr<LaunchedTov> m_tov;
};

void TestDesktopShell::initTestCase()
{
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
}

void TestDesktopShell::cleanup()
{
    m_tov.reset();
    if (m_x) {
        QVERIFY(m_x->setTrayHost(false));
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), windowTimeout);
    }
}

void TestDesktopShell::launch(bool setUp)
{
    m_tov = std::make_unique<LaunchedTov>(setUp);
}

void TestDesktopShell::post(const QByteArray& sessionName, const QByteArray& message)
{
    QTRY_VERIFY(m_tov->delegate->httpServer().listeningPort() != 0);
    HookClient client(m_tov->delegate->httpServer().listeningPort(),
                      R"({"session_id":")" + agentSessionID(QString::fromUtf8(sessionName)).toUtf8()
                          + R"(","hook_event_name":"Notification","notification_type":"task_complete","message":")"
                          + message + R"("})");
    QTRY_VERIFY(client.isClosed());
    QVERIFY(client.statusLine().startsWith("HTTP/1.1 200"));
}

void TestDesktopShell::startOnDisplay(QProcess& process, const QString& program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(program));
}

void TestDesktopShell::clickTrayIcon()
{
    const QList<QWidget*> widgets = QApplication::topLevelWidgets();
    const auto icon = std::find_if(widgets.cbegin(), widgets.cend(),
                                   [](const QWidget* widget) { return widget->inherits("QSystemTrayIconSys"); });
    QVERIFY2(icon != widgets.cend(), "the tray icon has no window");
    QProcess xdotool;
    startOnDisplay(xdotool, QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                    QString::number((*icon)->winId()), QString::number((*icon)->width() / 2),
                    QString::number((*icon)->height() / 2), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(xdotool.waitForFinished(windowTimeout));
    QCOMPARE(xdotool.exitCode(), 0);
}

void TestDesktopShell::click(QPoint point)
{
    QProcess xdotool;
    startOnDisplay(xdotool, QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(xdotool.waitForFinished(windowTimeout));
    QCOMPARE(xdotool.exitCode(), 0);
}

// The sessions window of a desktop without a tray holds notifications back only while it is the active
// window: shown behind another window, minimised or closed, it is not looked at.
void TestDesktopShell::notificationsHeldBackOnlyWhileActive_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("posted");
    QTest::newRow("active") << "active" << false;
    QTest::newRow("shown, another window active") << "behind" << true;
    QTest::newRow("minimised") << "minimised" << true;
    QTest::newRow("closed with the window manager's button") << "closed" << true;
}

void TestDesktopShell::notificationsHeldBackOnlyWhileActive()
{
    QFETCH(QString, window);
    QFETCH(bool, posted);
    if (!m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");
    FakeNotificationServer server;
    QVERIFY(server.start());
    launch(true);
    QVERIFY(m_tov->entry->isStandalone());
    QQuickWindow* sessions = m_tov->entry->popoverWindow();
    QVERIFY(QTest::qWaitForWindowExposed(sessions));
    // The window manager gives a new window the focus; a click takes it where it does not.
    if (!QTest::qWaitFor([sessions] { return sessions->isActive(); }, 3000))
        click(sessions->geometry().center());
    QTRY_VERIFY_WITH_TIMEOUT(sessions->isActive(), windowTimeout);

    QProcess other;
    const auto stopOther = qScopeGuard([&other] { stopByPid(other); });
    if (window == QLatin1String("behind")) {
        startOnDisplay(other, QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("120")});
        QTRY_VERIFY_WITH_TIMEOUT(!sessions->isActive(), windowTimeout);
        QVERIFY(sessions->isVisible());
    } else if (window == QLatin1String("minimised")) {
        sessions->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!sessions->isActive(), windowTimeout);
    } else if (window == QLatin1String("closed")) {
        const XDisplay& x = m_x->x();
        x.sendToRoot(xcb_window_t(sessions->winId()), x.atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2});
        QTRY_VERIFY_WITH_TIMEOUT(!sessions->isVisible(), windowTimeout);
    }
    post("first", "first");

    // Then one that always goes out, with the window hidden. Notifications leave in order: once this one
    // has arrived, the first has arrived too or was never sent.
    sessions->hide();
    QTRY_VERIFY(!m_tov->delegate->notificationService().isPopoverVisible);
    post("second", "second");
    QTRY_VERIFY(bodies(server).contains(QStringLiteral("second")));
    QCOMPARE(bodies(server), posted ? QStringList({"first", "second"}) : QStringList({"second"}));
}

// Closed, the sessions window is gone but Tov runs on; starting tov again shows it and ends at once,
// leaving one listener on the port. Another port is another Tov.
void TestDesktopShell::startedAgainShowsTheRunningOne()
{
    if (!m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
    QTemporaryDir home;
    const QProcessEnvironment environment = desktopTovEnvironment(home, m_x->name());
    const auto startTov = [&environment](QProcess& tov, quint16 port) {
        tov.setProcessEnvironment(environment);
        tov.setProcessChannelMode(QProcess::ForwardedChannels);
        tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QString::number(port)});
        return tov.waitForStarted();
    };
    const XDisplay& x = m_x->x();

    const quint16 port = freePort();
    QProcess first, second, other;
    const auto stopAll = qScopeGuard([&] {
        for (QProcess* tov : {&other, &second, &first})
            stopByPid(*tov);
    });
    QVERIFY(startTov(first, port));
    const auto sessionsWindow = [&x, &first] {
        const xcb_window_t window = x.windowOf(first.processId());
        return window != XCB_WINDOW_NONE && x.isViewable(window) ? window : xcb_window_t(XCB_WINDOW_NONE);
    };
    QTRY_VERIFY_WITH_TIMEOUT(sessionsWindow() != XCB_WINDOW_NONE, windowTimeout);
    QTRY_COMPARE(listenersOn(port), 1);

    // The user closes the window with the window manager's button: it goes, Tov stays.
    x.sendToRoot(sessionsWindow(), x.atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2});
    QTRY_COMPARE_WITH_TIMEOUT(sessionsWindow(), xcb_window_t(XCB_WINDOW_NONE), windowTimeout);
    QTest::qWait(500);
    QCOMPARE(first.state(), QProcess::Running);

    // It ends by itself, without running on beside the first (how soon is a figure, not a test).
    QVERIFY(startTov(second, port));
    QVERIFY(second.waitForFinished(windowTimeout));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(sessionsWindow() != XCB_WINDOW_NONE, windowTimeout);
    QCOMPARE(listenersOn(port), 1);
    QCOMPARE(first.state(), QProcess::Running);

    const quint16 otherPort = freePort();
    QVERIFY(startTov(other, otherPort));
    QTRY_VERIFY_WITH_TIMEOUT(listenersOn(otherPort) == 1, 20'000);
    QCOMPARE(other.state(), QProcess::Running);
    QCOMPARE(listenersOn(port), 1);

    stopByPid(other);
    stopByPid(first);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

// With a tray, setup opens at the first start all the same, centred on the screen; the popover waits for
// a click on the icon.
void TestDesktopShell::setupOpensCentredAtTheFirstStart()
{
    if (!m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");
    QVERIFY(m_x->setTrayHost(true));
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), windowTimeout);
    launch(false);
    QVERIFY(!m_tov->entry->isStandalone());
    QQuickWindow* setup = m_tov->entry->setupWindow();
    QVERIFY(setup);
    QVERIFY(QTest::qWaitForWindowExposed(setup));
    QVERIFY(!m_tov->entry->popoverWindow()->isVisible());
    QVERIFY(setup->property("viewModel").value<OnboardingViewModel*>()->hasTray());

    const QRect available = setup->screen()->availableGeometry();
    const QPoint centre = available.center();
    QRect placed;
    // Where the X server has it, frame or not: its middle at the middle of the screen, give or take the
    // window manager's title bar.
    QTRY_VERIFY2_WITH_TIMEOUT((placed = m_x->x().frame(xcb_window_t(setup->winId()))).isValid()
                                  && qAbs(placed.center().x() - centre.x()) <= 2
                                  && qAbs(placed.center().y() - centre.y()) <= 40,
                              qPrintable(QStringLiteral("setup at %1,%2 %3x%4, screen centre %5,%6")
                                             .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                                             .arg(centre.x()).arg(centre.y())),
                              windowTimeout);
}

// A tray host that starts after Tov gets the icon (Tov's own artwork) within seconds, the sessions window
// gives way to it, setup's words turn from the window to the tray, the icon has its menu, and a click on it
// opens the popover beside it.
void TestDesktopShell::lateTrayHostGetsTheIcon()
{
    if (!m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");
    launch(false);
    QVERIFY(m_tov->entry->isStandalone());
    QQuickWindow* window = m_tov->entry->popoverWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QSystemTrayIcon* tray = m_tov->entry->trayIcon();
    QVERIFY(tray);
    QVERIFY(!tray->geometry().isValid());
    QCOMPARE(tray->icon().pixmap(22).toImage(), trayIconArtwork().pixmap(22).toImage());
    QVERIFY(m_tov->entry->setupWindow());
    auto* setup = m_tov->entry->setupWindow()->property("viewModel").value<OnboardingViewModel*>();
    QVERIFY(setup);
    QVERIFY(!setup->hasTray());

    QVERIFY(m_x->setTrayHost(true));
    QTRY_VERIFY_WITH_TIMEOUT(tray->geometry().isValid() && !tray->geometry().isEmpty(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!m_tov->entry->isStandalone(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), windowTimeout);
    QVERIFY(setup->hasTray());
    QVERIFY(m_tov->delegate->statusItemMenu());
    QCOMPARE(tray->contextMenu(), &m_tov->delegate->statusItemMenu()->menu());

    clickTrayIcon();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), windowTimeout);
    // Beside the icon where it stood when the popover opened.
    const QRect icon = tray->geometry();
    const QPoint expected =
        popoverPosition(window->size(), icon, icon.center(), window->screen()->availableGeometry());
    QTRY_COMPARE_WITH_TIMEOUT(m_x->x().frame(xcb_window_t(window->winId())).topLeft(), expected, windowTimeout);
}

// A notification server that starts after Tov is asked again, and the next event that needs the user is
// posted to it.
void TestDesktopShell::lateNotificationServerIsUsed()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
    launch(true);
    // Not looked at: the sessions window would hold the notification back.
    m_tov->entry->popoverWindow()->hide();
    QTRY_VERIFY(!m_tov->delegate->notificationService().isPopoverVisible);
    const qsizetype logBefore = logText().size();
    FakeNotificationServer server;
    QVERIFY(server.start());
    QTRY_VERIFY(logText().mid(logBefore).contains(
        QStringLiteral("DBusNotificationCenter: a notification server took org.freedesktop.Notifications")));
    post("late", "after the server came");
    QTRY_COMPARE(bodies(server), QStringList{QStringLiteral("after the server came")});
}

int main(int argc, char** argv)
{
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    QApplication app(argc, argv);
    TestDesktopShell test(x.get());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopshell.moc"
