#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "sessions/transcriptreader.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The registry is the one writer of a session: a hook event, a permission answer given through the session
// actions, and a turn that the transcript reader finds ended each reach the registry's sessionChanged once,
// and the stored row then says what the session says. With no request held, an answer is typed into the
// agent's own prompt only while its terminal shows it.
class TestSessionActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void oneChangeOneSignal_data();
    void oneChangeOneSignal();
    void answersActOnlyOnListedSessionsInTheirState();
    void answersInTheTerminalOnlyWhileItsPromptShows_data();
    void answersInTheTerminalOnlyWhileItsPromptShows();

private:
    HookEvent event(const QString& fields) const;
    QVariant storedColumn(const QString& column) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared because the manager takes the store as a shared pointer.
    std::shared_ptr<SessionStore> m_store;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<PendingPermissionStore> m_pending;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<RecordingStandIn> m_tmux;
    std::unique_ptr<ChildProcessRunner> m_runner;
    std::unique_ptr<FakeRunningApplications> m_applications;
    std::unique_ptr<TerminalBridge> m_bridge;
    std::unique_ptr<SessionActions> m_actions;
};

void TestSessionActions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Points both variables at the temporary directory, so paths derived from them resolve inside
    // it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    m_store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_sessions = std::make_unique<SessionManager>(m_store, LiveProcessChecker::shared());
    // Loads the empty store before any event arrives.
    m_sessions->loadSessions();
    m_pending = std::make_unique<PendingPermissionStore>();
    m_osascript = std::make_unique<RecordingStandIn>(m_dir->path(), QStringLiteral("osascript"));
    m_tmux = std::make_unique<RecordingStandIn>(m_dir->path(), QStringLiteral("tmux"));
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_applications = std::make_unique<FakeRunningApplications>();
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, *m_applications,
                                                TerminalBridge::defaultKittyPath(), m_tmux->path());
    m_actions = std::make_unique<SessionActions>(*m_sessions, *m_pending, *m_bridge);
}

void TestSessionActions::cleanup()
{
    // Lets every child run finish before the objects its results reach are destroyed. Actions go
    // before the bridge and the bridge before the manager because each holds references to the
    // next. The remaining members are replaced by the next init.
    waitUntilIdle(*m_runner);
    m_actions.reset();
    m_bridge.reset();
    m_sessions.reset();
    m_store.reset();
}

HookEvent TestSessionActions::event(const QString& fields) const
{
    // Wraps the given JSON fields in an object for session s1 and dereferences the decode result,
    // so the fields must form valid JSON.
    return *HookEvent::decode(QStringLiteral(R"({"session_id":"s1",%1})").arg(fields).toUtf8());
}

QVariant TestSessionActions::storedColumn(const QString& column) const
{
    // Opens a second store on the same file, so values come from what was written, not from the
    // manager's objects.
    SessionStore reader(m_dir->filePath(QStringLiteral("tov.db")));
    reader.open();
    for (const std::unique_ptr<TovSession>& row : reader.loadAll()) {
        if (row->id() == QStringLiteral("s1"))
            return row->property(column.toUtf8().constData());
    }
    // A missing row gives a string that no expected value equals, so the comparison fails visibly.
    return QStringLiteral("no row");
}

void TestSessionActions::oneChangeOneSignal_data()
{
    QTest::addColumn<QString>("setUp");    // the event that puts the session in its state first
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("stateAfter");

    const QString working = QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")");
    const QString asking = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                          R"("tool_input":{"command":"rm -f notes.txt"},"tool_detail":"rm -f notes.txt")");
    // A permission request first, then a new prompt: the session goes back to working.
    QTest::newRow("hook event") << asking << working << int(SessionState::working);
    // Typed into the agent's own prompt (Escape): the agent then waits for the user.
    QTest::newRow("permission answer") << asking << "deny" << int(SessionState::ready);
    QTest::newRow("permission answer that stops") << asking << "deny and stop" << int(SessionState::ready);
    // Sets the session working, then lets the transcript reader find the ended turn.
    QTest::newRow("turn ended in the transcript") << working << "transcript" << int(SessionState::ready);
}

