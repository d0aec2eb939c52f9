/*
 * Tests the store that holds permission requests until they are answered. In init, a hook server
 * on a port the system picks hands each PermissionRequest and its open connection to the store's
 * add, and the store's signals are recorded into the test's lists. The tests post requests through
 * the real Python hook script or through a raw loopback peer, then answer, dismiss, expire or drop
 * them, and check what the peer reads, which signals fired and which lines the debug log gained.
 * The store reads the time only through the fake clock, so expiry is driven by moving that clock
 * and calling sweep.
 */
#include "core/debuglog.h"
#include "hooks/agentsessionid.h"
#include "hooks/httphookserver.h"
#include "hooks/loopbackclient.h"
#include "hooks/pendingpermissionstore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The time as the test sets it.
struct FakeClock {
    // A fixed start; tests move it by whole seconds or milliseconds so the 600 s boundary can be
    // hit exactly, whatever the wall clock says.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

// The four ways answerReachesClaudeCode's rows respond; kept as int in the test data and cast back
// with Answer(answer).
enum class Answer { allow, deny, interrupt, alwaysAllow };

// Compact JSON for a PermissionRequest from `session`, passed through agentSessionID, always with
// the command "ls". An empty tool leaves tool_name out, which the store logs as "unknown". Empty
// suggestions leave permission_suggestions out. For example, permissionRequest("s-x") carries
// session_id, hook_event_name, tool_input and tool_name "Bash", but no suggestions.
QByteArray permissionRequest(const QString& session, const QString& tool = QStringLiteral("Bash"),
                             const QJsonArray& suggestions = {})
{
    QJsonObject event{{QStringLiteral("session_id"), agentSessionID(session)},
                      {QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest")},
                      {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), QStringLiteral("ls")}}}};
    if (!tool.isEmpty())
        event.insert(QStringLiteral("tool_name"), tool);
    if (!suggestions.isEmpty())
        event.insert(QStringLiteral("permission_suggestions"), suggestions);
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

// The first line of the recorded fixture that mentions "PermissionRequest" in quotes; empty if the
// file cannot be opened or no line matches.
QByteArray recordedPermissionRequest()
{
    QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/hooks-deny.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The fixture holds one JSON event per line, so each line is tested on its own.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("\"PermissionRequest\""))
            return line;
    return {};
}

} // namespace

class TestPendingPermissionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before all tests; init and cleanup run around each test, so every
    // test gets a fresh server and store.
    void initTestCase();
    void init();
    void cleanup();
    // A _data slot adds rows, and the test slot of the same name runs once for each row.
    void answerReachesClaudeCode_data();
    void answerReachesClaudeCode();
    void vanishedHookScriptIsDismissed();
    void halfClosedPeerIsDismissed();
    void endedAgentLetsGoOfItsRequest();
    void hookThatRanOutOfTimeIsNotAbandoned();
    void extraBytesAreDroppedAndTheRequestStaysHeld();
    void expiresOnlyAfter600Seconds();
    void newerRequestMakesTheOlderStale();
    void dismissAllAndSuggestionsFollowTheLiveRequest();
    void heldRequestsAreBounded_data();
    void heldRequestsAreBounded();
    void finishedToolUseDropsItsRequest_data();
    void finishedToolUseDropsItsRequest();
    void cancelAllClosesEverythingSilently();

private:
    // The real hook script, posting `event` to the server and waiting for its answer.
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event);
    // A raw peer posting `event` (and keeping its sending side open).
    std::unique_ptr<LoopbackClient> postFromRawPeer(const QByteArray& event);
    // The log keeps growing across every test of the run, so tests count matching lines before
    // acting and compare against count + 1 afterwards.
    int logLines(const QString& text) const { return debugLogLinesContaining(debugLogPath(), text); }

    // Set as XDG_DATA_HOME in initTestCase; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_dataHome;
    // Read by the store through the lambda passed in init, so assigning m_clock.now changes the
    // store's time at once.
    FakeClock m_clock;
    std::unique_ptr<HTTPHookServer> m_server;
    std::unique_ptr<PendingPermissionStore> m_store;
    // One entry for each resolved signal, as (session, outcome), compared as a whole list so a
    // missing or extra signal both show.
    QList<std::pair<QString, ResolutionOutcome>> m_resolved;
    QStringList m_abandoned;   // the sessions whose agent stopped waiting, in order
    // Counts pendingChanged; zeroed in init, and again in one test just before dismissAll.
    int m_pendingChanges = 0;
    QStringList m_sessionChanges;  // the sessions whose held requests changed, in order
};

