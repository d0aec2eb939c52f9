/*
 * Tests the notch's expanded popover that makePopover builds from a NotchViewModel: its fixed
 * size, that each popover action reaches the matching callback on the model, that unset callbacks
 * do nothing, and when callbacks are read. The tests show two timings. onAllowSession and
 * hasAlwaysAllowSuggestions are read when used, so replacing them after the popover is made takes
 * effect. openSettingsWindow is fixed when the popover is made. askingSession makes session "s"
 * wait for a Bash permission that carries suggestions, and m_calls collects what the callbacks
 * append.
 */
#include "attention/notchviewmodel.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/notch/notchexpandedview.h"
#include "views/popover/menubarview.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QTemporaryDir>
#include <QTest>

class TestNotchExpandedView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void measuresItsOwnSize();
    void everyActionReachesTheViewModel_data();
    void everyActionReachesTheViewModel();
    void withoutCallbacksNothingHappens();
    void aReplacedCallbackIsTheOneCalled();
    void settingsAsTheyStoodWhenMade();

private:
    TovSession* askingSession();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<NotchViewModel> m_model;
    QStringList m_calls;
};

void TestNotchExpandedView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    m_sessions = std::make_unique<SessionManager>(
        std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db"))), LiveProcessChecker::shared());
    m_model = std::make_unique<NotchViewModel>(*m_sessions);
    m_calls.clear();
}

void TestNotchExpandedView::cleanup()
{
    m_model.reset();
    m_sessions.reset();
}

TovSession* TestNotchExpandedView::askingSession()
{
    // A PermissionRequest for Bash running "ls", with one suggestion, so the session waits for
    // permission.
    m_sessions->handleEvent(*HookEvent::decode(
        R"({"session_id":"s","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"},)"
        R"("permission_suggestions":[{"type":"addRules"}]})"));
    return m_sessions->findSession(QStringLiteral("s"));
}

void TestNotchExpandedView::measuresItsOwnSize()
{
    const std::unique_ptr<MenuBarView> popover = makeNotchPopover(*m_model);
    // The popover reports a fixed 420×390 size of its own.
    QCOMPARE(QSize(popover->popoverWidth(), popover->popoverHeight()), QSize(420, 390));
    // The popover uses the model's own dictation object, not a copy.
    QCOMPARE(popover->dictation(), &m_model->dictation());
}

void TestNotchExpandedView::everyActionReachesTheViewModel_data()
{
    QTest::addColumn<QString>("action");
    // One row per popover action, each checked alone against the table below.
    for (const char* action : {"focus", "allow", "deny", "denyAndStop", "alwaysAllow", "sendText", "answer", "kill",
                               "launch"})
        QTest::newRow(action) << action;
}

