/*
 * Drives a MenuBarView over a real SessionManager and SessionStore kept in a temporary directory,
 * feeds it decoded hook events, and checks the results: screens, attention sections, counts, row
 * texts, buttons, spoken text, and the callbacks that row actions invoke. Before each test or data
 * row, init builds a fresh store, manager and view that share one FakeClock, and wires every
 * action callback to append a "verb id" entry to m_calls. Events go through send, which waits
 * until the list model is no longer pending, because the view applies changes a frame later. row
 * looks up a session's row view model and lays out its tool line, so button visibility is settled
 * before it is read. Time rules such as the three-second attention hold are driven by advancing
 * the fake clock rather than by sleeping.
 */
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "sessions/tovsession.h"
#include "views/common/sessionlistmodel.h"
#include "views/popover/menubarview.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Every test starts from this fixed instant, so clock-derived values come out the same on each
// run.
const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A settable time source. The manager and the view both read it through lambdas, so advancing it
// moves "now" for both at once without any real waiting.
struct FakeClock {
    QDateTime now = start;
    // Seconds become whole milliseconds by truncation: advance(1.0) adds 1000 ms, and
    // advance(2.9995) adds 2999 ms.
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }
};

} // namespace

// The popover's view model over a real registry and store, fed hook events: which screen shows, the
// attention rules and the main list's sections, the rows' texts and buttons, and where each action leaves.
class TestMenuBarView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before every test function and every data row, so each row starts with an
    // empty database and no sessions.
    void init();
    // Destroys the view before the manager, because the view was built from a reference to
    // *m_sessions.
    void cleanup();
    void screenSwitch_data();
    void screenSwitch();
    void attentionHold_data();
    void attentionHold();
    void holdRunsOutWithoutPolling();
    void answeredSessionLeavesWhenItsHoldRunsOut_data();
    void answeredSessionLeavesWhenItsHoldRunsOut();
    void sectionsAndCounts();
    void listFollowsWithoutReset();
    void burstAppliedOnceAFrame();
    void rowTexts_data();
    void rowTexts();
    void rowButtons_data();
    void rowButtons();
    void rowSpoken_data();
    void rowSpoken();
    void answersSayWhatTheyAnswer();
    void rowActionsLeaveThroughTheCallbacks();
    void allowPressedUntilTheStateChanges();

private:
    // The event, once the list has applied it (a frame later).
    TovSession* send(const QString& id, const QString& fields);
    // Spins the event loop for up to five seconds until the list model is no longer pending.
    // Returns false on timeout.
    bool listApplied() const;
    // Null when the session has no row, for example once it has ended and left the list.
    SessionRowViewModel* row(const QString& id) const;

    // Holds the database and the XDG data home for one test. Replacing or resetting it removes the
    // old directory and its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared because the lambdas given to the manager and the view each hold a copy, which keeps
    // the clock alive for as long as they do.
    std::shared_ptr<FakeClock> m_clock;
    // Declared before m_view, so even without cleanup the view is destroyed first and never
    // outlives the manager it refers to.
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<MenuBarView> m_view;
    // One entry per callback invocation, such as "deny p", "denyAndStop p" or "answer2 p", in call
    // order.
    QStringList m_calls;
    // What hasAlwaysAllowSuggestions reports for every session. init sets it back to false.
    bool m_suggestions = false;
};

void TestMenuBarView::init()
{
    // A new directory per run, so sessions stored by an earlier row cannot leak into this one.
    m_dir = std::make_unique<QTemporaryDir>();
    // XDG_DATA_HOME points into the temporary directory, so anything written under the standard
    // per-user data location stays inside it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    m_clock = std::make_shared<FakeClock>();
    // A local copy, so the lambdas capture the shared_ptr by value and do not depend on this.
    auto clock = m_clock;
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    // The manager stamps its sessions with the fake clock's time, not the wall clock.
    m_sessions = std::make_unique<SessionManager>(store, LiveProcessChecker::shared(), [clock] { return clock->now; });
    // Loads from a store that was just created, so the registry starts with no sessions.
    m_sessions->loadSessions();
    // The view reads the same clock as the manager, so its attention holds are measured against
    // the same timestamps the manager sets.
    m_view = std::make_unique<MenuBarView>(*m_sessions, nullptr, std::nullopt, std::nullopt,
                                           [clock] { return clock->now; });
    m_calls.clear();
    m_suggestions = false;
    // record(verb) returns a one-session callback that logs the verb followed by a space and the
    // session id.
    const auto record = [this](const QString& what) {
        return [this, what](TovSession* session) { m_calls.append(what + u' ' + session->id()); };
    };
    m_view->onFocusSession = record(QStringLiteral("focus"));
    m_view->onAllowSession = record(QStringLiteral("allow"));
    m_view->onAlwaysAllowSession = record(QStringLiteral("alwaysAllow"));
    m_view->onKillSession = record(QStringLiteral("kill"));
    // Logs "deny" or "denyAndStop", depending on andStop, so the two kinds of deny can be told
    // apart.
    m_view->onDenySession = [this](TovSession* session, bool andStop) {
        m_calls.append(QStringLiteral("deny%1 ").arg(andStop ? QStringLiteral("AndStop") : QString()) + session->id());
    };
    // The index is joined to the word, so answering option 2 of session p logs "answer2 p".
    m_view->onAnswerQuestion = [this](TovSession* session, int index) {
        m_calls.append(QStringLiteral("answer%1 ").arg(index) + session->id());
    };
    // Reads m_suggestions at call time, so a test can set it before sending its event.
    m_view->hasAlwaysAllowSuggestions = [this](TovSession*) { return m_suggestions; };
}