void TestPendingPermissionStore::initTestCase()
{
    // Set before the first debugLog call below, so that data written under this variable lands in
    // the temporary directory.
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    debugLog(QStringLiteral("test started"));
    // The hook-script tests run this file with python3, so its absence stops the whole run here.
    QVERIFY(QFile::exists(QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py")));
}

void TestPendingPermissionStore::init()
{
    // Clears whatever the previous test recorded, and rewinds the clock to its fixed start.
    m_resolved.clear();
    m_abandoned.clear();
    m_pendingChanges = 0;
    m_sessionChanges.clear();
    m_clock = FakeClock();
    // Port 0 lets the system pick a free port; listeningPort reports the one it got.
    m_server = std::make_unique<HTTPHookServer>(0);
    m_store = std::make_unique<PendingPermissionStore>([this] { return m_clock.now; });
    connect(m_store.get(), &PendingPermissionStore::resolved, this, [this](const HookEvent& event, ResolutionOutcome outcome) {
        m_resolved.append({event.sessionID, outcome});
    });
    connect(m_store.get(), &PendingPermissionStore::pendingChanged, this, [this] { ++m_pendingChanges; });
    connect(m_store.get(), &PendingPermissionStore::abandoned, this,
            [this](const HookEvent& event) { m_abandoned.append(event.sessionID); });
    connect(m_store.get(), &PendingPermissionStore::sessionPendingChanged, this,
            [this](const QString& sessionID) { m_sessionChanges.append(sessionID); });
    // Every PermissionRequest, with its still-open connection, goes straight to add. The lambda
    // holds a raw pointer to the store, and cleanup stops the server before destroying the store.
    m_server->setOnPermissionRequest([store = m_store.get()](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        store->add(event, std::move(connection));
    });
    // Waits for the server to report it is running; QTRY_VERIFY polls up to its default timeout.
    m_server->start();
    QTRY_VERIFY(m_server->isRunning());
}

void TestPendingPermissionStore::cleanup()
{
    // The shell's order at shut-down.
    m_server->stop();
    // Closes every held connection without an answer and emits no resolved or abandoned signal, as
    // cancelAllClosesEverythingSilently checks.
    m_store->cancelAll();
    // Runs only after the held connections are closed.
    m_server->stopIoThreads();
    m_store.reset();
    m_server.reset();
}

std::unique_ptr<QProcess> TestPendingPermissionStore::runHookScript(const QByteArray& event)
{
    // Runs tov_hook.py with the server's real port. The event is written to its stdin, and closing
    // the write channel gives the script end of input. Returns nullptr if the script has not
    // started within 10 s, which every caller checks.
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"), QStringLiteral("--port"),
                    QString::number(m_server->listeningPort())});
    if (!process->waitForStarted(10'000))
        return nullptr;
    process->write(event);
    process->closeWriteChannel();
    return process;
}

std::unique_ptr<LoopbackClient> TestPendingPermissionStore::postFromRawPeer(const QByteArray& event)
{
    const quint16 port = m_server->listeningPort();
    auto client = std::make_unique<LoopbackClient>(port);
    // A minimal HTTP/1.1 POST whose Content-Length is the event's byte size. The peer's sending
    // side stays open, so a later halfClose or send reaches the server's watch on the connection.
    client->send("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nContent-Length: "
                 + QByteArray::number(event.size()) + "\r\n\r\n" + event);
    return client;
}

void TestPendingPermissionStore::answerReachesClaudeCode_data()
{
    // The answer and outcome enums travel as int, and decision is the object expected under
    // hookSpecificOutput.decision.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QJsonObject>("decision");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("logged");

    // Three suggestions of different types. The always-allow row expects them back unchanged as
    // updatedPermissions, and the log line to count 3 rules.
    const QJsonArray three{QJsonObject{{QStringLiteral("type"), QStringLiteral("addRules")},
                                       {QStringLiteral("rules"), QJsonArray{QJsonObject{{QStringLiteral("toolName"), QStringLiteral("Bash")}}}},
                                       {QStringLiteral("behavior"), QStringLiteral("allow")}},
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("setMode")},
                                       {QStringLiteral("mode"), QStringLiteral("acceptEdits")}},
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("addDirectories")},
                                       {QStringLiteral("directories"), QJsonArray{QStringLiteral("/w")}},
                                       {QStringLiteral("destination"), QStringLiteral("session")}}};

    // The allow and deny rows use the recorded event; the other two use built ones, which carry
    // the session and suggestions they need.
    QTest::newRow("allow") << int(Answer::allow) << recordedPermissionRequest()
                           << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("allow")}}
                           << int(ResolutionOutcome::allowed)
                           << "PendingPermissionStore: resolved allow for Bash (remaining: 0)";
    QTest::newRow("deny") << int(Answer::deny) << recordedPermissionRequest()
                          << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")}}
                          << int(ResolutionOutcome::denied)
                          << "PendingPermissionStore: resolved deny for Bash (remaining: 0)";
    // An interrupt is still a deny outcome, but it adds interrupt true and a message to the
    // decision.
    QTest::newRow("deny and stop") << int(Answer::interrupt) << permissionRequest(QStringLiteral("s-stop"))
                                   << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")},
                                                  {QStringLiteral("interrupt"), true},
                                                  {QStringLiteral("message"), QStringLiteral("Stopped by user from Tov")}}
                                   << int(ResolutionOutcome::denied)
                                   << "PendingPermissionStore: interrupted Bash (remaining: 0)";
    QTest::newRow("always allow, three suggestions")
        << int(Answer::alwaysAllow) << permissionRequest(QStringLiteral("s-always"), QStringLiteral("Bash"), three)
        << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("allow")}, {QStringLiteral("updatedPermissions"), three}}
        << int(ResolutionOutcome::allowed) << "PendingPermissionStore: resolved with 3 always-allow rules for Bash";
}

