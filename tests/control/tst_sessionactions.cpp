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
// and the stored row then says what the session says.
class TestSessionActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void oneChangeOneSignal_data();
    void oneChangeOneSignal();
    void answersActOnlyOnListedSessionsInTheirState();

private:
    HookEvent event(const QString& fields) const;
    QVariant storedColumn(const QString& column) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<SessionStore> m_store;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<PendingPermissionStore> m_pending;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<ChildProcessRunner> m_runner;
    std::unique_ptr<FakeRunningApplications> m_applications;
    std::unique_ptr<TerminalBridge> m_bridge;
    std::unique_ptr<SessionActions> m_actions;
};

void TestSessionActions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->path()));
    qputenv("HOME", QFile::encodeName(m_dir->path()));
    m_store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_sessions = std::make_unique<SessionManager>(m_store, LiveProcessChecker::shared());
    m_sessions->loadSessions();
    m_pending = std::make_unique<PendingPermissionStore>();
    m_osascript = std::make_unique<RecordingStandIn>(m_dir->path(), QStringLiteral("osascript"));
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_applications = std::make_unique<FakeRunningApplications>();
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, *m_applications);
    m_actions = std::make_unique<SessionActions>(*m_sessions, *m_pending, *m_bridge);
}

void TestSessionActions::cleanup()
{
    waitUntilIdle(*m_runner);
    m_actions.reset();
    m_bridge.reset();
    m_sessions.reset();
    m_store.reset();
}

HookEvent TestSessionActions::event(const QString& fields) const
{
    return *HookEvent::decode(QStringLiteral(R"({"session_id":"s1",%1})").arg(fields).toUtf8());
}

QVariant TestSessionActions::storedColumn(const QString& column) const
{
    SessionStore reader(m_dir->filePath(QStringLiteral("tov.db")));
    reader.open();
    for (const std::unique_ptr<TovSession>& row : reader.loadAll()) {
        if (row->id() == QStringLiteral("s1"))
            return row->property(column.toUtf8().constData());
    }
    return QStringLiteral("no row");
}

void TestSessionActions::oneChangeOneSignal_data()
{
    QTest::addColumn<QString>("setUp");    // the event that puts the session in its state first
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("stateAfter");

    const QString working = QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")");
    const QString asking = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")");
    QTest::newRow("hook event") << asking << working << int(SessionState::working);
    QTest::newRow("permission answer") << asking << "allow" << int(SessionState::working);
    QTest::newRow("permission answer that stops") << asking << "deny and stop" << int(SessionState::ready);
    QTest::newRow("turn ended in the transcript") << working << "transcript" << int(SessionState::ready);
}

void TestSessionActions::oneChangeOneSignal()
{
    QFETCH(QString, setUp);
    QFETCH(QString, change);
    QFETCH(int, stateAfter);

    const QString transcript = m_dir->filePath(QStringLiteral("s1.jsonl"));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"type":"assistant","message":{"stop_reason":"end_turn","usage":{"input_tokens":1200}}})" "\n");
    file.close();
    m_sessions->handleEvent(event(setUp + QStringLiteral(R"(,"transcript_path":"%1")").arg(transcript)));
    TovSession* session = m_sessions->findSession(QStringLiteral("s1"));
    QVERIFY(session);

    QSignalSpy changed(m_sessions.get(), &SessionManager::sessionChanged);
    TranscriptReader reader;
    if (change == QLatin1String("allow")) {
        m_actions->allowPermission(QStringLiteral("s1"));
    } else if (change == QLatin1String("deny and stop")) {
        m_actions->denyPermission(QStringLiteral("s1"), true);
    } else if (change == QLatin1String("transcript")) {
        reader.setSessionManager(m_sessions.get());
        reader.check();
        QTRY_VERIFY(!reader.isReading());
    } else {
        m_sessions->handleEvent(event(change));
    }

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
    m_sessions->handleEvent(event(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")")));
    QSignalSpy changed(m_sessions.get(), &SessionManager::sessionChanged);
    m_actions->allowPermission(QStringLiteral("s1"));           // working: no permission to answer
    m_actions->denyPermission(QStringLiteral("s1"), true);
    m_actions->answerQuestion(QStringLiteral("s1"), 0);        // no question pending
    m_actions->allowPermission(QStringLiteral("pending-1"));    // a placeholder is never listed
    m_actions->killSession(QStringLiteral("nobody"));
    waitUntilIdle(*m_runner);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_osascript->calls(), QList<QStringList>());
    QCOMPARE(m_sessions->findSession(QStringLiteral("s1"))->state(), SessionState::working);
}

QTEST_MAIN(TestSessionActions)
#include "tst_sessionactions.moc"