void TestSessionActions::oneChangeOneSignal()
{
    QFETCH(QString, setUp);
    QFETCH(QString, change);
    QFETCH(int, stateAfter);

    // One assistant entry with an end_turn stop reason, which the transcript row needs to see the
    // turn end.
    const QString transcript = m_dir->filePath(QStringLiteral("s1.jsonl"));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"assistant","message":{"stop_reason":"end_turn","usage":{"input_tokens":1200}}})" "\n");
    file.close();
    // The agent asks in a tmux pane that shows its prompt.
    const QString socket = m_dir->filePath(QStringLiteral("tmux.sock"));
    // The agent's environment names the tmux socket and pane %3, as a process inside that pane
    // would have it.
    const AgentStandIn agent({{"TMUX", socket + ",4242,0"}, {"TMUX_PANE", "%3"}});
    // capture-pane answers with the recorded permission prompt, so a deny can be typed.
    m_tmux->reset("0", fileContents(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/permission-bash.txt"));
    m_tmux->answer("list-panes", agent.tmuxPane("%3"));
    m_sessions->handleEvent(event(setUp + QStringLiteral(R"(,"transcript_path":"%1","terminal_type":"tmux",)"
                                                         R"("terminal_session_id":"%3","pid":%2)")
                                              .arg(transcript)
                                              .arg(agent.pid())));
    TovSession* session = m_sessions->findSession(QStringLiteral("s1"));
    QVERIFY(session);

    // The spy starts only after setup, so it counts the change alone.
    QSignalSpy changed(m_sessions.get(), &SessionManager::sessionChanged);
    TranscriptReader reader;
    if (change.startsWith(QLatin1String("deny"))) {
        m_actions->denyPermission(QStringLiteral("s1"), change == QLatin1String("deny and stop"));
        // A deny goes through the terminal asynchronously: the test waits for the first signal,
        // then for the runner to go idle, so a late second signal would still be counted.
        QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 30000);
        waitUntilIdle(*m_runner);
    } else if (change == QLatin1String("transcript")) {
        reader.setSessionManager(m_sessions.get());
        reader.check();
        // The reader works in the background; the test waits until it has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!reader.isReading(), 30000);
    } else {
        m_sessions->handleEvent(event(change));
    }

    // Exactly one signal, for this session, and the stored row must agree with the session on
    // state, last update to the millisecond and tool name.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<TovSession*>(), session);
    QCOMPARE(int(session->state()), stateAfter);
    QCOMPARE(storedColumn(QStringLiteral("state")).value<SessionState>(), session->state());
    QCOMPARE(storedColumn(QStringLiteral("lastUpdated")).toDateTime().toMSecsSinceEpoch(),
             session->lastUpdated().toMSecsSinceEpoch());
    QCOMPARE(storedColumn(QStringLiteral("toolName")), session->property("toolName"));
}

void TestSessionActions::answersActOnlyOnListedSessionsInTheirState()
{
    // After UserPromptSubmit the session is working, so every call below targets the wrong state
    // or an unknown id.
    m_sessions->handleEvent(event(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")")));
    QSignalSpy changed(m_sessions.get(), &SessionManager::sessionChanged);
    m_actions->allowPermission(QStringLiteral("s1"));           // working: no permission to answer
    m_actions->denyPermission(QStringLiteral("s1"), true);
    m_actions->answerQuestion(QStringLiteral("s1"), 0);        // no question pending
    m_actions->allowPermission(QStringLiteral("pending-1"));    // a placeholder is never listed
    m_actions->killSession(QStringLiteral("nobody"));
    waitUntilIdle(*m_runner);
    // None of them may signal, reach the terminal or change the state.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_osascript->calls(), QList<QStringList>());
    QCOMPARE(m_sessions->findSession(QStringLiteral("s1"))->state(), SessionState::working);
}

void TestSessionActions::answersInTheTerminalOnlyWhileItsPromptShows_data()
{
    // One row per request and answer: the screen decides whether keys go, and the state and the
    // not-sent text show what the session reports afterwards.
    QTest::addColumn<QString>("asked");    // the event that left the session waiting
    QTest::addColumn<QString>("screen");   // what its tmux pane shows
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("notSent");  // what the session then says of the answer

    // The not-sent text is the answer's name followed by one of these two reasons.
    const QString offScreen = QStringLiteral(" not sent: Claude Code's prompt for it is not on screen.");
    const QString permission = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                              R"("tool_input":{"command":"rm -f notes.txt"},"tool_detail":"rm -f notes.txt")");
    // A row restored from an older store, or an event cut to fit: Tov lacks the whole command.
    const QString detailOnly =
        QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_detail":"rm -f notes.txt")");
    // Has the whole command but marks the tool input as cut, which counts as lacking it.
    const QString cutToFit = QString(permission) + QStringLiteral(R"(,"tool_input_cut":true)");
    const QString notWhole = QStringLiteral(" not sent: Tov does not have this request's whole command.");
    const QString question = QStringLiteral(
        R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which colour?",)"
        R"("header":"Colour","multiSelect":false,"options":[{"label":"Red"},{"label":"Green"},{"label":"Blue"}]}]})");
    // Allow and always allow both send Enter, as the first choice is selected, and the session
    // goes back to working.
    QTest::newRow("allow on its prompt") << permission << "permission-bash.txt" << "allow" << QStringList{"Enter"}
                                         << SessionState::working << "";
    QTest::newRow("always allow on its prompt") << permission << "permission-bash.txt" << "alwaysAllow"
                                                << QStringList{"Enter"} << SessionState::working << "";
    // On the interrupted screen no prompt waits, so nothing is typed and the session keeps waiting
    // for permission.
    QTest::newRow("allow after it was declined in the terminal")
        << permission << "interrupted.txt" << "allow" << QStringList{} << SessionState::needsPermission << "Allow" + offScreen;
    QTest::newRow("deny on its prompt: the agent waits") << permission << "permission-bash.txt" << "deny"
                                                         << QStringList{"Escape"} << SessionState::ready << "";
    QTest::newRow("deny after it was declined: not sent either")
        << permission << "interrupted.txt" << "deny" << QStringList{} << SessionState::needsPermission << "Deny" + offScreen;
    QTest::newRow("allow without the whole command") << detailOnly << "permission-bash.txt" << "allow" << QStringList{}
                                                     << SessionState::needsPermission << "Allow" + notWhole;
    QTest::newRow("allow on a command cut to fit") << cutToFit << "permission-bash.txt" << "allow" << QStringList{}
                                                   << SessionState::needsPermission << "Allow" + notWhole;
    // Choosing option index 2 from the first, selected option takes two Down presses, then Enter.
    QTest::newRow("answer on its question") << question << "question.txt" << "answer" << QStringList{"Down Down", "Enter"}
                                            << SessionState::hasQuestion << "";
    QTest::newRow("answer with a permission prompt showing")
        << question << "permission-bash.txt" << "answer" << QStringList{} << SessionState::hasQuestion << "Answer" + offScreen;
}