void TestPendingPermissionStore::answerReachesClaudeCode()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, event);
    QFETCH(QJsonObject, decision);
    QFETCH(int, outcome);
    QFETCH(QString, logged);
    // Counted before this row runs, because earlier rows may have logged the same line.
    const int loggedBefore = logLines(logged);

    const auto hook = runHookScript(event);
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const PendingPermission request = m_store->pending().first();
    // hasSuggestions must be true for the always-allow row, or when the recorded event holds an
    // addDirectories suggestion, and false otherwise.
    QVERIFY(m_store->hasSuggestions(request.event.sessionID) == (answer == int(Answer::alwaysAllow) || event.contains("addDirectories")));

    switch (Answer(answer)) {
    case Answer::allow:
        m_store->resolve(request.id, PermissionDecision::allow);
        break;
    case Answer::deny:
        m_store->resolve(request.id, PermissionDecision::deny);
        break;
    case Answer::interrupt:
        m_store->interrupt(request.id);
        break;
    case Answer::alwaysAllow: {
        QList<QJsonObject> rules;
        // Dereferences the optional: the always-allow row's event was built with the three
        // suggestions, so it is present. Each one is turned back into JSON as a rule.
        for (const AnyCodableMap& suggestion : *request.event.permissionSuggestions)
            rules.append(toJsonObject(suggestion));
        m_store->resolveAlwaysAllow(request.id, rules);
        break;
    }
    }
    // Answering removes the request at once, so no polling is needed here.
    QVERIFY(m_store->pending().isEmpty());
    QVERIFY(hook->waitForFinished(10'000));
    QCOMPARE(hook->exitCode(), 0);

    // What the script prints is what Claude Code reads: the decision JSON, byte for byte.
    const QByteArray printed = hook->readAllStandardOutput();
    const QJsonObject expected{{QStringLiteral("hookSpecificOutput"),
                                QJsonObject{{QStringLiteral("hookEventName"), QStringLiteral("PermissionRequest")},
                                            {QStringLiteral("decision"), decision}}}};
    QCOMPARE(QJsonDocument::fromJson(printed).object(), expected);
    // decisionJSON takes the behavior and the rest of the decision. For "deny and stop" the lambda
    // gives "deny" plus {interrupt: true, message: ...}. Comparing strings checks that the script
    // prints the store's text unchanged.
    QCOMPARE(QString::fromUtf8(printed), PendingPermissionStore::decisionJSON(decision.value(QStringLiteral("behavior")).toString(),
                                                                              [&] { QJsonObject extra = decision; extra.remove(QStringLiteral("behavior")); return extra; }()));
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{request.event.sessionID, ResolutionOutcome(outcome)}}));
    QCOMPARE(logLines(logged), loggedBefore + 1);

    // A later answer for the same request does nothing.
    m_store->resolve(request.id, PermissionDecision::deny);
    // The request is gone after the first answer, so the second resolve emits nothing.
    QCOMPARE(m_resolved.size(), 1);
}

