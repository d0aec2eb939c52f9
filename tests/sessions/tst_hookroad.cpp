// The whole road of a hook event: the real hook script, run as Claude Code runs it with the hook inputs a
// real Claude Code produced, posts into a running hook server, whose events reach the session registry
// and its database; permission requests are held and answered as a user would.
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/sessionmanager.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// Builds the path of a recorded hook input file inside the fixtures folder that the build passes
// in as TOV_FIXTURES_DIR.
QString fixture(const QString& name)
{
    return QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + name;
}

// Returns the first row of sql from the SQLite file at path, with each column as text and SQL NULL
// turned into the string "NULL", so that whole rows compare as QStringLists. If opening, preparing
// or stepping fails, or no row comes back, the list is empty. Finalize and close run on every
// path, and SQLite accepts null for both.
QStringList dbRow(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QStringList values;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            values.append(sqlite3_column_type(stmt, i) == SQLITE_NULL
                              ? QStringLiteral("NULL")
                              : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

} // namespace

class TestHookRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recordedSessionsEndAsExpected_data();
    void recordedSessionsEndAsExpected();

private:
    // One temporary home shared by all rows; initTestCase points HOME and the XDG data and config
    // folders into it.
    QTemporaryDir m_home;
};

// The variables are set before any row runs, so anything that resolves them during the test lands
// inside the temporary folder.
void TestHookRoad::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
}

void TestHookRoad::recordedSessionsEndAsExpected_data()
{
    QTest::addColumn<QString>("hooks");
    QTest::addColumn<QString>("decision");
    // An empty sessionID means the row takes its id from the first recorded event.
    QTest::addColumn<QString>("sessionID");
    // The number of times the manager's needsAttention signal fires over the whole recording.
    QTest::addColumn<int>("needsAttention");
    QTest::addColumn<QStringList>("row");     // status, project_name, project_dir, last_prompt, last_message
    QTest::addColumn<QStringList>("index");   // prompts, tool_history, summary

    const QString folder = QStringLiteral("/home/dev/projects/hello");
    QTest::newRow("write and run, both allowed")
        << "hooks-edit.jsonl" << "allow" << "166d4894-8efd-4d75-af27-e8085d30f12e" << 3
        << QStringList{"ready", "hello", folder, "Create hello.py that prints a greeting \u2014 and run it",
                       "Done: **hello.py** prints a greeting. See `hello.py` and https://example.com/docs for details."}
        << QStringList{"Create hello.py that prints a greeting \u2014 and run it", "Write Bash",
                       "Done: **hello.py** prints a greeting. See `hello.py` and https://example.com/docs for details."};
    // In the denied run no tool ever runs, so tool_history stays NULL and is read back as "NULL"
    // through coalesce.
    QTest::newRow("clean-up denied") << "hooks-deny.jsonl" << "deny" << "" << 2
                                     << QStringList{"ready", "hello", folder, "Clean the build folder",
                                                    "Understood, I won't remove it."}
                                     << QStringList{"Clean the build folder", "NULL", "Understood, I won't remove it."};
}

