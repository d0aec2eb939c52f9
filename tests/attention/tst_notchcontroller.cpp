/*
 * Runs NotchController against the recording kit, a fake clock and a real SessionManager whose
 * store lives in a temporary directory, then checks the kit's request log, the state machine and
 * the view model. Each test gets a fresh controller from init(). Hook events enter only through
 * send(), which goes to the session registry first, then to the controller, and then drains the
 * main-thread queue, because panel calls and their completions run from that queue. Time moves
 * only through FakeNotchClock::advance, so the debounce and card time-outs fire exactly when a
 * test says, and pendingCount() shows any timer left behind.
 */
#include "attention/fakenotchclock.h"
#include "attention/notchcontroller.h"
#include "attention/notchviewmodel.h"
#include "attention/recordingnotchpanelkit.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// external carries only a name and a rectangle, so cards on it sit 4 under its top edge; builtIn
// carries two more values, and its 38 shows up in peekFrame rows as the inset that cards sit 4
// below.
const NotchDisplay external{nullptr, QStringLiteral("External"), QRect(0, 0, 1920, 1080)};
const NotchDisplay builtIn{nullptr, QStringLiteral("Built-in"), QRect(1920, 0, 1512, 982), 38, 200};

// The hook events that put a session in each state.
QString eventFor(const QString& state)
{
    // Each value is a JSON fragment without braces, because send() splices it in after the
    // session_id member.
    static const QHash<QString, QString> fields = {
        {"permission", R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"})"},
        {"question", R"("hook_event_name":"Notification","notification_type":"elicitation_dialog")"},
        {"working", R"("hook_event_name":"UserPromptSubmit","prompt":"go on")"},
        {"ready", R"("hook_event_name":"Stop","last_assistant_message":"All done.")"},
        {"ended", R"("hook_event_name":"SessionEnd")"},
    };
    // An unknown state stops the run, so a typo in test data cannot quietly send an event with no
    // hook fields.
    if (!fields.contains(state))
        qFatal("no event for %s", qPrintable(state));
    return fields.value(state);
}

// The card's actions, and a line in the kit's log for every card built.
class RecordingViews : public NotchViewFactory
{
public:
    // The log is the kit's own request list, so "card <id>" lines land in order between the panel
    // requests.
    explicit RecordingViews(QStringList& log) : m_log(log) {}

    NotchPanelViews panelViews(NotchViewModel&) override { return {}; }
    // Keeps the latest card's actions so cardActions() can call them; the empty builder is never
    // used by the recording kit.
    NotchViewBuilder peekCard(TovSession* session, NotchPeekCardActions actions) override
    {
        m_log.append(QStringLiteral("card ") + session->id());
        card = std::move(actions);
        return {};
    }

    NotchPeekCardActions card;

private:
    QStringList& m_log;
};

} // namespace

// Needed so QFETCH can read NotchDisplay columns in the startsCompactOnTheHousingDisplay and
// peekFrame rows.
Q_DECLARE_METATYPE(NotchDisplay)

class TestNotchController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void viewModelSummary_data();
    void viewModelSummary();
    void startsCompactOnTheHousingDisplay_data();
    void startsCompactOnTheHousingDisplay();
    void peekFrame_data();
    void peekFrame();
    void secondSessionReplacesTheCard();
    void attentionWhileExpandedGetsNoCard();
    void hoverWithACardExpands();
    void hoverSettlesBeforeItCounts();
    void cardActions_data();
    void cardActions();
    void noAliveSessionReturnsToCompact_data();
    void noAliveSessionReturnsToCompact();
    void stopWhilePeeking();
    void stopBeforeTheStartTaskRan();
    void settingsCollapsesTheExpandedPanel();
    void noDisplayShowsNothing();
    void goneControllerLeavesNoTask();

private:
    // Moves a session into the state through a hook event, as the delegate would: registry, then notch.
    void send(const QString& sessionID, const QString& state);
    void startController();
    // Rests the pointer on the panel (or takes it away) for long enough to count.
    void hover(bool over);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    // Kept across tests: init() refills its screens, turns windows back on and empties its log;
    // its panel and peek pointers are QPointers, so they go null once the controller frees them.
    RecordingNotchPanelKit m_kit;
    std::unique_ptr<RecordingViews> m_views;
    // Also kept across tests; each test should leave no pending timer, which several tests check
    // with pendingCount().
    FakeNotchClock m_clock;
    std::unique_ptr<NotchController> m_controller;
};