void TestPendingPermissionStore::vanishedHookScriptIsDismissed()
{
    // Counted before, since earlier tests may already have logged this exact line.
    const int dismissedBefore = logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)"));
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-vanish")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const QUuid id = m_store->pending().first().id;

    // The script dies with its connection still open; the store sees the close, resolves with
    // outcome unknown and reports the session as abandoned.
    hook->kill(); // by its PID
    QVERIFY(hook->waitForFinished(10'000));
    QTRY_VERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{agentSessionID(QStringLiteral("s-vanish")), ResolutionOutcome::unknown}}));
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)")), dismissedBefore + 1);
    // The agent ended its hook (as Claude Code does when the prompt is declined in its terminal).
    QCOMPARE(m_abandoned, QStringList{agentSessionID(QStringLiteral("s-vanish"))});

    // The id is no longer held, so no second resolved signal is emitted.
    m_store->resolve(id, PermissionDecision::allow); // too late: nothing happens
    QCOMPARE(m_resolved.size(), 1);
}

void TestPendingPermissionStore::halfClosedPeerIsDismissed()
{
    // A raw peer is used so that only the sending side can be shut.
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-half")));
    QTRY_COMPARE(m_store->pending().size(), 1);
    // Shutting only the sending side is enough for the store to let the request go and report it
    // abandoned.
    peer->halfClose();
    QTRY_VERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_abandoned, QStringList{agentSessionID(QStringLiteral("s-half"))});
    // Closed without an answer, so that the hook script is not left waiting.
    QTRY_VERIFY(peer->finished());
    // The connection is closed with nothing written back.
    QVERIFY(peer->received().isEmpty());
}

