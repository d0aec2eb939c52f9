/*
 * Tests the application delegate in-process by starting it on any free port with its store and
 * defaults in a fresh temporary folder, then posting hook events over HTTP with HookClient and
 * checking the sessions, the held permission requests, the stored database and the debug log. Each
 * test function and each data row begins with init, which starts a delegate and waits until it
 * listens, and ends with cleanup, which drops it. send and hold keep pace with the delegate by
 * counting its "onEvent fired: " log lines, and hold also counts the pending permissions.
 * storedState opens the database afresh, so the tests check what was persisted and not only what
 * is in memory. The notification tests need a private D-Bus session bus and skip without one.
 */
#include "app/appdelegate.h"
#include "app/hookclient.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "control/sessionactions.h"
#include "core/debuglog.h"
#include "hooks/agentsessionid.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/updater.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "sessions/transcriptreader.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Events = QList<QByteArray>;

namespace {

// Builds a PermissionRequest body for Bash on "ls". A non-empty suggestions value is spliced in as
// raw text for permission_suggestions, so it must already be valid JSON. For example,
// permissionRequest("x") gives
// {"session_id":"x","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"}}.
QByteArray permissionRequest(const QString& sessionID, const QByteArray& suggestions = {})
{
    QByteArray json = R"({"session_id":")" + sessionID.toUtf8()
                      + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"})";
    // Empty suggestions leave the key out altogether. The "[]" row of permissionAnswers_data is
    // what sends the key with an empty list.
    if (!suggestions.isEmpty())
        json += R"(,"permission_suggestions":)" + suggestions;
    return json + "}";
}

// fields is the rest of the object without its braces, and it follows session_id after a comma, so
// it must hold at least one key-value pair.
QByteArray hookEvent(const QString& sessionID, const QByteArray& fields)
{
    return R"({"session_id":")" + sessionID.toUtf8() + R"(",)" + fields + "}";
}