void TestMenuBarView::cleanup()
{
    // The view goes first, because it refers to the manager.
    m_view.reset();
    m_sessions.reset();
}

TovSession* TestMenuBarView::send(const QString& id, const QString& fields)
{
    // Wraps the fields into one event with id and cwd "/work/<id>". For example, id s1 with
    // "hook_event_name":"Stop" decodes
    // {"session_id":"s1","cwd":"/work/s1","hook_event_name":"Stop"}. The result of decode is
    // dereferenced without a check.
    m_sessions->handleEvent(
        *HookEvent::decode(QStringLiteral(R"({"session_id":"%1","cwd":"/work/%1",%2})").arg(id, fields).toUtf8()));
    listApplied();
    return m_sessions->findSession(id);
}

bool TestMenuBarView::listApplied() const
{
    // qWaitFor processes events while it waits, which lets the view's deferred list pass run.
    return QTest::qWaitFor([this] { return !m_view->sessions()->isPending(); }, 5000);
}

SessionRowViewModel* TestMenuBarView::row(const QString& id) const
{
    // Laid out as the popover's row would be: what its tool line draws decides whether Allow stands.
    SessionRowViewModel* found = m_view->rowOf(m_sessions->findSession(id));
    if (found)
        found->layOutToolLine(320, 4, QFont(), QFont());
    return found;
}

void TestMenuBarView::screenSwitch_data()
{
    // Navigation actions applied in order, and the screen name expected afterwards.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("screen");

    // With nothing opened, the popover shows the main list.
    QTest::newRow("nothing open") << QStringList{} << "main";
    QTest::newRow("search") << QStringList{"search"} << "browser";
    // Opening the picker from the browser replaces the browser; going back from the picker returns
    // to the browser.
    QTest::newRow("picker closes the browser") << QStringList{"browser", "picker"} << "picker";
    QTest::newRow("picker back shows the browser") << QStringList{"browser", "picker", "pickerBack"} << "browser";
    QTest::newRow("project over the picker") << QStringList{"browser", "picker", "project"} << "project";
    // Leaving a project lands on the main list, not on the picker or the browser it was reached
    // through.
    QTest::newRow("project back lands on the main list") << QStringList{"browser", "picker", "project", "projectBack"}
                                                         << "main";
    QTest::newRow("chat over the browser") << QStringList{"browser", "chat"} << "chat";
    QTest::newRow("closing the chat shows the browser") << QStringList{"browser", "chat", "chatBack"} << "browser";
    // A chat can also open on top of a project selected directly from the main screen.
    QTest::newRow("chat over the project") << QStringList{"project", "chat"} << "chat";
}