// An agent killed outright leaves its hook script waiting on the connection; its process ending lets the
// request go at once, and the script, its connection closed, ends without a word.
void TestPendingPermissionStore::endedAgentLetsGoOfItsRequest()
{
    QProcess agent;
    // A process that lives long enough to be killed here; its pid goes into the event's "pid"
    // field, which the store watches.
    agent.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    QVERIFY(agent.waitForStarted());
    const qint64 agentPid = agent.processId();
    QJsonObject event = QJsonDocument::fromJson(permissionRequest(QStringLiteral("s-killed"))).object();
    event.insert(QStringLiteral("pid"), agentPid);
    const auto hook = runHookScript(QJsonDocument(event).toJson(QJsonDocument::Compact));
    QVERIFY(hook);
    // A second request whose event carries no pid, to show that one agent's end leaves the others
    // held.
    const auto other = runHookScript(permissionRequest(QStringLiteral("s-other")));
    QVERIFY(other);
    QTRY_COMPARE(m_store->pending().size(), 2);

    // SIGKILL leaves no chance to clean up. The store notices the pid is gone within 30 s and
    // drops only that request, whose script then ends printing nothing.
    QCOMPARE(::kill(pid_t(agentPid), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_store->pending().size(), 1, 30'000);
    QTRY_COMPARE_WITH_TIMEOUT(hook->state(), QProcess::NotRunning, 30'000);
    QCOMPARE(hook->readAllStandardOutput(), QByteArray());
    QCOMPARE(m_abandoned, QStringList{agentSessionID(QStringLiteral("s-killed"))});
    // Exactly one line, because the message names this run's own pid.
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: the agent (pid %1) asking for Bash has ended")
                          .arg(agentPid)),
             1);

    // The other request, whose agent runs on, is held and answered as ever.
    QCOMPARE(m_store->pending().first().event.sessionID, agentSessionID(QStringLiteral("s-other")));
    m_store->resolve(m_store->pending().first().id, PermissionDecision::allow);
    QTRY_COMPARE_WITH_TIMEOUT(other->state(), QProcess::NotRunning, 30'000);
    QVERIFY(other->readAllStandardOutput().contains(R"("behavior":"allow")"));
}

// A hook script that gives up at the end of its wait ran out of time: the agent was not interrupted and
// still shows its prompt.
void TestPendingPermissionStore::hookThatRanOutOfTimeIsNotAbandoned()
{
    // Same half-close as in halfClosedPeerIsDismissed, but late.
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-late")));
    QTRY_COMPARE(m_store->pending().size(), 1);
    // 599 s after it was added, just under the 600 s bound tested below, a half-close counts as
    // the script running out of time: resolved once, but not abandoned.
    m_clock.now = m_clock.now.addSecs(599);
    peer->halfClose();
    QTRY_VERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_resolved.size(), 1);
    QVERIFY(m_abandoned.isEmpty());
}

void TestPendingPermissionStore::extraBytesAreDroppedAndTheRequestStaysHeld()
{
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-extra")));
    QTRY_COMPARE(m_store->pending().size(), 1);
    // Bytes after the body arrive while the request is held. There is no state change to wait on,
    // so the test sleeps briefly and then checks the request is still held.
    QVERIFY(peer->send("\r\nxyz"));
    QTest::qWait(100); // the watch reads them one by one
    QCOMPARE(m_store->pending().size(), 1);

    m_store->resolve(m_store->pending().first().id, PermissionDecision::allow);
    QTRY_VERIFY(peer->finished());
    // The peer gets exactly the allow decision with no extra fields.
    QCOMPARE(peer->body(), PendingPermissionStore::decisionJSON(QStringLiteral("allow")).toUtf8());
}

void TestPendingPermissionStore::expiresOnlyAfter600Seconds()
{
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-old"), QStringLiteral("Edit")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);

    // At exactly 600 s the request is still held; sweep drops only requests older than that, so 1
    // ms more expires it.
    m_clock.now = m_clock.now.addSecs(600);
    m_store->sweep();
    QCOMPARE(m_store->pending().size(), 1);

    m_clock.now = m_clock.now.addMSecs(1);
    m_store->sweep();
    QVERIFY(m_store->pending().isEmpty());
    // Expiry reports one resolution, but not an abandonment.
    QCOMPARE(m_resolved.size(), 1);
    // Tov let go of it: the agent still shows its own prompt and waits.
    QVERIFY(m_abandoned.isEmpty());
    // Its connection is closed without an answer: the script ends at once, printing nothing.
    QVERIFY(hook->waitForFinished(10'000));
    QCOMPARE(hook->exitCode(), 0);
    QCOMPARE(hook->readAllStandardOutput(), QByteArray());
}

void TestPendingPermissionStore::newerRequestMakesTheOlderStale()
{
    // The agent asks again only once its earlier request was answered (in its terminal, which Tov never
    // hears of): the newer request is the live one.
    const auto first = runHookScript(permissionRequest(QStringLiteral("s-two"), QStringLiteral("Bash")));
    QVERIFY(first);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const QUuid firstID = m_store->pending().first().id;
    const auto other = postFromRawPeer(permissionRequest(QStringLiteral("s-other"), QStringLiteral("Read")));
    QTRY_COMPARE(m_store->pending().size(), 2);
    // Counted before the second request arrives, so the check below sees exactly one new line.
    const int staleBefore = logLines(QStringLiteral("PendingPermissionStore: cleaning up stale Bash for session ") + agentSessionID(QStringLiteral("s-two")));

    const auto second = runHookScript(permissionRequest(QStringLiteral("s-two"), QStringLiteral("Write")));
    QVERIFY(second);
    QTRY_COMPARE(logLines(QStringLiteral("PendingPermissionStore: cleaning up stale Bash for session ") + agentSessionID(QStringLiteral("s-two"))), staleBefore + 1);
    // Still two: the other session's request, and the new one that replaced the first for s-two.
    QCOMPARE(m_store->pending().size(), 2);
    // heldRequest looks up by session and returns the live request; its tool is the newer
    // request's Write.
    QCOMPARE(m_store->heldRequest(agentSessionID(QStringLiteral("s-two")))->event.toolName, std::optional<QString>(QStringLiteral("Write")));
    // The replaced request can no longer be found by id, so answers meant for it go nowhere.
    QVERIFY(!m_store->find(firstID));
    QVERIFY(m_resolved.isEmpty()); // the stale one reports nothing
    // Closed without an answer: its script ends at once and prints nothing, so the agent decides alone.
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QProcess::NotRunning, 10'000);
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(first->readAllStandardOutput(), QByteArray());

    // An answer for the stale one does nothing; the live one is answered.
    m_store->resolve(firstID, PermissionDecision::allow);
    QCOMPARE(m_store->pending().size(), 2);
    m_store->resolve(m_store->heldRequest(agentSessionID(QStringLiteral("s-two")))->id, PermissionDecision::allow);
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10'000);
    QCOMPARE(QJsonDocument::fromJson(second->readAllStandardOutput()).object(),
             QJsonDocument::fromJson(PendingPermissionStore::decisionJSON(QStringLiteral("allow")).toUtf8()).object());
    QCOMPARE(m_store->pending().size(), 1);
    // The other session's peer gets nothing while s-two's requests change.
    QVERIFY(!other->finished());
}

void TestPendingPermissionStore::dismissAllAndSuggestionsFollowTheLiveRequest()
{
    // With nothing held for the session, it has no suggestions.
    QVERIFY(!m_store->hasSuggestions(agentSessionID(QStringLiteral("s-many"))));
    const int addedUnknown = logLines(QStringLiteral("PendingPermissionStore: added unknown (pending: 1)"));
    // No tool name, so the log reads "added unknown"; one setMode suggestion makes hasSuggestions
    // true.
    const auto first = postFromRawPeer(
        permissionRequest(QStringLiteral("s-many"), QString(), {QJsonObject{{QStringLiteral("type"), QStringLiteral("setMode")}}}));
    QTRY_COMPARE(m_store->pending().size(), 1);
    QVERIFY(m_store->hasSuggestions(agentSessionID(QStringLiteral("s-many"))));
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: added unknown (pending: 1)")), addedUnknown + 1);
    // A second request for the same session replaces the first, whose peer is closed without an
    // answer.
    const auto second = postFromRawPeer(permissionRequest(QStringLiteral("s-many"), QStringLiteral("Bash")));
    QTRY_VERIFY(first->finished());
    QVERIFY(first->received().isEmpty());
    QCOMPARE(m_store->pending().size(), 1);
    // hasSuggestions reads only the live request, which was sent with none.
    QVERIFY(!m_store->hasSuggestions(agentSessionID(QStringLiteral("s-many")))); // the live one has none

    const int dismissedBash = logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)"));
    m_pendingChanges = 0;
    // One sessionPendingChanged for each add, including the add that replaced the older request.
    QCOMPARE(m_sessionChanges, QStringList(2, agentSessionID(QStringLiteral("s-many"))));
    // A session with nothing held changes nothing and emits nothing.
    m_store->dismissAll(QStringLiteral("nobody"));
    QCOMPARE(m_pendingChanges, 0);
    // Dropping the live request emits one pendingChanged and one more sessionPendingChanged,
    // resolves it as unknown and logs an auto-dismiss.
    m_store->dismissAll(agentSessionID(QStringLiteral("s-many")));
    QVERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_pendingChanges, 1);
    QCOMPARE(m_sessionChanges, QStringList(3, agentSessionID(QStringLiteral("s-many"))));
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{agentSessionID(QStringLiteral("s-many")), ResolutionOutcome::unknown}}));
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)")), dismissedBash + 1);
    QTRY_VERIFY(second->finished());
    QVERIFY(second->received().isEmpty());
    // Dismissed connections must not later be reported as abandoned when their watches see the
    // close.
    QTest::qWait(50); // the closed connections' watches report, and find nothing
    QVERIFY(m_abandoned.isEmpty());
}