// Reads the whole debug log on every call, and gives an empty string when the log cannot be
// opened. Tests find what a single step logged by remembering the log's size beforehand and taking
// mid(before) afterwards.
QString logText()
{
    QFile log(debugLogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// m_home lasts the whole run, because initTestCase points the home and XDG folders at it before
// any delegate starts. m_dir, m_defaults and m_delegate are made again for every test function and
// data row.
class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsAndStopsInOrder();
    void carriesOnWhenThePortIsTaken();
    void permissionAnswers_data();
    void permissionAnswers();
    void answersGoToTheLiveRequest();
    void answersNeedAWaitingSession();
    void answersWithoutAHeldRequest_data();
    void answersWithoutAHeldRequest();
    void requestTheAgentStoppedWaitingFor_data();
    void requestTheAgentStoppedWaitingFor();
    void heldRequestsDropped_data();
    void heldRequestsDropped();
    void notificationButtonsAnswer_data();
    void notificationButtonsAnswer();
    void notificationOfAGoneRequestDoesNothing_data();
    void notificationOfAGoneRequestDoesNothing();
    void sendTextToSession_data();
    void sendTextToSession();

private:
    // Stays 0 until the hook server is listening, and init waits that out. After that it is the
    // port the server chose, because init asks for port 0.
    quint16 port() const { return m_delegate->httpServer().listeningPort(); }
    TovSession* session(const QString& id) const { return m_delegate->sessionManager().findSession(id); }
    // The number of requests the pending permission store holds open right now. hold and the drop
    // tests compare it before and after an event.
    int pending() const { return int(m_delegate->pendingPermissions().pending().size()); }
    // Posts one event that is answered at once and waits until the delegate has routed it.
    void send(const QByteArray& json);
    // Posts a permission request and waits until it is held and routed.
    std::unique_ptr<HookClient> hold(const QByteArray& json);
    // The state that the database file holds for a session, or nullopt when no stored session has
    // that id.
    std::optional<SessionState> storedState(const QString& id) const;

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    RecordingSoundPlayer m_player;
    std::unique_ptr<AppDelegate> m_delegate;
};

void TestAppDelegate::initTestCase()
{
    // These are set before any delegate starts, so the folders resolved from them point into the
    // temporary home and not the user's own.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
}

void TestAppDelegate::init()
{
    // A new folder for each test function and row, so every delegate starts on an empty tov.db and
    // a fresh defaults.json.
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
    AppDelegate::Options options;
    // Port 0 lets the server take any free port, so tests never depend on a fixed one and never
    // clash.
    options.port = 0;
    options.defaults = m_defaults.get();
    options.soundPlayer = &m_player;
    options.store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_delegate = std::make_unique<AppDelegate>(options);
    m_delegate->applicationDidFinishLaunching();
    // Listening happens after applicationDidFinishLaunching returns. QTRY_VERIFY runs the event
    // loop and polls, for up to five seconds by default, until the port is known.
    QTRY_VERIFY(port() != 0);
}

void TestAppDelegate::cleanup()
{
    // The delegate goes first, so its store has let go of tov.db before the next init replaces
    // m_dir and removes the old folder.
    m_delegate.reset();
}

void TestAppDelegate::send(const QByteArray& json)
{
    // The routing count is taken before posting. A rise of exactly one then shows that this event
    // was routed, and the 200 status shows it was answered at once rather than held. On failure,
    // QVERIFY2 prints the whole reply.
    const qsizetype routed = logText().count(QStringLiteral("onEvent fired: "));
    HookClient client(port(), json);
    QTRY_VERIFY(client.isClosed());
    QVERIFY2(client.statusLine().startsWith("HTTP/1.1 200"), client.received().constData());
    QTRY_COMPARE(logText().count(QStringLiteral("onEvent fired: ")), routed + 1);
}

std::unique_ptr<HookClient> TestAppDelegate::hold(const QByteArray& json)
{
    // Both counts are taken before the client connects. A held request has no reply to wait for,
    // so the proof that it arrived is one more pending request and one more routed event.
    const qsizetype routed = logText().count(QStringLiteral("onEvent fired: "));
    const int held = pending();
    auto client = std::make_unique<HookClient>(port(), json);
    // The checks sit in a void lambda because QTRY_COMPARE returns from its function when it
    // fails, which would not compile in a function that returns a pointer. A failure is still
    // recorded, and the client is returned all the same.
    [&] {
        QTRY_COMPARE(pending(), held + 1);
        QTRY_COMPARE(logText().count(QStringLiteral("onEvent fired: ")), routed + 1);
    }();
    return client;
}

std::optional<SessionState> TestAppDelegate::storedState(const QString& id) const
{
    // A second SessionStore on the same file reads what was written to disk, independent of the
    // delegate's sessions in memory.
    SessionStore store(m_dir->filePath(QStringLiteral("tov.db")));
    store.open();
    for (const std::unique_ptr<TovSession>& stored : store.loadAll()) {
        if (stored->id() == id)
            return stored->state();
    }
    return std::nullopt;
}

void TestAppDelegate::startsAndStopsInOrder()
{
    const QString log = logText();
    // The log is shared by every test of the run and keeps earlier starts, so the search begins
    // from the last start line. The server's line must come after it; "port: 0" is the port that
    // was asked for, not the one that was taken.
    const qsizetype started = log.lastIndexOf(QStringLiteral("] applicationDidFinishLaunching started\n"));
    QVERIFY(started >= 0);
    QVERIFY(log.indexOf(QStringLiteral("] HTTP hook server started on port: 0\n"), started) > started);
    QVERIFY(m_delegate->hasLivenessTimer());
    QVERIFY(m_delegate->hasCleanupTimer());
    QVERIFY(m_delegate->updaterController() && m_delegate->updaterController()->isStarted());
    QVERIFY(m_delegate->transcriptReader() && m_delegate->transcriptReader()->isRunning());

    // The prompt creates the session first, and then a request is held so that termination has
    // something open to drop.
    send(hookEvent(agentSessionID(QStringLiteral("s")), R"("hook_event_name":"UserPromptSubmit","prompt":"hi")"));
    auto held = hold(permissionRequest(agentSessionID(QStringLiteral("s"))));

    m_delegate->applicationWillTerminate();
    QVERIFY(!m_delegate->httpServer().isRunning());
    QCOMPARE(pending(), 0);
    // The held client is closed with nothing received: termination lets the request go unanswered
    // rather than denying it.
    QTRY_VERIFY(held->isClosed());
    QVERIFY(held->received().isEmpty());
    QVERIFY(!m_delegate->hasLivenessTimer());
    QVERIFY(!m_delegate->hasCleanupTimer());
    QVERIFY(!m_delegate->transcriptReader()->isRunning());
    QVERIFY(m_delegate->sessionManager().store().recentSessions(10).isEmpty());   // the database is closed
    // Termination leaves the waiting session stored as needsPermission; it does not rewrite it.
    QCOMPARE(storedState(agentSessionID(QStringLiteral("s"))), std::optional(SessionState::needsPermission));
    QVERIFY(logText().contains(QStringLiteral("HTTPHookServer: stopped\n")));
}

// A port already taken fails the listener after start-up, not start-up itself.
void TestAppDelegate::carriesOnWhenThePortIsTaken()
{
    AppDelegate::Options options;
    // The second delegate shares the defaults and the sound player but has a database of its own,
    // so its sessions cannot be mixed up with the first's.
    options.port = port();   // taken by the delegate of init()
    options.defaults = m_defaults.get();
    options.soundPlayer = &m_player;
    options.store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("second.db")));
    AppDelegate second(options);
    second.applicationDidFinishLaunching();
    QVERIFY(second.hasLivenessTimer());
    QVERIFY(second.hasCleanupTimer());
    QTRY_VERIFY(logText().contains(QStringLiteral("HTTPHookServer: failed: ")));
    // send posts to port(), which is the first delegate's server. The event therefore reaches only
    // the first delegate, since the second never listened.
    send(hookEvent(agentSessionID(QStringLiteral("first")), R"("hook_event_name":"SessionStart")"));
    QVERIFY(session(agentSessionID(QStringLiteral("first"))));
    QVERIFY(!second.sessionManager().findSession(agentSessionID(QStringLiteral("first"))));
}

