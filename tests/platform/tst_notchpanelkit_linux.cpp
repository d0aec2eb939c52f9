/*
 * Drives the Linux notch panel kit on a private X display, with a NotchController fed by a
 * SessionManager backed by a temporary database. RectangleViews supplies fixed-size QML
 * rectangles, so the window sizes are known in advance: 420×390 for the expanded panel and 300×52
 * for the peek card. init() builds a fresh data directory, session manager and controller for each
 * test, while the kit and the views are members that live across tests. The tests read geometry,
 * focus and window properties back from the X server through XDisplay and compare them with
 * positions derived from the primary screen. A null display makes every test skip in init().
 */
#include "attention/notchcontroller.h"
#include "attention/notchviewmodel.h"
#include "platform/notchpanelkit_linux.h"
#include "platform/notchpeekpanel_linux.h"
#include "platform/privatexdisplay.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Plain coloured rectangles for the panel's views and the card, so the kit's windows have content.
class RectangleViews : public NotchViewFactory
{
public:
    NotchPanelViews panelViews(NotchViewModel&) override
    {
        // The first builder is the expanded panel, whose 420×390 size the expanded-frame check
        // relies on.
        return {rectangle("black", QSize(420, 390)), rectangle("orange", QSize(12, 12)),
                rectangle("orange", QSize(10, 12))};
    }
    NotchViewBuilder peekCard(TovSession*, NotchPeekCardActions) override
    {
        return rectangle("black", QSize(300, 52));
    }

private:
    NotchViewBuilder rectangle(const QString& color, QSize size)
    {
        // The builder captures this to reach m_engine, so the factory must outlive every builder
        // it hands out.
        return [this, color, size]() -> QQuickItem* {
            QQmlComponent component(&m_engine);
            // Both implicit and explicit sizes are set, so the window takes exactly the given size
            // whichever one the kit reads.
            component.setData(QStringLiteral("import QtQuick\nRectangle { color: \"%1\"; implicitWidth: %2; "
                                             "implicitHeight: %3; width: %2; height: %3 }")
                                  .arg(color)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .toUtf8(),
                              QUrl());
            // The cast yields null if the inline QML fails to compile.
            return qobject_cast<QQuickItem*>(component.create());
        };
    }

    QQmlEngine m_engine;
};

QWindow* windowTitled(const QString& title)
{
    // Returns the first top-level window with the title, or nullptr while no such window exists.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->title() == title)
            return window;
    }
    return nullptr;
}

} // namespace

class TestNotchPanelKitLinux : public QObject
{
    Q_OBJECT

public:
    explicit TestNotchPanelKitLinux(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void init();
    void cleanup();

    void peekCardStandsUnderTheTopAndNeverTakesTheFocus();
    void compactPanelBesideTheHousingExpandsUnderThePointer();
    void withoutHousingTheCompactPanelHides();

private:
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }
    const XDisplay& x() const { return m_x->x(); }
    xcb_window_t windowId(const QWindow* window) const { return xcb_window_t(window->winId()); }
    // A window of the user's that has the focus, as a terminal would.
    std::unique_ptr<QQuickWindow> focusedUserWindow();
    void sendPermissionRequest(const QString& sessionID);

    PrivateXDisplay* m_x;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    // The kit lives across tests, so init() resets its camera housing each time.
    LinuxNotchPanelKit m_kit;
    RectangleViews m_views;
    std::unique_ptr<NotchController> m_controller;
};

void TestNotchPanelKitLinux::init()
{
    if (!m_x)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY), on an X display of its own");
    m_dir = std::make_unique<QTemporaryDir>();
    // Points the data directory into the temporary directory, so nothing is written to the user's
    // data.
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    m_sessions = std::make_unique<SessionManager>(
        std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db"))), LiveProcessChecker::shared());
    // An empty size means no housing, the case withoutHousingTheCompactPanelHides checks.
    m_kit.setCameraHousing(screen()->name(), QSize());
    m_controller = std::make_unique<NotchController>(*m_sessions, m_kit, &m_views);
    // Sessions needing attention are forwarded to the controller, just as the peek card test
    // expects after a permission request.
    connect(m_sessions.get(), &SessionManager::needsAttention, m_controller.get(),
            [this](TovSession* session) { m_controller->sessionStateChanged(session); });
}

void TestNotchPanelKitLinux::cleanup()
{
    // The controller is stopped before it is destroyed, and only if init() got as far as creating
    // it.
    if (m_controller)
        m_controller->stop();
    m_controller.reset();
    m_sessions.reset();
    // The panels hide and go in tasks of their own.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (m_x)
        x().movePointer(QPoint(0, 799));
}

std::unique_ptr<QQuickWindow> TestNotchPanelKitLinux::focusedUserWindow()
{
    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(QStringLiteral("User's terminal"));
    window->setGeometry(200, 300, 400, 300);
    window->show();
    window->requestActivate();
    // Waits up to 10 s for both the X server and Qt to see an active window, but only warns,
    // leaving the check to the caller.
    if (!QTest::qWaitFor([&] { return x().activeWindow() != XCB_WINDOW_NONE && window->isActive(); }, 10000))
        qWarning("the user's window did not get the focus");
    return window;
}