void TestPendingPermissionStore::heldRequestsAreBounded_data()
{
    QTest::addColumn<bool>("oneSession");
    QTest::addColumn<int>("held");   // requests held before the last one comes
    // held = bound − 1 lets the last request land exactly at the bound; held = bound puts it one
    // past.
    QTest::newRow("all sessions: at the bound") << false << PendingPermissionStore::maximumHeld - 1;
    QTest::newRow("all sessions: one past it") << false << PendingPermissionStore::maximumHeld;
    QTest::newRow("one session: at the bound") << true << PendingPermissionStore::maximumHeldPerSession - 1;
    QTest::newRow("one session: one past it") << true << PendingPermissionStore::maximumHeldPerSession;
}

void TestPendingPermissionStore::heldRequestsAreBounded()
{
    QFETCH(bool, oneSession);
    QFETCH(int, held);
    // Either every request shares one session, or each index gets its own, such as "s-bound-3".
    const auto sessionOf = [oneSession](int index) {
        return oneSession ? QStringLiteral("s-bound") : QStringLiteral("s-bound-%1").arg(index);
    };
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    for (int i = 0; i < held; ++i) {
        peers.push_back(postFromRawPeer(permissionRequest(sessionOf(i))));
        // Waiting after each post keeps the held order the same as the posting order, which the
        // per-session check relies on.
        QTRY_COMPARE(m_store->pending().size(), i + 1);
    }

    const auto last = postFromRawPeer(permissionRequest(sessionOf(held)));
    const bool pastTheBound = held == (oneSession ? PendingPermissionStore::maximumHeldPerSession
                                                  : PendingPermissionStore::maximumHeld);
    // Past the overall bound, the newcomer is answered at once with 200 and an empty JSON body,
    // meaning no decision, and the held ones stay.
    if (pastTheBound && !oneSession) {
        // The newcomer is answered at once with no decision; the held ones stay.
        QTRY_VERIFY(last->finished());
        QCOMPARE(last->statusLine(), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(last->body(), QByteArray("{}"));
        QCOMPARE(m_store->pending().size(), held);
        QVERIFY(!peers.back()->finished());
    } else if (pastTheBound) {
        // The session's older request goes, unanswered: the newcomer is the one its agent waits on.
        QTRY_VERIFY(peers.front()->finished());
        QVERIFY(peers.front()->received().isEmpty());
        QCOMPARE(m_store->pending().size(), held);
        QCOMPARE(m_store->pending().last().event.sessionID, agentSessionID(sessionOf(held)));
        QVERIFY(!last->finished());
    } else {
        QTRY_COMPARE(m_store->pending().size(), held + 1);
        QVERIFY(!last->finished());
        for (const auto& peer : peers)
            QVERIFY(!peer->finished());
    }
    // Neither bound produces a resolved signal.
    QVERIFY(m_resolved.isEmpty());
}

void TestPendingPermissionStore::finishedToolUseDropsItsRequest_data()
{
    QTest::addColumn<QByteArray>("finished");
    QTest::addColumn<bool>("dropped");
    // Builds an event from session s-ran followed by the given fields.
    const auto event = [](const char* fields) {
        return R"({"session_id":")" + agentSessionID(QStringLiteral("s-ran")).toUtf8() + R"(",)" + fields + "}";
    };
    const char* npmTest = R"("tool_input":{"command":"npm test"},"tool_detail":"npm test")";
    // A finished-tool event with hook name, tool name, and input that defaults to the same "npm
    // test" command as the held request.
    const auto use = [&event, npmTest](const char* name, const char* tool, const char* input = nullptr) {
        return event((QByteArray(R"("hook_event_name":")") + name + R"(","tool_name":")" + tool + "\","
                      + (input ? input : npmTest)).constData());
    };
    // Only a finished event from the same session, with the same tool and the same whole command,
    // drops the request; success and failure both count.
    QTest::newRow("its tool use ran") << use("PostToolUse", "Bash") << true;
    QTest::newRow("its tool use failed") << use("PostToolUseFailure", "Bash") << true;
    QTest::newRow("another tool") << use("PostToolUse", "Read") << false;
    QTest::newRow("the same tool on something else")
        << use("PostToolUse", "Bash", R"("tool_input":{"command":"ls"},"tool_detail":"ls")") << false;
    // A display line alike tells nothing: two long commands may begin the same.
    QTest::newRow("the same detail, another whole command")
        << use("PostToolUse", "Bash", R"("tool_input":{"command":"npm test && rm -rf ~"},"tool_detail":"npm test")")
        << false;
    // Everything matches except the session, so nothing is dropped.
    QTest::newRow("another session")
        << R"({"session_id":")" + agentSessionID(QStringLiteral("s-else")).toUtf8()
               + R"(","hook_event_name":"PostToolUse","tool_name":"Bash",)" + npmTest + "}" << false;
}

