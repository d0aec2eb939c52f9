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

namespace {

// The time as the test sets it.
struct FakeClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

enum class Answer { allow, deny, interrupt, alwaysAllow };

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

QByteArray recordedPermissionRequest()
{
    QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/hooks-deny.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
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
    void initTestCase();
    void init();
    void cleanup();
    void answerReachesClaudeCode_data();
    void answerReachesClaudeCode();
    void vanishedHookScriptIsDismissed();
    void halfClosedPeerIsDismissed();
    void extraBytesAreDroppedAndTheRequestStaysHeld();
    void expiresOnlyAfter600Seconds();
    void answeringOneClosesTheSessionsOthers();
    void dismissAllAndSuggestionsFollowTheOldestRequest();
    void cancelAllClosesEverythingSilently();

private:
    // The real hook script, posting `event` to the server and waiting for its answer.
    std::unique_ptr<QProcess> runHookScript(const QByteArray& event);
    // A raw peer posting `event` (and keeping its sending side open).
    std::unique_ptr<LoopbackClient> postFromRawPeer(const QByteArray& event);
    int logLines(const QString& text) const { return debugLogLinesContaining(debugLogPath(), text); }

    QTemporaryDir m_dataHome;
    FakeClock m_clock;
    std::unique_ptr<HTTPHookServer> m_server;
    std::unique_ptr<PendingPermissionStore> m_store;
    QList<std::pair<QString, ResolutionOutcome>> m_resolved;
    int m_pendingChanges = 0;
    QStringList m_sessionChanges;  // the sessions whose held requests changed, in order
};

void TestPendingPermissionStore::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    debugLog(QStringLiteral("test started"));
    QVERIFY(QFile::exists(QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py")));
}

void TestPendingPermissionStore::init()
{
    m_resolved.clear();
    m_pendingChanges = 0;
    m_sessionChanges.clear();
    m_clock = FakeClock();
    m_server = std::make_unique<HTTPHookServer>(0);
    m_store = std::make_unique<PendingPermissionStore>([this] { return m_clock.now; });
    connect(m_store.get(), &PendingPermissionStore::resolved, this, [this](const HookEvent& event, ResolutionOutcome outcome) {
        m_resolved.append({event.sessionID, outcome});
    });
    connect(m_store.get(), &PendingPermissionStore::pendingChanged, this, [this] { ++m_pendingChanges; });
    connect(m_store.get(), &PendingPermissionStore::sessionPendingChanged, this,
            [this](const QString& sessionID) { m_sessionChanges.append(sessionID); });
    m_server->setOnPermissionRequest([store = m_store.get()](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        store->add(event, std::move(connection));
    });
    m_server->start();
    QTRY_VERIFY(m_server->isRunning());
}

void TestPendingPermissionStore::cleanup()
{
    // The shell's order at shut-down.
    m_server->stop();
    m_store->cancelAll();
    m_server->stopIoThreads();
    m_store.reset();
    m_server.reset();
}

std::unique_ptr<QProcess> TestPendingPermissionStore::runHookScript(const QByteArray& event)
{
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
    client->send("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nContent-Length: "
                 + QByteArray::number(event.size()) + "\r\n\r\n" + event);
    return client;
}

void TestPendingPermissionStore::answerReachesClaudeCode_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QJsonObject>("decision");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("logged");

    const QJsonArray three{QJsonObject{{QStringLiteral("type"), QStringLiteral("addRules")},
                                       {QStringLiteral("rules"), QJsonArray{QJsonObject{{QStringLiteral("toolName"), QStringLiteral("Bash")}}}},
                                       {QStringLiteral("behavior"), QStringLiteral("allow")}},
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("setMode")},
                                       {QStringLiteral("mode"), QStringLiteral("acceptEdits")}},
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("addDirectories")},
                                       {QStringLiteral("directories"), QJsonArray{QStringLiteral("/w")}},
                                       {QStringLiteral("destination"), QStringLiteral("session")}}};

    QTest::newRow("allow") << int(Answer::allow) << recordedPermissionRequest()
                           << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("allow")}}
                           << int(ResolutionOutcome::allowed)
                           << "PendingPermissionStore: resolved allow for Bash (remaining: 0)";
    QTest::newRow("deny") << int(Answer::deny) << recordedPermissionRequest()
                          << QJsonObject{{QStringLiteral("behavior"), QStringLiteral("deny")}}
                          << int(ResolutionOutcome::denied)
                          << "PendingPermissionStore: resolved deny for Bash (remaining: 0)";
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
    const int loggedBefore = logLines(logged);

    const auto hook = runHookScript(event);
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const PendingPermission request = m_store->pending().first();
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
        for (const AnyCodableMap& suggestion : *request.event.permissionSuggestions)
            rules.append(toJsonObject(suggestion));
        m_store->resolveAlwaysAllow(request.id, rules);
        break;
    }
    }
    QVERIFY(m_store->pending().isEmpty());
    QVERIFY(hook->waitForFinished(10'000));
    QCOMPARE(hook->exitCode(), 0);

    // What the script prints is what Claude Code reads: the decision JSON, byte for byte.
    const QByteArray printed = hook->readAllStandardOutput();
    const QJsonObject expected{{QStringLiteral("hookSpecificOutput"),
                                QJsonObject{{QStringLiteral("hookEventName"), QStringLiteral("PermissionRequest")},
                                            {QStringLiteral("decision"), decision}}}};
    QCOMPARE(QJsonDocument::fromJson(printed).object(), expected);
    QCOMPARE(QString::fromUtf8(printed), PendingPermissionStore::decisionJSON(decision.value(QStringLiteral("behavior")).toString(),
                                                                              [&] { QJsonObject extra = decision; extra.remove(QStringLiteral("behavior")); return extra; }()));
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{request.event.sessionID, ResolutionOutcome(outcome)}}));
    QCOMPARE(logLines(logged), loggedBefore + 1);

    // A later answer for the same request does nothing.
    m_store->resolve(request.id, PermissionDecision::deny);
    QCOMPARE(m_resolved.size(), 1);
}