void TestAppDelegate::permissionAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("suggestions");
    QTest::addColumn<QByteArray>("decision");
    QTest::addColumn<SessionState>("state");

    // The list includes a null and a non-integer number. The expected decision embeds this same
    // text as updatedPermissions, so every field must survive the round trip unchanged.
    const QByteArray two = R"([{"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"ls:*"}],)"
                           R"("behavior":"allow","destination":"localSettings"},{"type":"setMode","mode":"acceptEdits",)"
                           R"("destination":"session","extra":null,"n":1.5}])";
    // Only deny and stop leaves the session ready; every other answer leaves it working. Always
    // allow with no suggestions, or with an empty list, becomes a plain allow.
    QTest::newRow("allow") << "allow" << QByteArray() << QByteArray(R"({"behavior":"allow"})") << SessionState::working;
    QTest::newRow("deny") << "deny" << QByteArray() << QByteArray(R"({"behavior":"deny"})") << SessionState::working;
    QTest::newRow("deny and stop")
        << "denyAndStop" << QByteArray()
        << QByteArray(R"({"behavior":"deny","interrupt":true,"message":"Stopped by user from Tov"})")
        << SessionState::ready;
    QTest::newRow("always allow with two suggestions")
        << "alwaysAllow" << two << QByteArray(R"({"behavior":"allow","updatedPermissions":)" + two + "}")
        << SessionState::working;
    QTest::newRow("always allow without suggestions")
        << "alwaysAllow" << QByteArray() << QByteArray(R"({"behavior":"allow"})") << SessionState::working;
    QTest::newRow("always allow with an empty list")
        << "alwaysAllow" << QByteArray("[]") << QByteArray(R"({"behavior":"allow"})") << SessionState::working;
}

void TestAppDelegate::permissionAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, suggestions);
    QFETCH(QByteArray, decision);
    QFETCH(SessionState, state);

    const QString id = agentSessionID(QStringLiteral("answered"));
    auto held = hold(permissionRequest(id, suggestions));
    QCOMPARE(session(id)->state(), SessionState::needsPermission);
    QCOMPARE(session(id)->toolName(), std::optional<QString>(QStringLiteral("Bash")));
    // Suggestions count only when their text is longer than two bytes. An absent value (0 bytes)
    // and "[]" (2 bytes) mean none, and the two-element list means some.
    QCOMPARE(m_delegate->pendingPermissions().hasSuggestions(id), suggestions.size() > 2);

    if (answer == QLatin1String("allow"))
        m_delegate->sessionActions().allowPermission(id);
    else if (answer == QLatin1String("deny"))
        m_delegate->sessionActions().denyPermission(id, false);
    else if (answer == QLatin1String("denyAndStop"))
        m_delegate->sessionActions().denyPermission(id, true);
    else
        m_delegate->sessionActions().alwaysAllowPermission(id);

    QTRY_VERIFY(held->isClosed());
    QCOMPARE(held->statusLine(), QByteArray("HTTP/1.1 200 OK"));
    // Comparing parsed JSON objects means key order and white space in the reply do not matter.
    QCOMPARE(held->decision(), QJsonDocument::fromJson(decision).object());
    QCOMPARE(pending(), 0);
    QCOMPARE(session(id)->state(), state);
    // Every answer clears the tool name, and the stored state must match the state in memory.
    QCOMPARE(session(id)->toolName(), std::nullopt);
    QCOMPARE(storedState(id), std::optional(state));
}