void TestNotchController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Points HOME and the XDG data location into the temporary directory, so whatever the session
    // code writes under them stays inside the test's directory.
    qputenv("HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    m_sessions = std::make_unique<SessionManager>(
        std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db"))), LiveProcessChecker::shared());
    m_kit.screens = {external, builtIn};
    m_kit.panelsHaveWindows = true;
    // Drops requests logged by the previous test, such as the fade-outs and hides from its
    // teardown.
    m_kit.take();
    m_views = std::make_unique<RecordingViews>(m_kit.requests);
    m_controller = std::make_unique<NotchController>(*m_sessions, m_kit, m_views.get(), m_clock);
    // The test makes this connection itself, so sessions needing attention reach the controller
    // the same way the application routes them.
    connect(m_sessions.get(), &SessionManager::needsAttention, m_controller.get(),
            [this](TovSession* session) { m_controller->sessionStateChanged(session); });
}

void TestNotchController::cleanup()
{
    // The controller goes before the views and sessions it was given; the posted tasks then run so
    // queued completions and deleteLater'd peek panels are handled while everything else is still
    // alive.
    m_controller.reset();
    m_views.reset();
    m_sessions.reset();
    runPostedTasks();
    m_dir.reset();
}

void TestNotchController::send(const QString& sessionID, const QString& state)
{
    // For session "s" and state "ended" this builds
    // {"session_id":"s","hook_event_name":"SessionEnd"}.
    const QByteArray body = R"({"session_id":")" + sessionID.toUtf8() + R"(",)" + eventFor(state).toUtf8() + "}";
    const std::optional<HookEvent> event = HookEvent::decode(body);
    QVERIFY(event);
    m_sessions->handleEvent(*event);
    // Runs after handleEvent so the controller sees the registry already updated.
    m_controller->sessionsChanged();
    runPostedTasks();
}

void TestNotchController::startController()
{
    m_controller->start();
    runPostedTasks();
    // With the hover value settled, the first test hover() is treated as a real change and not as
    // the starting value.
    m_clock.advance(NotchController::hoverDebounceMilliseconds);  // the first hover value settles
    QCOMPARE(m_kit.take(), QStringList({"create", "showCompact Built-in"}));
}

void TestNotchController::hover(bool over)
{
    QVERIFY(m_kit.panel);
    m_kit.panel->setHovering(over);
    // Waits out the full debounce before draining the queue, so the settled hover has reached the
    // state machine and the panel.
    m_clock.advance(NotchController::hoverDebounceMilliseconds);
    runPostedTasks();
}

void TestNotchController::viewModelSummary_data()
{
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<int>("attentionCount");
    QTest::addColumn<bool>("working");
    QTest::addColumn<QVariant>("mostUrgent");
    QTest::addColumn<QString>("leading");
    const QVariant none;
    const QVariant permission = QVariant::fromValue(SessionState::needsPermission);
    const QVariant question = QVariant::fromValue(SessionState::hasQuestion);
    QTest::newRow("no session") << QStringList{} << 0 << false << none << "idle";
    QTest::newRow("working and a question") << QStringList{"working", "question"} << 1 << true << question << "questionmark";
    QTest::newRow("permission and a question") << QStringList{"question", "permission"} << 2 << false << permission << "exclamationmark";
    QTest::newRow("only ready") << QStringList{"ready", "ready"} << 0 << false << none << "idle";
    // "a>b" sends both states to one session in that order; here s0 asks for permission, then
    // ends.
    QTest::newRow("an ended session does not count") << QStringList{"permission>ended", "working"} << 0 << true << none << "working";
    QTest::newRow("answered, others work") << QStringList{"permission>working", "working"} << 0 << true << none << "working";
}