void TestPendingPermissionStore::finishedToolUseDropsItsRequest()
{
    QFETCH(QByteArray, finished);
    QFETCH(bool, dropped);
    // The held request that the "dropped" rows match exactly.
    const auto peer = postFromRawPeer(R"({"session_id":")" + agentSessionID(QStringLiteral("s-ran")).toUtf8()
                                      + R"(","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                      + R"("tool_input":{"command":"npm test"},"tool_detail":"npm test"})");
    QTRY_COMPARE(m_store->pending().size(), 1);

    // Each row's event is well-formed, so the decoded optional is present.
    m_store->dismissFinished(*HookEvent::decode(finished));
    QCOMPARE(m_store->pending().isEmpty(), dropped);
    if (dropped) {
        // Its hook ends at once instead of waiting out the 600 s.
        QTRY_VERIFY(peer->finished());
        QVERIFY(peer->received().isEmpty());
        QTest::qWait(50);
        // A drop for a finished tool use is not reported as an abandonment.
        QVERIFY(m_abandoned.isEmpty());
    }
}

void TestPendingPermissionStore::cancelAllClosesEverythingSilently()
{
    // One request through the script and one through a raw peer, so both kinds of connection are
    // checked.
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-quit")));
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-quit2")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 2);
    // The store sweeps while it holds requests, and stops once cancelAll leaves it empty.
    QVERIFY(m_store->isSweeping());

    m_store->cancelAll();
    QVERIFY(m_store->pending().isEmpty());
    QVERIFY(!m_store->isSweeping());
    QVERIFY(hook->waitForFinished(10'000));
    QCOMPARE(hook->readAllStandardOutput(), QByteArray());
    QTRY_VERIFY(peer->finished());
    QVERIFY(peer->received().isEmpty());
    QTest::qWait(50); // the closed connections' watches report, and find nothing
    QVERIFY(m_resolved.isEmpty());
    QVERIFY(m_abandoned.isEmpty());
}

// Creates the application object and runs the private slots in order, with init and cleanup around
// each.
QTEST_MAIN(TestPendingPermissionStore)
#include "tst_pendingpermissionstore.moc"