void TestHookRoad::recordedSessionsEndAsExpected()
{
    QFETCH(QString, hooks);
    QFETCH(QString, decision);
    QFETCH(QString, sessionID);
    QFETCH(int, needsAttention);
    QFETCH(QStringList, row);
    QFETCH(QStringList, index);

    QTemporaryDir dir;
    // Each row gets its own temporary folder, so every run starts from an empty database.
    const QString dbPath = dir.filePath(QStringLiteral("tov.db"));
    auto store = std::make_shared<SessionStore>(dbPath);
    SessionManager manager(store, LiveProcessChecker::shared());
    manager.loadSessions();
    PendingPermissionStore permissions;
    // Port 0 lets the server choose a free port, and the test waits below until listeningPort
    // reports it.
    HTTPHookServer server(0);

    int attention = 0;
    QObject::connect(&manager, &SessionManager::needsAttention, [&](TovSession*, const HookEvent&) { ++attention; });
    QStringList replies;
    // Permission requests are not answered here. They are parked in the store together with their
    // connection, and resolve or cancelAll later answers on that connection.
    server.setOnPermissionRequest([&](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        permissions.add(event, std::move(connection));
    });
    // Every event goes to the manager first, and then every held request is answered with the
    // row's decision. The pending list is copied first, so the loop never walks a container that
    // resolve may change.
    server.setOnEventReceived([&](const HookEvent& event) {
        manager.handleEvent(event);
        // The user answers each held request once the registry has shown it.
        for (const PendingPermission& pending : QList<PendingPermission>(permissions.pending()))
            permissions.resolve(pending.id, decision == QStringLiteral("allow") ? PermissionDecision::allow
                                                                                 : PermissionDecision::deny);
    });
    server.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.listeningPort() != 0, 10000);

    QFile inputs(fixture(hooks));
    QVERIFY(inputs.open(QIODevice::ReadOnly));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CLAUDE_PROJECT_DIR"), QStringLiteral("/home/dev/projects/hello"));
    // Each non-blank line of the recording is one hook input, sent through a fresh run of the real
    // hook script.
    for (const QByteArray& line : inputs.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (sessionID.isEmpty())
            sessionID = HookEvent::decode(line)->sessionID;
        QProcess script;
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"), QStringLiteral("--port"),
                      QString::number(server.listeningPort())});
        QVERIFY(script.waitForStarted());
        // Writing the line and then closing stdin gives the script its whole input followed by end
        // of file.
        script.write(line);
        script.closeWriteChannel();
        // The server hands events to this thread, so the test keeps its event loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(script.state() == QProcess::NotRunning, 30000);
        QCOMPARE(script.exitCode(), 0);
        const QByteArray reply = script.readAllStandardOutput();
        // Only replies to PermissionRequest lines are kept; the check below requires each one to
        // carry the row's behavior.
        if (line.contains("\"hook_event_name\":\"PermissionRequest\""))
            replies.append(QString::fromUtf8(reply));
    }
    // The server stops listening first, any request still held is then cancelled, and only after
    // that are the IO threads stopped.
    server.stop();
    permissions.cancelAll();
    server.stopIoThreads();

    QVERIFY(!replies.isEmpty());
    for (const QString& reply : replies)
        QVERIFY2(reply.contains(QStringLiteral("\"behavior\":\"%1\"").arg(decision)), qPrintable(reply));

    // Every line of one recording must land in a single session, which has ended and has gone back
    // to ready.
    QCOMPARE(manager.sessions().size(), 1);
    const TovSession* session = manager.findSession(sessionID);
    QVERIFY(session);
    QVERIFY(!session->isAlive());
    QCOMPARE(session->state(), SessionState::ready);
    QVERIFY(session->endedAt().has_value());
    QCOMPARE(attention, needsAttention);
    QCOMPARE(dbRow(dbPath, QStringLiteral("SELECT status, project_name, project_dir, last_prompt, last_message FROM "
                                          "sessions WHERE id = '%1'").arg(sessionID)),
             row);
    // Only checks that some row has an ended_at, without tying it to this id.
    QVERIFY(!dbRow(dbPath, QStringLiteral("SELECT ended_at FROM sessions WHERE ended_at IS NOT NULL")).isEmpty());
    QCOMPARE(dbRow(dbPath, QStringLiteral("SELECT prompts, coalesce(tool_history, 'NULL'), summary FROM session_search "
                                          "WHERE session_id = '%1'").arg(sessionID)),
             index);
    // A full-text search for "hello", capped at 20 results, must find exactly this one session.
    QCOMPARE(store->search(QStringLiteral("hello"), 20).size(), 1);
}

QTEST_GUILESS_MAIN(TestHookRoad)
#include "tst_hookroad.moc"