void TestAppDelegate::answersGoToTheLiveRequest()
{
    auto first = hold(permissionRequest(agentSessionID(QStringLiteral("a"))));
    // Session b is held as well, to show that answering session a leaves b's request open.
    auto other = hold(permissionRequest(agentSessionID(QStringLiteral("b"))));
    // The agent asks again: it no longer waits on the first request, which closes unanswered.
    const qsizetype routed = logText().count(QStringLiteral("onEvent fired: "));
    // This is posted directly rather than through hold, because the pending count does not rise:
    // the replaced request leaves as the new one enters. hold's wait for one more pending request
    // would time out.
    auto second = std::make_unique<HookClient>(
        port(), QStringLiteral(R"({"session_id":"%1","hook_event_name":"PermissionRequest","tool_name":"Read","tool_input":{"file_path":"README.md"},"tool_detail":"README.md"})")
                    .arg(agentSessionID(QStringLiteral("a")))
                    .toUtf8());
    QTRY_COMPARE(logText().count(QStringLiteral("onEvent fired: ")), routed + 1);
    QTRY_VERIFY(first->isClosed());
    QVERIFY(first->received().isEmpty());
    // a's newer request plus b's.
    QCOMPARE(pending(), 2);
    // The detail comes from the newer request's "tool_detail"; the first request had none.
    QCOMPARE(session(agentSessionID(QStringLiteral("a")))->heldPermission()->toolDetail, std::optional<QString>(QStringLiteral("README.md")));

    m_delegate->sessionActions().denyPermission(agentSessionID(QStringLiteral("a")), false);
    QTRY_VERIFY(second->isClosed());
    QCOMPARE(second->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("deny"));
    QCOMPARE(pending(), 1);
    QVERIFY(!other->isClosed());
    QCOMPARE(session(agentSessionID(QStringLiteral("b")))->state(), SessionState::needsPermission);
}

void TestAppDelegate::answersNeedAWaitingSession()
{
    // The request is held, but the session went on working meanwhile.
    auto held = hold(permissionRequest(agentSessionID(QStringLiteral("w"))));
    // A PostToolUse for Read, a tool other than the held Bash request, moves the session to
    // working while the request stays held.
    send(hookEvent(agentSessionID(QStringLiteral("w")), R"("hook_event_name":"PostToolUse","tool_name":"Read")"));
    QCOMPARE(session(agentSessionID(QStringLiteral("w")))->state(), SessionState::working);
    // Recorded so the test can show that the refused answers below do not even touch the session's
    // timestamp.
    const QDateTime updated = session(agentSessionID(QStringLiteral("w")))->lastUpdated();

    m_delegate->sessionActions().allowPermission(agentSessionID(QStringLiteral("w")));
    m_delegate->sessionActions().denyPermission(agentSessionID(QStringLiteral("w")), true);
    m_delegate->sessionActions().alwaysAllowPermission(agentSessionID(QStringLiteral("w")));
    // A session the delegate does not know is ignored in the same way.
    m_delegate->sessionActions().allowPermission(agentSessionID(QStringLiteral("nobody")));
    QCOMPARE(pending(), 1);   // an answer would have taken the request out of the store at once
    QVERIFY(!held->isClosed());
    QCOMPARE(session(agentSessionID(QStringLiteral("w")))->state(), SessionState::working);
    QCOMPARE(session(agentSessionID(QStringLiteral("w")))->lastUpdated(), updated);
}

void TestAppDelegate::answersWithoutAHeldRequest_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("notSent");
    // A notification carries no tool input: Tov lacks the request's whole text, so no key is typed or read.
    const QString notWhole = QStringLiteral(" not sent: Tov does not have this request's whole command.");
    // The session keeps needing permission after every answer. Always allow reports under "Allow",
    // and deny and stop reports under "Deny".
    QTest::newRow("allow types nothing") << "allow" << SessionState::needsPermission << "Allow" + notWhole;
    QTest::newRow("always allow the same") << "alwaysAllow" << SessionState::needsPermission << "Allow" + notWhole;
    QTest::newRow("deny sends nothing") << "deny" << SessionState::needsPermission << "Deny" + notWhole;
    QTest::newRow("deny and stop sends nothing") << "denyAndStop" << SessionState::needsPermission << "Deny" + notWhole;
}