void TestPendingPermissionStore::vanishedHookScriptIsDismissed()
{
    const int dismissedBefore = logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)"));
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-vanish")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const QUuid id = m_store->pending().first().id;

    hook->kill(); // by its PID
    QVERIFY(hook->waitForFinished(10'000));
    QTRY_VERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{agentSessionID(QStringLiteral("s-vanish")), ResolutionOutcome::unknown}}));
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Bash (remaining: 0)")), dismissedBefore + 1);

    m_store->resolve(id, PermissionDecision::allow); // too late: nothing happens
    QCOMPARE(m_resolved.size(), 1);
}

void TestPendingPermissionStore::halfClosedPeerIsDismissed()
{
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-half")));
    QTRY_COMPARE(m_store->pending().size(), 1);
    peer->halfClose();
    QTRY_VERIFY(m_store->pending().isEmpty());
    // Closed without an answer, so that the hook script is not left waiting.
    QTRY_VERIFY(peer->finished());
    QVERIFY(peer->received().isEmpty());
}

void TestPendingPermissionStore::extraBytesAreDroppedAndTheRequestStaysHeld()
{
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-extra")));
    QTRY_COMPARE(m_store->pending().size(), 1);
    QVERIFY(peer->send("\r\nxyz"));
    QTest::qWait(100); // the watch reads them one by one
    QCOMPARE(m_store->pending().size(), 1);

    m_store->resolve(m_store->pending().first().id, PermissionDecision::allow);
    QTRY_VERIFY(peer->finished());
    QCOMPARE(peer->body(), PendingPermissionStore::decisionJSON(QStringLiteral("allow")).toUtf8());
}