void TestNotchController::viewModelSummary()
{
    QFETCH(QStringList, states);
    QFETCH(int, attentionCount);
    QFETCH(bool, working);
    QFETCH(QVariant, mostUrgent);
    QFETCH(QString, leading);
    // Sessions are named s0, s1, …, one for each entry in states.
    for (int i = 0; i < states.size(); ++i) {
        for (const QString& state : states[i].split(u'>'))
            send(QStringLiteral("s%1").arg(i), state);
    }
    const NotchViewModel& model = m_controller->notchViewModel();
    QCOMPARE(model.attentionCount(), attentionCount);
    QCOMPARE(model.hasWorkingSessions(), working);
    QCOMPARE(model.mostUrgentStateValue(), mostUrgent);
    QCOMPARE(model.leadingContent(), leading);
    // The model must list exactly the alive sessions, so an ended one drops out of its list as
    // well as its counts.
    int alive = 0;
    for (const TovSession* session : m_sessions->sessions())
        alive += session->isAlive() ? 1 : 0;
    QCOMPARE(model.sessions().size(), alive);
}

void TestNotchController::startsCompactOnTheHousingDisplay_data()
{
    QTest::addColumn<QList<NotchDisplay>>("displays");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("housing display listed second") << QList<NotchDisplay>{external, builtIn} << "Built-in";
    QTest::newRow("housing display listed first") << QList<NotchDisplay>{builtIn, external} << "Built-in";
    QTest::newRow("no housing anywhere: the first display")
        << QList<NotchDisplay>{external, NotchDisplay{nullptr, "Second", QRect(1920, 0, 800, 600)}} << "External";
}

void TestNotchController::startsCompactOnTheHousingDisplay()
{
    QFETCH(QList<NotchDisplay>, displays);
    QFETCH(QString, chosen);
    m_kit.screens = displays;
    m_controller->start();
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    // start() moves the state machine at once, but the panel is created and shown only when the
    // queued task runs.
    QCOMPARE(m_kit.requests, QStringList());  // the kit is asked later, from the main thread's queue
    runPostedTasks();
    QCOMPARE(m_kit.take(), QStringList({"create", "showCompact " + chosen}));

    send(QStringLiteral("s"), QStringLiteral("permission"));
    // Rebuilds the expected peek frame from the chosen display; the card is always 300 by 52 in
    // these rows.
    const NotchDisplay target = chosen == builtIn.name ? builtIn : displays.first();
    const QRect frame = NotchController::peekFrame(target);
    QCOMPARE(m_kit.take(), QStringList({"card s", QStringLiteral("peek %1 %2,%3 300x52").arg(chosen).arg(frame.x()).arg(frame.y()),
                                        "fadeIn"}));
}

void TestNotchController::peekFrame_data()
{
    QTest::addColumn<NotchDisplay>("display");
    QTest::addColumn<QRect>("frame");
    // x = (1920 − 300) / 2 = 810, centred; y = 0 + 4.
    QTest::newRow("no housing: 4 under the top") << external << QRect(810, 4, 300, 52);
    // x = 1920 + 1512 / 2 − 300 / 2 = 2526; y = 38 + 4 = 42.
    QTest::newRow("housing: 4 under the safe area") << builtIn << QRect(1920 + 756 - 150, 42, 300, 52);
    // x = 100 + 1000 / 2 − 150 = 450; y = 1080 + 4, so the frame follows the display's own origin.
    QTest::newRow("display below another") << NotchDisplay{nullptr, "Low", QRect(100, 1080, 1000, 700)}
                                           << QRect(450, 1084, 300, 52);
}

void TestNotchController::peekFrame()
{
    QFETCH(NotchDisplay, display);
    QFETCH(QRect, frame);
    QCOMPARE(NotchController::peekFrame(display), frame);
}

// Two sessions asking 2 s apart: the first card goes, the second comes, and its time-out counts from then.
void TestNotchController::secondSessionReplacesTheCard()
{
    startController();
    send(QStringLiteral("one"), QStringLiteral("permission"));
    // 2526,42 is the builtIn frame worked out in peekFrame_data.
    QCOMPARE(m_kit.take(), QStringList({"card one", "peek Built-in 2526,42 300x52", "fadeIn"}));
    m_clock.advance(2000);
    send(QStringLiteral("two"), QStringLiteral("question"));
    QCOMPARE(m_kit.take(), QStringList({"fadeOut", "card two", "peek Built-in 2526,42 300x52", "fadeIn"}));
    QCOMPARE(m_controller->stateMachine().peekSessionID(), std::optional<QString>("two"));

    // The first card's time-out would fall here; nothing happens because replacing the card
    // restarted the time-out.
    m_clock.advance(3000);  // 5 s after the first card
    QCOMPARE(m_kit.take(), QStringList());
    QCOMPARE(m_controller->stateMachine().state(), NotchState::peeking);
    m_clock.advance(2000);  // 5 s after the second
    QCOMPARE(m_kit.take(), QStringList({"fadeOut"}));
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    // The replaced card's timer was cancelled, not just left to run out.
    QCOMPARE(m_clock.pendingCount(), 0);
}