// The agent asks in its terminal with no request held (it asked before this Tov was listening): the
// session waits all the same, and says why the answer was not sent.
void TestAppDelegate::answersWithoutAHeldRequest()
{
    QFETCH(QString, answer);
    QFETCH(SessionState, state);
    QFETCH(QString, notSent);

    const QString id = agentSessionID(QStringLiteral("unheld"));
    // A permission_prompt notification puts the session into needsPermission with no request held,
    // which is the case this test checks.
    send(hookEvent(id, R"("hook_event_name":"Notification","notification_type":"permission_prompt",)"
                       R"("message":"Claude needs your permission to use Bash","terminal_type":"tmux")"));
    QCOMPARE(pending(), 0);
    QCOMPARE(session(id)->state(), SessionState::needsPermission);

    // Only what the answer logs after this point is searched for terminal activity.
    const qsizetype before = logText().size();
    if (answer == QLatin1String("allow"))
        m_delegate->sessionActions().allowPermission(id);
    else if (answer == QLatin1String("alwaysAllow"))
        m_delegate->sessionActions().alwaysAllowPermission(id);
    else
        m_delegate->sessionActions().denyPermission(id, answer == QLatin1String("denyAndStop"));
    QCOMPARE(session(id)->answerNotSentText(), notSent);
    // Refused before any terminal is read or typed into, even one Tov could type into.
    QVERIFY2(!logText().mid(before).contains(QStringLiteral("TerminalBridge:")), qPrintable(logText().mid(before)));
    QCOMPARE(session(id)->state(), state);
    // The refused answer must not have changed the stored state either.
    QCOMPARE(storedState(id), std::optional(state));
}

void TestAppDelegate::requestTheAgentStoppedWaitingFor_data()
{
    QTest::addColumn<Events>("before");       // events between the request and the end of its hook
    QTest::addColumn<bool>("transcript");     // the session's transcript records the interruption
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("lastMessage");

    // Without a transcript, the last message stays the notification's text; when the transcript
    // records the interruption, it becomes "Interrupted".
    QTest::newRow("declined in the terminal") << Events{} << false << SessionState::ready << "Claude needs your permission";
    QTest::newRow("declined, and the transcript says so") << Events{} << true << SessionState::ready << "Interrupted";
    // Only the request went; what the agent does now is what its events said.
    QTest::newRow("went on before its hook ended")
        << Events{R"("hook_event_name":"PreToolUse","tool_name":"Read")"} << false << SessionState::working
        << "Claude needs your permission";
}