void TestMenuBarView::screenSwitch()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, screen);

    // A working session for the chat steps to open.
    TovSession* session = send(QStringLiteral("s1"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    // Maps each step name to the matching view call. A name that matches nothing is skipped.
    for (const QString& step : steps) {
        if (step == QLatin1String("search"))
            m_view->openSearch();
        else if (step == QLatin1String("browser"))
            m_view->openBrowser();
        else if (step == QLatin1String("picker"))
            m_view->openNewSessionPicker();
        else if (step == QLatin1String("pickerBack"))
            m_view->closeNewSessionPicker();
        else if (step == QLatin1String("project"))
            m_view->selectProject(RecentProject{QStringLiteral("-work-p"), QStringLiteral("/work/p"), QStringLiteral("p"), {}, {}});
        else if (step == QLatin1String("projectBack"))
            m_view->closeProject();
        else if (step == QLatin1String("chat"))
            m_view->openChat(session);
        else if (step == QLatin1String("chatBack"))
            m_view->closeChat();
    }
    // Only the final screen is checked, not the screens in between.
    QCOMPARE(m_view->screen(), screen);
    // Only a sequence that includes a search step asks the screen to focus its search field on
    // appearing.
    QCOMPARE(m_view->focusSearchOnAppear(), steps.contains(QStringLiteral("search")));
    // The store keeps the row of the session a chat shows, also once it ended.
    m_sessions->markEnded(session);
    // After the session ends, it stays among the stored sessions in use exactly when the final
    // screen is a chat showing it.
    QCOMPARE(m_sessions->storedSessionsInUse().contains(QStringLiteral("s1")), screen == QLatin1String("chat"));
}

void TestMenuBarView::attentionHold_data()
{
    QTest::addColumn<QString>("state");         // the event that sets the state
    QTest::addColumn<double>("attentionAgo");   // seconds since the last attention moment; < 0: none
    QTest::addColumn<bool>("alive");
    QTest::addColumn<int>("section");           // -1: not listed

    const QString working = QStringLiteral(R"("hook_event_name":"UserPromptSubmit")");
    const QString ready = QStringLiteral(R"("hook_event_name":"Stop")");
    const QString asking = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")");
    // A permission request counts as attention on its own, with no date override: -1 means the
    // event's own date is kept.
    QTest::newRow("needs permission") << asking << -1.0 << true << int(MenuBarView::attentionSection);
    // The hold lasts three seconds. 2.999 s is still inside it, while exactly 3.0 s is already
    // out, so the session moves to its state's section.
    QTest::newRow("working, attention 1 s ago") << working << 1.0 << true << int(MenuBarView::attentionSection);
    QTest::newRow("working, attention 2.999 s ago") << working << 2.999 << true << int(MenuBarView::attentionSection);
    QTest::newRow("working, attention 3 s ago") << working << 3.0 << true << int(MenuBarView::workingSection);
    QTest::newRow("ready, attention 1 s ago") << ready << 1.0 << true << int(MenuBarView::attentionSection);
    // A ready session whose attention moment is long past falls back to the ready section.
    QTest::newRow("ready, attention long ago") << ready << 60.0 << true << int(MenuBarView::readySection);
    // -5 puts the attention moment five seconds after now, and such a session still counts as
    // held.
    QTest::newRow("attention in the future") << working << -5.0 << true << int(MenuBarView::attentionSection);
    // An ended session has no row even while it is asking, so its expected section is -1.
    QTest::newRow("needs permission but ended") << asking << -1.0 << false << -1;
}

void TestMenuBarView::attentionHold()
{
    QFETCH(QString, state);
    QFETCH(double, attentionAgo);
    QFETCH(bool, alive);
    QFETCH(int, section);

    TovSession* session = send(QStringLiteral("s1"), state);
    // Places the attention moment attentionAgo seconds before now: 1.0 sets now minus 1000 ms, and
    // -5.0 sets now plus 5000 ms.
    if (attentionAgo != -1.0)
        session->setLastAttentionDate(m_clock->now.addMSecs(qint64(-attentionAgo * 1000)));
    if (!alive)
        m_sessions->markEnded(session);
    // Recomputes the sections right away instead of waiting for the next list pass.
    m_view->refreshSections();

    // isAttention is also true for the ended session that asks permission, even though that
    // session is not listed; only attentionSessionIDs requires a listed row.
    QCOMPARE(m_view->isAttention(*session), section == MenuBarView::attentionSection || (!alive && section < 0));
    QCOMPARE(m_view->attentionSessionIDs().contains(QStringLiteral("s1")), section == MenuBarView::attentionSection);
    // rowOf gives -1 for a session with no row, which the next check pairs with section -1.
    const int row = m_view->sessions()->rowOf(session);
    QCOMPARE(row >= 0, section >= 0);
    if (row >= 0)
        QCOMPARE(m_view->sessions()->data(m_view->sessions()->index(row), SessionListModel::GroupRole).toInt(), section);
}