void TestNotchController::attentionWhileExpandedGetsNoCard()
{
    startController();
    hover(true);
    QCOMPARE(m_kit.take(), QStringList({"expand Built-in", "makeKey"}));

    send(QStringLiteral("s"), QStringLiteral("permission"));
    // While expanded, attention shows no card, and 391 confirms no card time-out was scheduled
    // either.
    QCOMPARE(m_kit.take(), QStringList());
    QCOMPARE(m_clock.pendingCount(), 0);
    // The attention is still counted, so the expanded panel can show it.
    QCOMPARE(m_controller->notchViewModel().attentionCount(), 1);

    hover(false);
    QCOMPARE(m_kit.take(), QStringList({"showCompact Built-in"}));
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
}

void TestNotchController::hoverWithACardExpands()
{
    startController();
    send(QStringLiteral("s"), QStringLiteral("question"));
    m_kit.take();
    // Hovers one second into the card, well inside its time-out.
    m_clock.advance(1000);
    hover(true);
    QCOMPARE(m_kit.take(), QStringList({"fadeOut", "expand Built-in", "makeKey"}));
    QCOMPARE(m_controller->stateMachine().state(), NotchState::expanded);
    QCOMPARE(m_clock.pendingCount(), 0);  // the card's time-out went with it

    // A panel without a window is expanded all the same; there is nothing to make key.
    m_kit.panelsHaveWindows = false;
    // Stop and start build a fresh panel, which now has no window because panelsHaveWindows is
    // false.
    m_controller->stop();
    runPostedTasks();
    m_controller->start();
    runPostedTasks();
    m_kit.take();
    hover(true);
    QCOMPARE(m_kit.take(), QStringList({"expand Built-in"}));
}

void TestNotchController::hoverSettlesBeforeItCounts()
{
    startController();
    m_kit.panel->setHovering(true);
    m_clock.advance(100);
    // Each change of the hover value restarts the debounce wait, so this flicker never counts.
    m_kit.panel->setHovering(false);  // gone again within the debounce time
    m_clock.advance(100);
    m_kit.panel->setHovering(true);
    // One millisecond short of the debounce after the last change, so still compact.
    m_clock.advance(NotchController::hoverDebounceMilliseconds - 1);
    runPostedTasks();
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    m_kit.panel->setHovering(true);  // a repeat does not restart the wait
    m_clock.advance(1);
    runPostedTasks();
    QCOMPARE(m_controller->stateMachine().state(), NotchState::expanded);
    QCOMPARE(m_kit.take(), QStringList({"expand Built-in", "makeKey"}));
}

void TestNotchController::cardActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("callbacksSet");
    QTest::addColumn<QString>("call");
    QTest::newRow("tap, focus set") << "tap" << true << "focus s";
    QTest::newRow("tap, nothing set") << "tap" << false << "";
    QTest::newRow("allow, allow set") << "allow" << true << "allow s";
    QTest::newRow("allow, nothing set") << "allow" << false << "";
    QTest::newRow("detail, show set") << "showRequest" << true << "show s";
    QTest::newRow("detail, nothing set") << "showRequest" << false << "";
}

void TestNotchController::cardActions()
{
    QFETCH(QString, action);
    QFETCH(bool, callbacksSet);
    QFETCH(QString, call);
    QStringList calls;
    NotchViewModel& model = m_controller->notchViewModel();
    if (callbacksSet) {
        model.onFocusSession = [&](TovSession* session) { calls.append("focus " + session->id()); };
        model.onAllowSession = [&](TovSession* session) { calls.append("allow " + session->id()); };
        model.onShowPermissionRequest = [&](TovSession* session) { calls.append("show " + session->id()); };
    }
    startController();
    send(QStringLiteral("s"), QStringLiteral("permission"));
    m_kit.take();

    const NotchPeekCardActions& card = m_views->card;
    (action == "tap" ? card.tap : action == "allow" ? card.allow : card.showRequest)();
    // With no callback set, the action does nothing beyond closing the card, which 471 to 473
    // check in every row.
    QCOMPARE(calls, call.isEmpty() ? QStringList{} : QStringList{call});
    QCOMPARE(m_kit.take(), QStringList({"fadeOut"}));
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    QCOMPARE(m_clock.pendingCount(), 0);
}