// Claude Code ends the hook of a permission request when the user declines the prompt in its terminal (or
// interrupts the agent), and says nothing else: the row lets go of the request at once, and its Allow no
// longer presses anything into the terminal, where the user may be typing the next instruction.
void TestAppDelegate::requestTheAgentStoppedWaitingFor()
{
    QFETCH(Events, before);
    QFETCH(bool, transcript);
    QFETCH(SessionState, state);
    QFETCH(QString, lastMessage);

    const QString id = agentSessionID(QStringLiteral("declined"));
    // The transcript fixture is copied into the test's own folder and named as transcript_path in
    // the request. Without the copy, that path names no file.
    const QString transcriptPath = m_dir->filePath(QStringLiteral("declined.jsonl"));
    if (transcript)
        QVERIFY(QFile::copy(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-declined.jsonl"), transcriptPath));
    auto held = hold(R"({"session_id":")" + id.toUtf8() + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                     R"("tool_input":{"command":"rm -f notes.txt"},"tool_detail":"rm -f notes.txt","terminal_type":"alacritty","transcript_path":")"
                     + transcriptPath.toUtf8() + "\"}");
    // The notification gives the session the preview text that must be gone once the request has
    // gone.
    send(hookEvent(id, R"("hook_event_name":"Notification","notification_type":"permission_prompt",)"
                       R"("message":"Claude needs your permission")"));
    for (const QByteArray& fields : before)
        send(hookEvent(id, fields));

    // Closing the client plays the agent ending its hook with no answer.
    held->close();
    QTRY_COMPARE(pending(), 0);
    // In the same turn of the event loop in which the request went, not at some later pass; and the row no
    // longer reads that the agent asks for permission.
    QCOMPARE(session(id)->state(), state);
    QCOMPARE(session(id)->heldPermission(), std::nullopt);
    QVERIFY(session(id)->previewText() != std::optional<QString>(QStringLiteral("Claude needs your permission")));
    QCOMPARE(storedState(id), std::optional(state));
    // Only the last message is polled, since it may come from the transcript after the request has
    // gone.
    QTRY_COMPARE(session(id)->lastMessage(), std::optional<QString>(lastMessage));
    // Once the session is ready, no tool is named and the plain "needs permission" label is shown.
    if (state == SessionState::ready) {
        QCOMPARE(session(id)->toolName(), std::nullopt);
        QCOMPARE(session(id)->needsPermissionText(), QStringLiteral("needs permission"));
    }

    // Answers to a request that has gone must type nothing into a terminal and must leave the
    // state and the timestamp untouched.
    const qsizetype logBefore = logText().size();
    const QDateTime updated = session(id)->lastUpdated();
    m_delegate->sessionActions().allowPermission(id);
    m_delegate->sessionActions().alwaysAllowPermission(id);
    m_delegate->sessionActions().denyPermission(id, false);
    QVERIFY(!logText().mid(logBefore).contains(QStringLiteral("TerminalBridge:")));
    QCOMPARE(session(id)->state(), state);
    QCOMPARE(session(id)->lastUpdated(), updated);

    // A newer request holds the session again, and is answered.
    auto newer = hold(permissionRequest(id));
    // The session is waiting again, and the allow reaches the newer hook.
    QCOMPARE(session(id)->state(), SessionState::needsPermission);
    m_delegate->sessionActions().allowPermission(id);
    QTRY_VERIFY(newer->isClosed());
    QCOMPARE(newer->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
}

void TestAppDelegate::heldRequestsDropped_data()
{
    QTest::addColumn<Events>("events");
    QTest::addColumn<bool>("dropped");

    // The held request is for Bash (on "ls", with no detail of the hook script's); the interrupts are of
    // another tool, whose end says nothing of the request.
    const QByteArray interrupt = R"("hook_event_name":"PostToolUseFailure","tool_name":"Grep","is_interrupt":true)";
    // An interrupt drops the request only while the session is still waiting. Once a PostToolUse
    // for Read has made it work, the same interrupt keeps the request.
    QTest::newRow("interrupt while waiting") << Events{interrupt} << true;
    QTest::newRow("interrupt while working")
        << Events{R"("hook_event_name":"PostToolUse","tool_name":"Read")", interrupt} << false;
    QTest::newRow("failure without interrupt")
        << Events{R"("hook_event_name":"PostToolUseFailure","tool_name":"Grep","is_interrupt":false)"} << false;
    QTest::newRow("session end") << Events{R"("hook_event_name":"SessionEnd")"} << true;
    QTest::newRow("task completed") << Events{R"("hook_event_name":"TaskCompleted")"} << true;
    // The agent went on without Tov's answer (the user answered in the terminal).
    QTest::newRow("stop") << Events{R"("hook_event_name":"Stop")"} << true;
    QTest::newRow("legacy stop") << Events{R"("type":"stop")"} << true;
    QTest::newRow("new prompt") << Events{R"("hook_event_name":"UserPromptSubmit","prompt":"next")"} << true;
    // A finished or failed Bash run on "ls", the requested command, drops the request. Bash on
    // "pwd" keeps it.
    QTest::newRow("its tool ran")
        << Events{R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"ls"})"} << true;
    QTest::newRow("its tool failed")
        << Events{R"("hook_event_name":"PostToolUseFailure","tool_name":"Bash","tool_input":{"command":"ls"})"} << true;
    QTest::newRow("the same tool ran on something else")
        << Events{R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"pwd"},"tool_detail":"pwd")"} << false;
    QTest::newRow("another tool started") << Events{R"("hook_event_name":"PreToolUse","tool_name":"Read")"} << false;
}

void TestAppDelegate::heldRequestsDropped()
{
    QFETCH(Events, events);
    QFETCH(bool, dropped);

    auto held = hold(permissionRequest(agentSessionID(QStringLiteral("d"))));
    // A second session is held as well. The last pending request must be its request, which shows
    // that any drop took session d's and not this one.
    auto other = hold(permissionRequest(agentSessionID(QStringLiteral("other"))));
    for (const QByteArray& fields : events)
        send(hookEvent(agentSessionID(QStringLiteral("d")), fields));
    QCOMPARE(pending(), dropped ? 1 : 2);
    QCOMPARE(m_delegate->pendingPermissions().pending().last().event.sessionID, agentSessionID(QStringLiteral("other")));
    // Whether or not it was dropped, session d's request got no answer from these events.
    QVERIFY(held->received().isEmpty());

    // An unlisted session's end drops nothing of the others.
    send(hookEvent(agentSessionID(QStringLiteral("unlisted")), R"("hook_event_name":"SessionEnd")"));
    // The count is the same as before the unlisted session ended.
    QCOMPARE(pending(), dropped ? 1 : 2);
}

void TestAppDelegate::notificationButtonsAnswer_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("behavior");
    QTest::addColumn<SessionState>("state");
    QTest::newRow("allow") << "ALLOW_PERMISSION" << "allow" << SessionState::working;
    QTest::newRow("deny") << "DENY_PERMISSION" << "deny" << SessionState::working;
    // An empty behaviour marks the actions that answer nothing, so the request stays held.
    QTest::newRow("focus leaves the request held") << "FOCUS_SESSION" << "" << SessionState::needsPermission;
    QTest::newRow("click on the notification") << "default" << "" << SessionState::needsPermission;
}