// A session leaves "Needs Attention" when its hold runs out, by one timer set for that moment.
void TestMenuBarView::holdRunsOutWithoutPolling()
{
    // The request puts the session straight into attention.
    TovSession* session = send(QStringLiteral("s1"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    QCOMPARE(m_view->attentionCount(), 1);
    // The tool ran, so the state is working, but the request's hold is still running.
    send(QStringLiteral("s1"), QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"Bash")"));
    QCOMPARE(session->state(), SessionState::working);
    QCOMPARE(m_view->attentionCount(), 1);   // held for 3 s after the request
    // The spy starts after the hold began, so it counts only the change made when the hold ends.
    QSignalSpy counts(m_view.get(), &MenuBarView::countsChanged);
    // Exactly the three seconds that attentionHold showed to be outside the hold.
    m_clock->advance(3.0);
    // Lets real time pass, up to five seconds, until the working count shows the session.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->workingCount(), 1, 5000);
    QCOMPARE(m_view->attentionCount(), 0);
    // The move from attention to working is announced once, not once per poll.
    QCOMPARE(counts.count(), 1);
}

void TestMenuBarView::answeredSessionLeavesWhenItsHoldRunsOut_data()
{
    QTest::addColumn<QString>("asks");     // the event that makes the session wait for the user
    QTest::addColumn<QString>("answer");   // how it is answered within its hold
    QTest::addColumn<int>("section");      // where it goes when the hold runs out

    const QString permission = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")");
    const QString question = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion")");
    // Allowing and running the tool lead to working; deny-and-stop leads to ready.
    QTest::newRow("allowed") << permission << "allow" << int(MenuBarView::workingSection);
    QTest::newRow("denied and stopped") << permission << "denyAndStop" << int(MenuBarView::readySection);
    // For "tool ran" and "question answered", the answer is the name of the hook event that is
    // sent.
    QTest::newRow("tool ran") << permission << "PostToolUse" << int(MenuBarView::workingSection);
    QTest::newRow("question answered") << question << "PostToolUse" << int(MenuBarView::workingSection);
}

// Answered within its hold, a session stays under "Needs Attention" without changing section; the hold's
// timer is set by that answer, so it leaves when the hold runs out with no later event. The sessions have
// no folder: no git look-up comes back meanwhile to regroup the list.
void TestMenuBarView::answeredSessionLeavesWhenItsHoldRunsOut()
{
    QFETCH(QString, asks);
    QFETCH(QString, answer);
    QFETCH(int, section);

    // The same as send but without cwd, so the session has no folder.
    const auto sendWithoutFolder = [this](const QString& fields) {
        m_sessions->handleEvent(*HookEvent::decode(QStringLiteral(R"({"session_id":"s1",%1})").arg(fields).toUtf8()));
        listApplied();
        return m_sessions->findSession(QStringLiteral("s1"));
    };
    TovSession* session = sendWithoutFolder(asks);
    QVERIFY(!session->cwd());
    QCOMPARE(m_view->attentionCount(), 1);
    // One second into the request's hold.
    m_clock->advance(1.0);
    if (answer == QLatin1String("allow"))
        m_sessions->applyPermissionAnswer(session, false);
    else if (answer == QLatin1String("denyAndStop"))
        m_sessions->applyPermissionAnswer(session, true);
    else
        sendWithoutFolder(QStringLiteral(R"("hook_event_name":"%1","tool_name":"%2")").arg(answer, *session->toolName()));
    // Checks that the answer really left the waiting states before checking that the row is still
    // held.
    QVERIFY(session->state() != SessionState::needsPermission && session->state() != SessionState::hasQuestion);
    QVERIFY(listApplied());
    QCOMPARE(m_view->attentionCount(), 1);   // held
    // Now three seconds after the answer and four after the request, so the hold is over whichever
    // moment it counts from.
    m_clock->advance(3.0);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->attentionCount(), 0, 5000);
    // The only session, so its row is at index 0.
    QCOMPARE(m_view->sessions()->data(m_view->sessions()->index(0), SessionListModel::GroupRole).toInt(), section);
}