void TestNotchController::noAliveSessionReturnsToCompact_data()
{
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("card shown") << false << QStringList{"fadeOut"};
    // Ending the last alive session collapses an expanded panel, and 480 fades out a shown card.
    QTest::newRow("panel expanded") << true << QStringList{"showCompact Built-in"};
}

void TestNotchController::noAliveSessionReturnsToCompact()
{
    QFETCH(bool, expanded);
    QFETCH(QStringList, requests);
    startController();
    send(QStringLiteral("s"), QStringLiteral("permission"));
    if (expanded)
        hover(true);
    m_kit.take();

    send(QStringLiteral("s"), QStringLiteral("ended"));
    QCOMPARE(m_kit.take(), requests);
    QCOMPARE(m_controller->stateMachine().state(), NotchState::compact);
    QCOMPARE(m_controller->notchViewModel().attentionCount(), 0);
}

void TestNotchController::stopWhilePeeking()
{
    startController();
    send(QStringLiteral("s"), QStringLiteral("permission"));
    m_kit.take();
    // stop() fades out the card at once, but the panel is hidden only when the queued task runs.
    m_controller->stop();
    QCOMPARE(m_kit.take(), QStringList({"fadeOut"}));
    runPostedTasks();
    QCOMPARE(m_kit.take(), QStringList({"hide"}));
    QCOMPARE(m_clock.pendingCount(), 0);

    // Once stopped, attention shows no card and, as 512 checks, no time-out fires later.
    send(QStringLiteral("t"), QStringLiteral("question"));
    m_clock.advance(NotchController::peekTimeoutMilliseconds);
    QCOMPARE(m_kit.take(), QStringList());
    QCOMPARE(m_controller->stateMachine().state(), NotchState::hidden);
}

// A display-mode change that switches the notch off right after switching it on leaves nothing shown.
void TestNotchController::stopBeforeTheStartTaskRan()
{
    // stop() runs before the queued start task, so the panel is never created or shown.
    m_controller->start();
    m_controller->stop();
    runPostedTasks();
    QCOMPARE(m_kit.take(), QStringList());
}

void TestNotchController::settingsCollapsesTheExpandedPanel()
{
    startController();
    // Collapsing an already compact panel asks the kit for nothing.
    m_controller->collapse();
    runPostedTasks();
    QCOMPARE(m_kit.take(), QStringList());
    hover(true);
    m_kit.take();
    m_controller->collapse();
    runPostedTasks();
    QCOMPARE(m_kit.take(), QStringList({"showCompact Built-in"}));
}

void TestNotchController::noDisplayShowsNothing()
{
    // With no display the panel is still created but never shown, even when a session asks for
    // attention.
    m_kit.screens.clear();
    m_controller->start();
    runPostedTasks();
    send(QStringLiteral("s"), QStringLiteral("permission"));
    QCOMPARE(m_kit.take(), QStringList({"create"}));
    QCOMPARE(m_controller->notchScreen().has_value(), false);
}

void TestNotchController::goneControllerLeavesNoTask()
{
    startController();
    send(QStringLiteral("s"), QStringLiteral("permission"));
    // Leaves a hover debounce, a card time-out and a queued collapse pending when the controller
    // goes.
    m_kit.panel->setHovering(true);
    m_controller->collapse();
    m_controller.reset();
    // Advances past the card time-out; every timer must already be cancelled, so nothing calls
    // into the destroyed controller.
    m_clock.advance(NotchController::peekTimeoutMilliseconds);
    runPostedTasks();
    QCOMPARE(m_clock.pendingCount(), 0);
    // The controller took its panel with it.
    QVERIFY(!m_kit.panel);
}

QTEST_MAIN(TestNotchController)
#include "tst_notchcontroller.moc"