void TestAppDelegate::notificationButtonsAnswer()
{
    QFETCH(QString, action);
    QFETCH(QString, behavior);
    QFETCH(SessionState, state);
    // The notifications go over the session bus, and scripts/test starts a private one for them.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");

    // The fake server on that bus receives what the delegate shows and can press its buttons.
    FakeNotificationServer server;
    QVERIFY(server.start());
    const QString id = agentSessionID(QStringLiteral("notified-") + action);
    auto held = hold(R"({"session_id":")" + id.toUtf8()
                     + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},)"
                       R"("tool_detail":"npm test","terminal_type":"vscode"})");
    QTRY_COMPARE(server.notifications.size(), 1);
    // The summary is the first eight characters of the session id followed by " — Permission
    // Required".
    QCOMPARE(server.notifications.first().summary, id.left(8) + QStringLiteral(" — Permission Required"));
    QVERIFY(server.notifications.first().actions.contains(NotificationService::allowAction()));

    const qsizetype before = logText().size();
    // Plays the user pressing the button (or clicking the notification) given by the row.
    server.invokeAction(server.notifications.first().id, action);
    if (behavior.isEmpty()) {
        // Focus brings the session's editor forward, which is not running here.
        QTRY_VERIFY(logText().mid(before).contains(QStringLiteral("com.microsoft.VSCode not running, cannot focus")));
        QCOMPARE(pending(), 1);
    } else {
        QTRY_VERIFY(held->isClosed());
        QCOMPARE(held->decision().value(QStringLiteral("behavior")).toString(), behavior);
    }
    QCOMPARE(session(id)->state(), state);
}

void TestAppDelegate::notificationOfAGoneRequestDoesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("gone");
    // Two actions times three ways the request can go gives six rows.
    for (const QString action : {"ALLOW_PERMISSION", "DENY_PERMISSION"}) {
        QTest::addRow("%s, the agent asked again", qPrintable(action)) << action << "replaced";
        QTest::addRow("%s, answered in the popover", qPrintable(action)) << action << "answered";
        QTest::addRow("%s, its hook gave up", qPrintable(action)) << action << "closed";
    }
}

