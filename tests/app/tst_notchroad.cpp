// A permission request through the real hook script, with the display mode on the notch: the peek card
// comes up on a real X display under a real window manager without taking the user's focus, and its Allow
// button answers the held request.

#include "app/appdelegate.h"
#include "app/hookclient.h"
#include "attention/notchcontroller.h"
#include "hooks/hookscriptprocess.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/common/qmlsetup.h"
#include "views/notch/notchviews.h"

#include <QApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Scans the top-level windows for a visible one titled "Tovarine Peek"; null when there is none,
// so the test can wait both for the card to come up and for it to go away.
QQuickWindow* peekWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->title() == QLatin1String("Tovarine Peek") && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// Depth-first search of the items below `parent` (not `parent` itself), in child order; the first
// item with that object name wins, and null comes back when none has it.
QQuickItem* findItem(QQuickItem* parent, const QString& objectName)
{
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

// Runs the app delegate in this process with the notch display mode, its notch views on a QML
// engine of its own, and sends a permission request to it through the hook script.
class TestNotchRoad : public QObject
{
    Q_OBJECT

public:
    explicit TestNotchRoad(PrivateXDisplay* x) : m_x(x) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void peekCardAllowsTheHeldRequest();

private:
    // Starts the hook script against the delegate's listening port, so it is only usable once
    // initTestCase has seen that port become nonzero.
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event);

    PrivateXDisplay* m_x;
    QTemporaryDir m_home;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<NotchViews> m_views;
};

// The environment variables are set before Defaults and the delegate are built, so that every file
// they open lands under the temporary home.
void TestNotchRoad::initTestCase()
{
    if (!m_x)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY), on an X display of its own");
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    m_defaults = std::make_unique<Defaults>(m_home.filePath(QStringLiteral("defaults.json")));
    m_defaults->setValue(QStringLiteral("displayMode"), QStringLiteral("notch"));
    // Only the peek card answers: a notification would go to whatever server owns the shared test bus,
    // and a test of the notifications may act on it.
    m_defaults->setValue(QStringLiteral("notifications_enabled"), false);

    AppDelegate::Options options;
    // Port 0 lets the server take any free port; the real one is read back from listeningPort().
    options.port = 0;
    options.defaults = m_defaults.get();
    options.store = std::make_shared<SessionStore>(m_home.filePath(QStringLiteral("tov.db")));
    m_delegate = std::make_unique<AppDelegate>(options);
    m_delegate->applicationDidFinishLaunching();
    m_engine = std::make_unique<QQmlEngine>();
    prepareQmlEngine(*m_engine);
    // The views are built on the prepared engine and given the delegate's pending permissions,
    // then handed to the delegate.
    m_views = std::make_unique<NotchViews>(*m_engine, &m_delegate->pendingPermissions());
    m_delegate->setNotchViews(m_views.get());
    QTRY_VERIFY(m_delegate->httpServer().listeningPort() != 0);
    QVERIFY(m_delegate->notchController());
}

// The views are detached from the delegate before it is destroyed, and the engine goes last, after
// the views built on it.
void TestNotchRoad::cleanupTestCase()
{
    if (m_delegate)
        m_delegate->setNotchViews(nullptr);
    m_delegate.reset();
    m_views.reset();
    m_engine.reset();
}

std::unique_ptr<QProcess> TestNotchRoad::runHookScript(const QByteArray& event)
{
    return startHookScript(m_delegate->httpServer().listeningPort(), event);
}

void TestNotchRoad::peekCardAllowsTheHeldRequest()
{
    // Stands in for the user's active window; it must be active both in Qt and on the X server
    // before the request, so the test can show that the peek card never takes focus from it.
    QQuickWindow user;
    user.setTitle(QStringLiteral("User's terminal"));
    user.setGeometry(200, 300, 400, 300);
    user.show();
    user.requestActivate();
    QTRY_VERIFY_WITH_TIMEOUT(user.isActive() && m_x->x().activeWindow() == xcb_window_t(user.winId()), windowTimeout);

    const std::unique_ptr<QProcess> hook = runHookScript(
        R"({"session_id":"4f1c2a9e-0000-4000-8000-00000000e1d0","hook_event_name":"PermissionRequest","cwd":"/home/u/tovarine",)"
        R"("tool_name":"Bash","tool_input":{"command":"make test"}})");
    QQuickWindow* peek = nullptr;
    // The assignment sits inside the retried condition, so `peek` holds the window once it
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT((peek = peekWindow()), windowTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(m_x->x().isViewable(xcb_window_t(peek->winId())), windowTimeout);
    QCOMPARE(m_delegate->pendingPermissions().pending().size(), 1);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The card is 300 by 52, centred horizontally and 4 pixels below the screen's top: on a screen
    // 1920 wide at x 0 it sits at x 960 − 150 = 810.
    QCOMPARE(m_x->x().frame(xcb_window_t(peek->winId())),
             QRect(screen.x() + screen.width() / 2 - 150, screen.y() + 4, 300, 52));
    QVERIFY(findItem(peek->contentItem(), QStringLiteral("peekTitle"))->property("text") == "tovarine");
    // What Allow approves: the request's tool and its command.
    QCOMPARE(findItem(peek->contentItem(), QStringLiteral("peekTool"))->property("text").toString(), QStringLiteral("Bash"));
    QCOMPARE(findItem(peek->contentItem(), QStringLiteral("peekDetailFirst"))->property("text").toString(),
             QStringLiteral("make test"));
    // The pause gives the window manager time to move focus, if it were going to, before the
    // active window is checked.
    QTest::qWait(300);
    QCOMPARE(m_x->x().activeWindow(), xcb_window_t(user.winId()));
    QVERIFY(user.isActive());

    QQuickItem* allow = findItem(peek->contentItem(), QStringLiteral("peekAllowButton"));
    QVERIFY(allow && allow->isVisible());
    // The centre of Allow, in the card window's scene coordinates, is where the click lands.
    const QPoint centre = allow->mapToScene(QPointF(allow->width() / 2, allow->height() / 2)).toPoint();
    QTest::mouseClick(peek, Qt::LeftButton, Qt::NoModifier, centre);

    // The hook script exits once the server answers the held request, and its standard output
    // carries the decision.
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 20000);
    const QJsonObject decision = decisionIn(hook->readAllStandardOutput());
    QCOMPARE(decision.value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
    QCOMPARE(m_delegate->sessionManager().findSession(QStringLiteral("4f1c2a9e-0000-4000-8000-00000000e1d0"))->state(), SessionState::working);
    // Once the request is answered, the card closes and the notch goes back to compact, while the
    // user's window keeps focus throughout.
    QTRY_VERIFY_WITH_TIMEOUT(!peekWindow(), windowTimeout);
    QCOMPARE(m_delegate->notchController()->stateMachine().state(), NotchState::compact);
    QVERIFY(user.isActive());
}

int main(int argc, char** argv)
{
    // `x` is null when no display could be started, and initTestCase then skips the test.
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    QApplication app(argc, argv);
    TestNotchRoad test(x.get());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notchroad.moc"