void TestPendingPermissionStore::expiresOnlyAfter600Seconds()
{
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-old"), QStringLiteral("Edit")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 1);

    m_clock.now = m_clock.now.addSecs(600);
    m_store->sweep();
    QCOMPARE(m_store->pending().size(), 1);

    m_clock.now = m_clock.now.addMSecs(1);
    m_store->sweep();
    QVERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_resolved.size(), 1);
    // Its connection is closed without an answer: the script ends at once, printing nothing.
    QVERIFY(hook->waitForFinished(10'000));
    QCOMPARE(hook->exitCode(), 0);
    QCOMPARE(hook->readAllStandardOutput(), QByteArray());
}

void TestPendingPermissionStore::answeringOneClosesTheSessionsOthers()
{
    const auto first = runHookScript(permissionRequest(QStringLiteral("s-two"), QStringLiteral("Bash")));
    QVERIFY(first);
    QTRY_COMPARE(m_store->pending().size(), 1);
    const auto second = runHookScript(permissionRequest(QStringLiteral("s-two"), QStringLiteral("Write")));
    const auto other = postFromRawPeer(permissionRequest(QStringLiteral("s-other"), QStringLiteral("Read")));
    QVERIFY(second);
    QTRY_COMPARE(m_store->pending().size(), 3);
    const int staleBefore = logLines(QStringLiteral("PendingPermissionStore: cleaning up stale Write for session ") + agentSessionID(QStringLiteral("s-two")));
    const int resolvedBefore = logLines(QStringLiteral("PendingPermissionStore: resolved allow for Bash (remaining: 1)"));

    m_store->resolve(m_store->pending().first().id, PermissionDecision::allow);
    QCOMPARE(m_store->pending().size(), 1);
    QCOMPARE(m_store->pending().first().event.sessionID, agentSessionID(QStringLiteral("s-other")));
    QCOMPARE(m_resolved.size(), 1); // the stale one reports nothing

    QVERIFY(first->waitForFinished(10'000));
    QCOMPARE(QJsonDocument::fromJson(first->readAllStandardOutput()).object(),
             QJsonDocument::fromJson(PendingPermissionStore::decisionJSON(QStringLiteral("allow")).toUtf8()).object());
    QVERIFY(second->waitForFinished(10'000));
    QCOMPARE(second->readAllStandardOutput(), QByteArray());
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: cleaning up stale Write for session ") + agentSessionID(QStringLiteral("s-two"))), staleBefore + 1);
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: resolved allow for Bash (remaining: 1)")), resolvedBefore + 1);
    QVERIFY(!other->finished());
}

void TestPendingPermissionStore::dismissAllAndSuggestionsFollowTheOldestRequest()
{
    QVERIFY(!m_store->hasSuggestions(agentSessionID(QStringLiteral("s-many"))));
    const int addedUnknown = logLines(QStringLiteral("PendingPermissionStore: added unknown (pending: 1)"));
    const auto first = postFromRawPeer(permissionRequest(QStringLiteral("s-many"), QString()));
    QTRY_COMPARE(m_store->pending().size(), 1);
    const auto second = postFromRawPeer(
        permissionRequest(QStringLiteral("s-many"), QStringLiteral("Bash"), {QJsonObject{{QStringLiteral("type"), QStringLiteral("setMode")}}}));
    QTRY_COMPARE(m_store->pending().size(), 2);
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: added unknown (pending: 1)")), addedUnknown + 1);
    QVERIFY(!m_store->hasSuggestions(agentSessionID(QStringLiteral("s-many")))); // the oldest has none

    const int dismissedUnknown = logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Unknown (remaining: 1)"));
    m_pendingChanges = 0;
    QCOMPARE(m_sessionChanges, QStringList(2, agentSessionID(QStringLiteral("s-many"))));
    m_store->dismissAll(QStringLiteral("nobody"));
    QCOMPARE(m_pendingChanges, 0);
    m_store->dismissAll(agentSessionID(QStringLiteral("s-many")));
    QVERIFY(m_store->pending().isEmpty());
    QCOMPARE(m_pendingChanges, 2);
    QCOMPARE(m_sessionChanges, QStringList(4, agentSessionID(QStringLiteral("s-many"))));
    QCOMPARE(m_resolved, (QList<std::pair<QString, ResolutionOutcome>>{{agentSessionID(QStringLiteral("s-many")), ResolutionOutcome::unknown},
                                                                      {agentSessionID(QStringLiteral("s-many")), ResolutionOutcome::unknown}}));
    QCOMPARE(logLines(QStringLiteral("PendingPermissionStore: auto-dismissed Unknown (remaining: 1)")), dismissedUnknown + 1);
    QTRY_VERIFY(first->finished());
    QTRY_VERIFY(second->finished());
    QVERIFY(first->received().isEmpty());
}

void TestPendingPermissionStore::cancelAllClosesEverythingSilently()
{
    const auto hook = runHookScript(permissionRequest(QStringLiteral("s-quit")));
    const auto peer = postFromRawPeer(permissionRequest(QStringLiteral("s-quit2")));
    QVERIFY(hook);
    QTRY_COMPARE(m_store->pending().size(), 2);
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
}

QTEST_MAIN(TestPendingPermissionStore)
#include "tst_pendingpermissionstore.moc"