// A notification answers the request it was raised for, or nothing: never a later request, and no Return
// pressed into the terminal in its place.
void TestAppDelegate::notificationOfAGoneRequestDoesNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, gone);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");

    FakeNotificationServer server;
    QVERIFY(server.start());
    const QString id = agentSessionID(QStringLiteral("gone"));
    auto held = hold(R"({"session_id":")" + id.toUtf8() + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                     R"("tool_input":{"command":"rm -rf ~/important"},"tool_detail":"rm -rf ~/important","terminal_type":"alacritty"})");
    const QByteArray newerRequest = R"({"session_id":")" + id.toUtf8()
                                    + R"(","hook_event_name":"PermissionRequest","tool_name":"Read","tool_input":{"file_path":"README.md"},"tool_detail":"README.md"})";
    QTRY_COMPARE(server.notifications.size(), 1);
    // The body is the tool name, a colon, a line break and the request's detail.
    QCOMPARE(server.notifications.first().body, QStringLiteral("Bash:\nrm -rf ~/important"));

    std::unique_ptr<HookClient> newer;
    if (gone == QLatin1String("replaced")) {
        const qsizetype routed = logText().count(QStringLiteral("onEvent fired: "));
        // Posted directly, for the same reason as in answersGoToTheLiveRequest: the replacement
        // keeps the pending count at one.
        newer = std::make_unique<HookClient>(port(), newerRequest);
        QTRY_COMPARE(logText().count(QStringLiteral("onEvent fired: ")), routed + 1);
        QTRY_VERIFY(held->isClosed());
    } else if (gone == QLatin1String("answered")) {
        // Answered through the actions. The newer request that follows raises the pending count
        // from zero to one, so hold can wait for it.
        m_delegate->sessionActions().allowPermission(id);
        QTRY_VERIFY(held->isClosed());
        // The agent asked for something else meanwhile; this notification is not about it.
        newer = hold(newerRequest);
    } else {
        held->close();
        QTRY_COMPARE(pending(), 0);
    }
    // Whatever state the way of going left, the late button must keep it.
    const SessionState state = session(id)->state();

    const qsizetype before = logText().size();
    server.invokeAction(server.notifications.first().id, action);
    // The test expects nothing to happen, so there is no condition to poll for, and it waits a
    // fixed time instead.
    QTest::qWait(100);   // the signal arrives, and must change nothing
    QVERIFY(!logText().mid(before).contains(QStringLiteral("TerminalBridge: pressReturn")));
    QCOMPARE(session(id)->state(), state);
    // In the replaced and answered cases, the newer request must still be open and unanswered.
    if (newer) {
        QVERIFY(!newer->isClosed());
        QCOMPARE(pending(), 1);
    }
}

void TestAppDelegate::sendTextToSession_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("typed");   // what reaches the terminal bridge; empty: nothing

    QTest::newRow("unknown session") << "nobody" << "hi" << "sendTextToSession: session not found" << "";
    QTest::newRow("ended session") << "ended" << "hi" << "sendTextToSession: session not alive" << "";
    // Text made only of white space, a non-ASCII space among it, trims to nothing and is refused.
    QTest::newRow("white space only") << "live" << " \t\u3000 " << "sendTextToSession: text empty after trim" << "";
    // Leading spaces and the final line break are trimmed before the text is typed.
    QTest::newRow("typed trimmed") << "live" << "  go on\n" << "sendTextToSession: calling terminalBridge.sendText"
                                   << "TerminalBridge: sendText to alacritty, text=go on";
}

void TestAppDelegate::sendTextToSession()
{
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(QString, verdict);
    QFETCH(QString, typed);

    // The live session names alacritty as its terminal, which is the terminal the typed row
    // expects the bridge to report.
    for (const QByteArray& fields : {QByteArray(R"("hook_event_name":"SessionStart","terminal_type":"alacritty")")})
        send(hookEvent(agentSessionID(QStringLiteral("live")), fields));
    // Started and then ended, so the session is known but no longer alive.
    send(hookEvent(agentSessionID(QStringLiteral("ended")), R"("hook_event_name":"SessionStart")"));
    send(hookEvent(agentSessionID(QStringLiteral("ended")), R"("hook_event_name":"SessionEnd")"));
    const qsizetype before = logText().size();
    const QString sessionID = agentSessionID(id);
    m_delegate->sessionActions().sendTextToSession(sessionID, text);
    QStringList lines;
    // Keeps each new log line from just after its first "] ", so only the message is compared.
    for (const QString& line : logText().mid(before).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    QVERIFY(lines.size() >= 2);
    // The called line shows the text only up to its first line break; for example, "  go on\n" is
    // logged as "  go on".
    QCOMPARE(lines.at(0), QStringLiteral("sendTextToSession called: id=") + sessionID + QStringLiteral(" text=")
                              + text.split(QLatin1Char('\n')).first());
    QCOMPARE(lines.at(1), verdict);
    // When nothing is typed, the call and its verdict are the only two lines logged.
    if (typed.isEmpty())
        QCOMPARE(lines.size(), 2);
    else
        QCOMPARE(lines.at(2), typed);
}

// QTEST_MAIN runs the private slots in the order they are declared, and calls init and cleanup
// around each one and each of its data rows.
QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