void TestNotchPanelKitLinux::sendPermissionRequest(const QString& sessionID)
{
    // A minimal PermissionRequest hook event for the given session id, decoded as the real hook
    // input would be.
    const QByteArray body = R"({"session_id":")" + sessionID.toUtf8()
                            + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash"})";
    m_sessions->handleEvent(*HookEvent::decode(body));
    m_controller->sessionsChanged();
}

void TestNotchPanelKitLinux::peekCardStandsUnderTheTopAndNeverTakesTheFocus()
{
    const std::unique_ptr<QQuickWindow> user = focusedUserWindow();
    QVERIFY(user->isActive());
    const xcb_window_t active = x().activeWindow();
    m_controller->start();

    sendPermissionRequest(QStringLiteral("s"));
    QWindow* peek = nullptr;
    QTRY_VERIFY((peek = windowTitled(QStringLiteral("Tovarine Peek"))));
    QTRY_VERIFY(x().isViewable(windowId(peek)));
    const QRect screenFrame = screen()->geometry();
    // The card is 300 wide, centred on centre+1 and 4 px below the top: on a 1280-wide screen
    // center().x() is 639, so x is 640 - 150 = 490.
    QCOMPARE(x().frame(windowId(peek)), QRect(screenFrame.center().x() + 1 - 150, screenFrame.top() + 4, 300, 52));
    QVERIFY(x().property(windowId(peek), x().atom("_NET_WM_STATE"), XCB_ATOM_ATOM).contains(x().atom("_NET_WM_STATE_ABOVE")));
    QTRY_COMPARE(peek->opacity(), 1.0);

    // Some time for a window manager that would hand the new window the focus.
    QTest::qWait(300);
    // Wait 300 ms, then check that the focus is exactly where it was before the card appeared.
    QCOMPARE(x().activeWindow(), active);
    QVERIFY(x().inputFocus() != windowId(peek));
    QVERIFY(user->isActive());

    // The card's time-out fades it and closes its window.
    const QPointer<QWindow> closing(peek);
    // Allows the controller's time-out plus 5 s for the fade and the close.
    QTRY_VERIFY_WITH_TIMEOUT(!closing, NotchController::peekTimeoutMilliseconds + 5000);
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    QCOMPARE(x().activeWindow(), active);
}

void TestNotchPanelKitLinux::compactPanelBesideTheHousingExpandsUnderThePointer()
{
    const std::unique_ptr<QQuickWindow> user = focusedUserWindow();
    m_kit.setCameraHousing(screen()->name(), QSize(200, 32));
    m_controller->start();
    QWindow* panel = nullptr;
    QTRY_VERIFY((panel = windowTitled(QStringLiteral("Tovarine Notch"))));
    QTRY_VERIFY(x().isViewable(windowId(panel)));
    const int middle = screen()->geometry().center().x() + 1;
    // The compact panel is 272 wide against a 200-wide housing, 36 px more on each side: on a
    // 1280-wide screen the middle is 640, so x is 504.
    const QRect compact(middle - 136, 0, 272, 32);
    QTRY_COMPARE(x().frame(windowId(panel)), compact);

    // A card stands under the housing, not over it.
    sendPermissionRequest(QStringLiteral("s"));
    QTRY_COMPARE(m_controller->stateMachine().state(), NotchState::peeking);

    // The pointer rests on the compact panel: the card goes, the panel opens and takes the keyboard.
    x().movePointer(QPoint(middle - 120, 10));
    QTRY_COMPARE(m_controller->stateMachine().state(), NotchState::expanded);
    // Expanded, the panel takes the 420×390 view, centred on the middle and starting just below
    // the 32-px housing.
    QTRY_COMPARE(x().frame(windowId(panel)), QRect(middle - 210, 32, 420, 390));
    QTRY_COMPARE(x().activeWindow(), windowId(panel));

    // It leaves: compact again.
    x().movePointer(QPoint(middle, 700));
    QTRY_COMPARE(m_controller->stateMachine().state(), NotchState::compact);
    QTRY_COMPARE(x().frame(windowId(panel)), compact);

    // The id is taken before stop(), because the window object is deleted after it.
    const xcb_window_t panelId = windowId(panel);
    const QPointer<QWindow> released(panel);
    m_controller->stop();
    QTRY_VERIFY(!released);
    QVERIFY(!x().isViewable(panelId));
}

void TestNotchPanelKitLinux::withoutHousingTheCompactPanelHides()
{
    m_controller->start();
    // Gives the kit 300 ms to show anything before checking that no top-level window is visible.
    QTest::qWait(300);
    for (QWindow* window : QGuiApplication::topLevelWindows())
        QVERIFY2(!window->isVisible(), qPrintable(window->title()));
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
}

int main(int argc, char** argv)
{
    // The display is created before QApplication and outlives the test object, which keeps only a
    // raw pointer to it.
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    QApplication app(argc, argv);
    TestNotchPanelKitLinux test(x.get());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notchpanelkit_linux.moc"