void TestSessionActions::answersInTheTerminalOnlyWhileItsPromptShows()
{
    QFETCH(QString, asked);
    QFETCH(QString, screen);
    QFETCH(QString, answer);
    QFETCH(QStringList, keys);
    QFETCH(SessionState, state);
    QFETCH(QString, notSent);

    const QString socket = m_dir->filePath(QStringLiteral("tmux.sock"));
    const AgentStandIn agent({{"TMUX", socket + ",4242,0"}, {"TMUX_PANE", "%3"}});
    // Each row's screen becomes what capture-pane returns.
    m_tmux->reset("0", fileContents(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/" + screen));
    m_tmux->answer("list-panes", agent.tmuxPane("%3"));
    m_sessions->handleEvent(event(asked + QStringLiteral(R"(,"terminal_type":"tmux","terminal_session_id":"%3","pid":%1)")
                                              .arg(agent.pid())));
    TovSession* session = m_sessions->findSession(QStringLiteral("s1"));
    QVERIFY(session);
    // The setup event must have left the session waiting on a permission or a question before any
    // answer is given.
    QVERIFY(session->state() == SessionState::needsPermission || session->state() == SessionState::hasQuestion);

    if (answer == QLatin1String("allow"))
        m_actions->allowPermission(QStringLiteral("s1"));
    else if (answer == QLatin1String("alwaysAllow"))
        m_actions->alwaysAllowPermission(QStringLiteral("s1"));
    else if (answer == QLatin1String("deny"))
        m_actions->denyPermission(QStringLiteral("s1"), false);
    else
        m_actions->answerQuestion(QStringLiteral("s1"), 2);
    // Without the whole command nothing is read or typed: the answer is refused at once.
    const bool readsScreen = !notSent.contains(QLatin1String("whole command"));
    // Waits until tmux has received a call, unless the answer is refused before the screen is
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(!withoutProofs(m_tmux->calls()).isEmpty() || !readsScreen, 30000);
    waitUntilIdle(*m_runner);
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), state, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(session->answerNotSentText(), notSent, 30000);

    // When the screen is read, the first call captures pane %3 over the socket, printed to
    // standard output (-p) with wrapped rows joined (-J).
    QList<QStringList> calls = withoutProofs(m_tmux->calls());
    QCOMPARE(calls.isEmpty(), !readsScreen);
    if (readsScreen)
        QCOMPARE(calls.takeFirst(), (QStringList{"-S", socket, "capture-pane", "-p", "-J", "-t", "%3"}));
    QStringList typed;
    // In a send-keys call the keys start at index 5, after "-S", the socket, "send-keys", "-t" and
    // the pane; each call's keys are joined into one string.
    for (const QStringList& call : calls) {
        if (call.value(2) == QLatin1String("send-keys"))
            typed << call.mid(5).join(QLatin1Char(' '));
    }
    QCOMPARE(typed, keys);
    // The stored row must hold the state the session shows.
    QCOMPARE(storedColumn(QStringLiteral("state")).value<SessionState>(), state);

    // What an answer that did not go said stands until the session moves on.
    if (!notSent.isEmpty()) {
        // A new prompt moves the session on and must clear the not-sent text.
        m_sessions->handleEvent(event(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go on")")));
        QCOMPARE(session->answerNotSentText(), QString());
    }
}

// Uses the full application object, unlike the screen tests' GUI-less main.
QTEST_MAIN(TestSessionActions)
#include "tst_sessionactions.moc"