void TestNotchExpandedView::everyActionReachesTheViewModel()
{
    QFETCH(QString, action);
    // Each callback appends the action name and session id, plus its extra arguments where it has
    // them.
    m_model->onFocusSession = [this](TovSession* s) { m_calls.append("focus " + s->id()); };
    m_model->onAllowSession = [this](TovSession* s) { m_calls.append("allow " + s->id()); };
    m_model->onDenySession = [this](TovSession* s, bool stop) {
        m_calls.append((stop ? "denyAndStop " : "deny ") + s->id());
    };
    m_model->onAlwaysAllowSession = [this](TovSession* s) { m_calls.append("alwaysAllow " + s->id()); };
    m_model->onSendText = [this](TovSession* s, const QString& text, TerminalBridge::Delivered) { m_calls.append("sendText " + s->id() + ' ' + text); };
    m_model->onAnswerQuestion = [this](TovSession* s, int option) {
        m_calls.append("answer " + s->id() + ' ' + QString::number(option));
    };
    m_model->onKillSession = [this](TovSession* s) { m_calls.append("kill " + s->id()); };
    m_model->onLaunchClaude = [this](const QString& folder, const TerminalBridge::LaunchMode& mode, const AgentLaunchFlags&,
                                     std::shared_ptr<AgentLaunchWatch>) {
        m_calls.append("launch " + folder + ' ' + mode.sessionID);
    };
    TovSession* session = askingSession();
    const std::unique_ptr<MenuBarView> popover = makeNotchPopover(*m_model);

    // How each action is taken on the popover. The row's name picks one, and exactly one callback
    // is expected.
    const QHash<QString, std::function<void()>> take = {
        {"focus", [&] { popover->onFocusSession(session); }},
        {"allow", [&] { popover->onAllowSession(session); }},
        {"deny", [&] { popover->onDenySession(session, false); }},
        {"denyAndStop", [&] { popover->onDenySession(session, true); }},
        {"alwaysAllow", [&] { popover->onAlwaysAllowSession(session); }},
        {"sendText", [&] { popover->onSendText(session, "go on", {}); }},
        {"answer", [&] { popover->onAnswerQuestion(session, 2); }},
        {"kill", [&] { popover->onKillSession(session); }},
        {"launch", [&] { popover->onLaunchClaude("/work/tov", TerminalBridge::LaunchMode::resume("r1"), {}, {}); }},
    };
    const QHash<QString, QString> expected = {
        {"focus", "focus s"}, {"allow", "allow s"}, {"deny", "deny s"}, {"denyAndStop", "denyAndStop s"},
        {"alwaysAllow", "alwaysAllow s"}, {"sendText", "sendText s go on"}, {"answer", "answer s 2"},
        {"kill", "kill s"}, {"launch", "launch /work/tov r1"},
    };
    take.value(action)();
    // Exactly one call: no action reaches more than its own callback.
    QCOMPARE(m_calls, QStringList{expected.value(action)});
}

// A view model whose callbacks were never set: the popover's actions do nothing, and it offers no Always
// Allow even for a request that carries suggestions.
void TestNotchExpandedView::withoutCallbacksNothingHappens()
{
    TovSession* session = askingSession();
    const std::unique_ptr<MenuBarView> popover = makeNotchPopover(*m_model);
    SessionRowViewModel* row = popover->rowOf(session);
    QVERIFY(row);
    QVERIFY(row->showsPermissionButtons());
    QVERIFY(!row->showsAlwaysAllow());
    row->allow();
    row->deny();
    row->focus();
    row->kill();
    popover->onSendText(session, "x", {});
    popover->onLaunchClaude("/work", TerminalBridge::LaunchMode::fresh(), {}, {});
    QVERIFY(!popover->canOpenSettings());
    // None of the calls above changed the session: it still waits for permission.
    QCOMPARE(session->state(), SessionState::needsPermission);
}

void TestNotchExpandedView::aReplacedCallbackIsTheOneCalled()
{
    m_model->onAllowSession = [this](TovSession*) { m_calls.append("first"); };
    TovSession* session = askingSession();
    const std::unique_ptr<MenuBarView> popover = makeNotchPopover(*m_model);
    // Replaced after the popover was made, yet the popover calls this one.
    m_model->onAllowSession = [this](TovSession*) { m_calls.append("second"); };
    m_model->hasAlwaysAllowSuggestions = [](TovSession*) { return true; };
    popover->rowOf(session)->layOutToolLine(320, 4, QFont(), QFont());
    popover->rowOf(session)->allow();
    // Only the replacement ran, not the callback set before the popover was made.
    QCOMPARE(m_calls, QStringList{"second"});
    QVERIFY(popover->hasAlwaysAllowSuggestions(session));
}

void TestNotchExpandedView::settingsAsTheyStoodWhenMade()
{
    const std::unique_ptr<MenuBarView> without = makeNotchPopover(*m_model);
    // Set after `without` was made, so it does not make `without` able to open settings.
    m_model->openSettingsWindow = [this] { m_calls.append("settings"); };
    QVERIFY(!without->canOpenSettings());
    const std::unique_ptr<MenuBarView> with = makeNotchPopover(*m_model);
    // Cleared after `with` was made, yet `with` still opens settings through the callback it was
    // made with.
    m_model->openSettingsWindow = {};
    QVERIFY(with->canOpenSettings());
    with->openSettings();
    QCOMPARE(m_calls, QStringList{"settings"});
}

QTEST_MAIN(TestNotchExpandedView)
#include "tst_notchexpandedview.moc"