void TestMenuBarView::sectionsAndCounts()
{
    // No session is alive before any event has arrived.
    QCOMPARE(m_view->aliveCount(), 0);
    send(QStringLiteral("w1"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    send(QStringLiteral("p"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    send(QStringLiteral("w2"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    // A ready session that is then ended; it must drop out of every count.
    TovSession* ended = send(QStringLiteral("gone"), QStringLiteral(R"("hook_event_name":"Stop")"));
    m_sessions->markEnded(ended);
    // markEnded does not go through send, so this waits for the list pass itself.
    QVERIFY(listApplied());

    QCOMPARE(m_view->attentionCount(), 1);
    QCOMPARE(m_view->readyCount(), 0);
    QCOMPARE(m_view->workingCount(), 2);
    // Counts the three alive sessions: one needing attention and two working. The ended one is
    // left out.
    QCOMPARE(m_view->activeCountText(), QStringLiteral("3 active"));
    QStringList order;
    for (int i = 0; i < m_view->sessions()->count(); ++i)
        order.append(m_view->sessions()->sessionAt(i)->id());
    QCOMPARE(order, (QStringList{"p", "w1", "w2"}));   // attention first, then the registry's order
}

// The list model follows sessions by moves, inserts and removals, never by a reset.
void TestMenuBarView::listFollowsWithoutReset()
{
    // Checks the model's consistency on every change for the rest of the test, and reports
    // failures through QtTest.
    QAbstractItemModelTester tester(m_view->sessions(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(m_view->sessions(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(m_view->sessions(), &QAbstractItemModel::rowsMoved);
    send(QStringLiteral("a"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    send(QStringLiteral("b"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    // Keeps b's row object so the test can show it is the same object after the move, not a
    // rebuilt one.
    QObject* rowOfB = m_view->sessions()->rowObjectAt(1);
    // b starts asking, which lifts it above a into the attention section at row 0.
    send(QStringLiteral("b"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    QCOMPARE(m_view->sessions()->sessionAt(0)->id(), QStringLiteral("b"));
    QCOMPARE(m_view->sessions()->rowObjectAt(0), rowOfB);   // the same row, moved
    // Exactly one move, with no remove-and-insert in its place.
    QCOMPARE(moves.count(), 1);
    // Ending a takes its row out of the list.
    m_sessions->markEnded(m_sessions->findSession(QStringLiteral("a")));
    QVERIFY(listApplied());
    QCOMPARE(m_view->sessions()->count(), 1);
    // None of these changes reset the model.
    QCOMPARE(resets.count(), 0);
}

// A burst of events between two frames costs the list one pass, and each changed row one announcement.
void TestMenuBarView::burstAppliedOnceAFrame()
{
    send(QStringLiteral("a"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    send(QStringLiteral("b"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    SessionListModel* list = m_view->sessions();
    // Attached after a and b exist, so it checks only the burst that follows.
    QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy groups(list, &SessionListModel::groupsChanged);
    QSignalSpy rowChanges(list, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(list, &QAbstractItemModel::modelReset);
    QSignalSpy counts(m_view.get(), &MenuBarView::countsChanged);
    // Spies on the row objects that already exist; c has none until the burst is applied.
    QSignalSpy rowOfA(row(QStringLiteral("a")), &SessionRowViewModel::changed);
    QSignalSpy rowOfB(row(QStringLiteral("b")), &SessionRowViewModel::changed);

    // %1 is filled with the round number, so every event carries a different command or file.
    const QString asking = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls %1"},"tool_detail":"ls %1")");
    const QString working = QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"f%1"},"tool_detail":"f%1")");
    // 20 rounds of 3 sessions make 60 events. Even rounds use the working template and odd rounds
    // the asking one, so the last round, 19, leaves all three sessions asking.
    for (int i = 0; i < 20; ++i) {
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            m_sessions->handleEvent(*HookEvent::decode(
                QStringLiteral(R"({"session_id":"%1","cwd":"/work/%1",%2})")
                    .arg(id, (i % 2 ? asking : working).arg(i))
                    .toUtf8()));
    }
    // Nothing reached the list yet: it shows the sessions as they were.
    QCOMPARE(list->count(), 2);
    // Row a has announced nothing, because no pass has run yet.
    QCOMPARE(rowOfA.count(), 0);
    QVERIFY(listApplied());

    // One pass: a single group change, a single counts change, and one announcement per existing
    // row.
    QCOMPARE(groups.count(), 1);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(rowOfA.count(), 1);
    QCOMPARE(rowOfB.count(), 1);
    QCOMPARE(rowChanges.count(), 3);   // the new group of a and of b, then the changed rows a, b and c at once
    QCOMPARE(resets.count(), 0);
    // c got its row in the same pass.
    QCOMPARE(list->count(), 3);
    QCOMPARE(m_view->attentionCount(), 3);
    // b's detail comes from its last event, round 19.
    QCOMPARE(row(QStringLiteral("b"))->toolDetail(), QStringLiteral("ls 19"));
    // The permission buttons come from the final asking state.
    QVERIFY(row(QStringLiteral("a"))->showsPermissionButtons());
}

void TestMenuBarView::rowTexts_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("statusKind");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("toolDetail");

    // A tool request shows the tool kind, with the tool name and the command as its detail.
    QTest::newRow("needs permission with a tool and detail")
        << R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build"},"tool_detail":"rm -rf build")"
        << "s1" << "tool" << "" << "rm -rf build";
    // A permission notification without a tool falls back to the text kind and shows the message.
    QTest::newRow("needs permission without a tool shows the preview")
        << R"("hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission")"
        << "s1" << "text" << "Claude needs your permission" << "";
    // A question shows fixed waiting text, and its detail is the tool input as JSON indented by
    // four spaces.
    QTest::newRow("question") << R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which?"}]})"
                              << "s1" << "question" << "Waiting for your answer"
                              << "{\n    \"questions\": [\n        {\n            \"question\": \"Which?\"\n        }\n    ]\n}";
    QTest::newRow("working with a prompt") << R"("hook_event_name":"UserPromptSubmit","prompt":"Fix the tests")"
                                           << "s1" << "text" << "Fix the tests" << "";
    // A Stop with nothing else shows just "Ready".
    QTest::newRow("ready without anything") << R"("hook_event_name":"Stop")" << "s1" << "text" << "Ready" << "";
}

void TestMenuBarView::rowTexts()
{
    QFETCH(QString, fields);
    QFETCH(QString, title);
    QFETCH(QString, statusKind);
    QFETCH(QString, statusText);
    QFETCH(QString, toolDetail);

    // No cwd here, so the event goes straight to handleEvent rather than through send.
    m_sessions->handleEvent(*HookEvent::decode(QStringLiteral(R"({"session_id":"s1",%1})").arg(fields).toUtf8()));
    QVERIFY(listApplied());
    SessionRowViewModel* viewModel = row(QStringLiteral("s1"));
    QVERIFY(viewModel);
    QCOMPARE(viewModel->title(), title);
    QCOMPARE(viewModel->statusKind(), statusKind);
    // The tool kind is checked by its tool name, because its status text is not compared.
    if (statusKind != QLatin1String("tool"))
        QCOMPARE(viewModel->statusText(), statusText);
    else
        QCOMPARE(viewModel->toolName(), QStringLiteral("Bash"));
    QCOMPARE(viewModel->toolDetail(), toolDetail);
}

void TestMenuBarView::rowButtons_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<bool>("suggestions");
    QTest::addColumn<QString>("buttons");   // what the row offers

    // %1 receives the comma-joined option objects.
    const QString question = QStringLiteral(
        R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Q","options":[%1]}]})");
    // options(n) builds labels o0 through o(n-1); for example, options(2) inserts
    // {"label":"o0"},{"label":"o1"}.
    const auto options = [&question](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral(R"({"label":"o%1"})").arg(i));
        return question.arg(list.join(u','));
    };
    const QString asking = QStringLiteral(
        R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")");
    // Buttons are written in the order rowButtons checks them: deny, alwaysAllow, allow, review,
    // then the question options.
    QTest::newRow("needs permission") << asking << false << "deny allow";
    // Suggestions add Always Allow between Deny and Allow.
    QTest::newRow("needs permission with suggestions") << asking << true << "deny alwaysAllow allow";
    // Without the whole command neither Allow nor Always Allow stands: Review opens the whole request.
    const QString detailOnly =
        QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_detail":"npm test")");
    QTest::newRow("needs permission, whole command missing") << detailOnly << true << "deny review";
    // A command marked as cut is handled like a missing one: Deny and Review only.
    QTest::newRow("needs permission, command cut to fit")
        << QString(asking + QStringLiteral(R"(,"tool_input_cut":true)")) << true << "deny review";
    // At most three option buttons, followed by "view": 0 options give "view", and 4 options give
    // "o0 o1 o2 view".
    for (int count = 0; count <= 4; ++count) {
        QStringList expected;
        for (int i = 0; i < std::min(count, 3); ++i)
            expected.append(QStringLiteral("o%1").arg(i));
        expected.append(QStringLiteral("view"));
        QTest::addRow("question with %d options", count) << options(count) << false << expected.join(u' ');
    }
    // Working and ready rows offer no buttons, even when suggestions exist.
    QTest::newRow("working") << R"("hook_event_name":"UserPromptSubmit")" << true << "";
    QTest::newRow("ready") << R"("hook_event_name":"Stop")" << true << "";
}

void TestMenuBarView::rowButtons()
{
    QFETCH(QString, fields);
    QFETCH(bool, suggestions);
    QFETCH(QString, buttons);

    // Set before the event, so the row already sees the suggestions when it is built.
    m_suggestions = suggestions;
    send(QStringLiteral("s1"), fields);
    SessionRowViewModel* viewModel = row(QStringLiteral("s1"));
    QStringList offered;
    // The fixed order of these checks fixes the order of the string, for example "deny alwaysAllow
    // allow".
    if (viewModel->showsDeny())
        offered.append(QStringLiteral("deny"));
    if (viewModel->showsAlwaysAllow())
        offered.append(QStringLiteral("alwaysAllow"));
    if (viewModel->showsAllow())
        offered.append(QStringLiteral("allow"));
    if (viewModel->showsReview())
        offered.append(QStringLiteral("review"));
    // A question row offers its option labels followed by "view".
    if (viewModel->showsQuestionButtons())
        offered.append(viewModel->questionOptions() + QStringList{QStringLiteral("view")});
    QCOMPARE(offered.join(u' '), buttons);
}

// What a screen reader is told of a row: its state mark in words, its text without markdown, and in its
// description what the branch line draws.
void TestMenuBarView::rowSpoken_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("name");

    QTest::newRow("needs permission") << R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build"},"tool_detail":"rm -rf build")"
                                      << "s1, needs permission: Bash rm -rf build";
    QTest::newRow("question") << R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which **database**?"}]})"
                              << "s1, has a question: Which database?";
    QTest::newRow("working on a prompt") << R"("hook_event_name":"UserPromptSubmit","prompt":"Fix the tests")"
                                         << "s1, working, Fix the tests";
    QTest::newRow("finished, its answer in markdown")
        << R"("hook_event_name":"Stop","last_assistant_message":"Done: **hello.py** … `hello.py`")"
        << "s1, ready, Done: hello.py … hello.py";
    // With no message there is nothing after the state.
    QTest::newRow("finished without a message") << R"("hook_event_name":"Stop")" << "s1, ready";
}

void TestMenuBarView::rowSpoken()
{
    QFETCH(QString, fields);
    QFETCH(QString, name);

    TovSession* session = send(QStringLiteral("s1"), fields);
    SessionRowViewModel* viewModel = row(QStringLiteral("s1"));
    QCOMPARE(viewModel->accessibleName(), name);
    // Without branch, line or context data, the description is empty.
    QCOMPARE(viewModel->accessibleDescription(), QString());
    session->setGitBranch(QStringLiteral("main"));
    session->setGitLinesAdded(12);
    session->setGitLinesRemoved(3);
    session->setContextPercent(64);
    // 64 as the context percent is spoken as 36% used, so the description reports 100 minus that
    // value.
    QCOMPARE(viewModel->accessibleDescription(),
             QStringLiteral("branch main, 12 lines added, 3 lines removed, 36% context used"));
}

// Each answer of a waiting row names the request and the session it answers, and Always Allow what it keeps;
// a question's answers name the question.
void TestMenuBarView::answersSayWhatTheyAnswer()
{
    TovSession* session = send(QStringLiteral("webapp"),
                               QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")"));
    SessionRowViewModel* viewModel = row(QStringLiteral("webapp"));
    // Each description combines the tool name, the detail and the session id.
    QCOMPARE(viewModel->allowDescription(), QStringLiteral("Allow Bash npm test for webapp"));
    QCOMPARE(viewModel->denyDescription(), QStringLiteral("Deny Bash npm test for webapp"));
    QCOMPARE(viewModel->alwaysAllowDescription(), QStringLiteral("Always allow Bash npm test for webapp"));
    // The held request, not the latest event, is what the answers answer.
    session->setHeldPermission(HeldPermission{QUuid::createUuid(), QStringLiteral("Read"), QStringLiteral("README.md"),
                                              {QStringLiteral("adds the rule Read(README.md)"),
                                               QStringLiteral("switches to the mode acceptEdits")},
                                              QStringLiteral("README.md"), true, QStringLiteral("README.md")});
    QCOMPARE(viewModel->allowDescription(), QStringLiteral("Allow Read README.md for webapp"));
    // Always Allow's description adds each of the held request's effects after a semicolon, in
    // order.
    QCOMPARE(viewModel->alwaysAllowDescription(),
             QStringLiteral("Always allow Read README.md for webapp; adds the rule Read(README.md); "
                            "switches to the mode acceptEdits"));
    // No question is pending, so there is no answer description.
    QCOMPARE(viewModel->questionAnswerDescription(), QString());

    // A question's answers name the session and its question, without the markdown around it.
    send(QStringLiteral("webapp"), QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion",)"
                                                  R"("tool_input":{"questions":[{"question":"Which **colour**?",)"
                                                  R"("options":[{"label":"Red"},{"label":"Blue"}]}]})"));
    // Option labels keep their order.
    QCOMPARE(viewModel->questionOptions(), (QStringList{"Red", "Blue"}));
    QCOMPARE(viewModel->questionAnswerDescription(), QStringLiteral("Answers webapp's question: Which colour?"));
}

void TestMenuBarView::rowActionsLeaveThroughTheCallbacks()
{
    send(QStringLiteral("p"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    send(QStringLiteral("w"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit")"));
    // p waits for permission, so its deny, answer, focus and kill each reach a callback. Deny here
    // is the plain kind, not deny-and-stop.
    row(QStringLiteral("p"))->deny();
    row(QStringLiteral("p"))->answerQuestion(2);
    row(QStringLiteral("p"))->focus();
    row(QStringLiteral("p"))->kill();
    row(QStringLiteral("w"))->allow();   // a working row's answers do nothing
    row(QStringLiteral("w"))->deny();
    // Nothing from w is logged, and p's calls appear in the order they were made.
    QCOMPARE(m_calls, (QStringList{"deny p", "answer2 p", "focus p", "kill p"}));
    // Tapping a row opens the chat on its session instead of calling a callback.
    row(QStringLiteral("w"))->tap();
    QCOMPARE(m_view->screen(), QStringLiteral("chat"));
    QCOMPARE(m_view->chatSession()->id(), QStringLiteral("w"));
}

void TestMenuBarView::allowPressedUntilTheStateChanges()
{
    // With suggestions on, Always Allow would be offered.
    m_suggestions = true;
    const QString asking = QStringLiteral(
        R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")");
    TovSession* session = send(QStringLiteral("p"), asking);
    SessionRowViewModel* viewModel = row(QStringLiteral("p"));
    viewModel->allow();
    // The second press is ignored while the first is pending, so only one call is logged.
    viewModel->allow();
    QCOMPARE(m_calls, QStringList{"allow p"});
    QVERIFY(viewModel->allowPressed());
    // While Allow is pressed, Deny and Always Allow are hidden.
    QVERIFY(!viewModel->showsDeny());
    QVERIFY(!viewModel->showsAlwaysAllow());
    // Not delivered, even twice for the same reason: the row offers its choices again, says why, and Allow
    // tries again.
    const QString why = QStringLiteral("Allow not sent: Claude Code's prompt for it is not on screen.");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Each notice undoes the press, brings the buttons back, shows the reason, and appends it
        // to the spoken name after ". ".
        m_sessions->noteAnswerNotSent(session, why);
        QVERIFY(!viewModel->allowPressed());
        QVERIFY(viewModel->showsDeny() && viewModel->showsAlwaysAllow());
        QCOMPARE(viewModel->answerNotSentText(), why);
        QCOMPARE(viewModel->accessibleName(), QStringLiteral("p, needs permission: Bash npm test. ") + why);
        viewModel->allow();
        // Each retry calls again: the first attempt brings the total to 2 calls and the second to
        // 3.
        QCOMPARE(m_calls.size(), attempt + 1);
    }
    // An applied answer clears the not-sent text.
    m_sessions->applyPermissionAnswer(session, false);
    QCOMPARE(viewModel->answerNotSentText(), QString());
    // A new request starts with Allow unpressed.
    send(QStringLiteral("p"), asking);
    QCOMPARE(session->state(), SessionState::needsPermission);
    QVERIFY(!viewModel->allowPressed());
    // Always Allow answers at once where it says on its face what it adds; "Always Allow…" opens the card.
    viewModel->alwaysAllow();
    // No call was logged; instead the chat opened on the session, so the count stays at three.
    QCOMPARE(m_calls, (QStringList{"allow p", "allow p", "allow p"}));
    QCOMPARE(m_view->chat()->session(), session);
    // The held request now carries its own label, which becomes Always Allow's text.
    session->setHeldPermission(HeldPermission{QUuid::createUuid(), QStringLiteral("Bash"), QStringLiteral("npm test"),
                                              {QStringLiteral("adds the rule Bash(npm test)")}, QStringLiteral("npm test"), true,
                                              QStringLiteral("npm test"), QStringLiteral("Always allow Bash(npm test)")});
    // The label is taken from the held request.
    QCOMPARE(viewModel->alwaysAllowLabel(), QStringLiteral("Always allow Bash(npm test)"));
    // false opens the card rather than answering, so no call is logged.
    viewModel->alwaysAllow(false);   // the row had room only for "Always Allow…"
    QCOMPARE(m_calls.size(), 3);
    // With the default argument and a label that names the rule, Always Allow answers at once.
    viewModel->alwaysAllow();
    QCOMPARE(m_calls, (QStringList{"allow p", "allow p", "allow p", "alwaysAllow p"}));
}

// QTEST_MAIN supplies main, which runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
