/*
 * Fills one SessionStore file with seeded, generated transcript entries, then checks the store's
 * search and recentSessions results against hand-written SQL run through a second raw sqlite3
 * handle on the same file. initTestCase builds this shared fixture once, and the data functions
 * feed it queries and limits. Each result is flattened into an "id|rank|snippet" string, so whole
 * lists, order included, compare with QCOMPARE. The last test copies the file with VACUUM INTO,
 * rebuilds its search table without prefix options, reopens it through a fresh store and checks
 * both results and schema.
 */
#include "sessions/sessionstore.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <sqlite3.h>

// The store's search and recent-sessions lists come from queries shaped for speed. Over a store full of
// ties (equal ranks, equal update times, sessions indexed twice, index rows without a session, odd ids),
// they give the same rows in the same order as the plain queries below, run through a connection of the
// test's own.

namespace {

// Twenty-two columns, indexes 0 to 21, so in both plain queries the rank lands at column 22 and
// the summary at 23, which plainRows reads by position.
const QString sessionColumns = QStringLiteral(
    "s.id, s.session_id, s.agent_tool, s.project_dir, s.project_name, s.status, s.terminal_type, "
    "s.terminal_session_id, s.terminal_pid, s.shell_pid, s.active_subagent_count, s.is_compacting, s.last_tool_name, "
    "s.last_prompt, s.last_message, s.transcript_path, s.pid_start_time, s.git_branch, s.telegram_topic_id, "
    "s.created_at, s.updated_at, s.ended_at");
// The inner join drops index rows with no matching session; bm25 gives lower values to better
// matches, so ascending order puts the best first. The match expression is bound first and the
// limit second.
const QString plainSearch = QStringLiteral("SELECT %1, bm25(session_search) AS rank, session_search.summary FROM "
                                           "session_search JOIN sessions s ON s.id = session_search.session_id "
                                           "WHERE session_search MATCH ? ORDER BY rank LIMIT ?")
                                .arg(sessionColumns);
// The LEFT JOIN keeps sessions with no index row, giving them a NULL summary, and rank is fixed at
// 0. Rows tied on updated_at are left in whatever order SQLite yields them.
const QString plainRecent = QStringLiteral("SELECT %1, 0, ss.summary FROM sessions s LEFT JOIN session_search ss ON "
                                           "ss.session_id = s.id ORDER BY s.updated_at DESC LIMIT ?")
                                .arg(sessionColumns);

// One result as "id|rank|snippet".
QString row(const QString& id, double rank, const std::optional<QString>& snippet)
{
    return id + u'|' + QString::number(rank, 'g', 17) + u'|' + snippet.value_or(QStringLiteral("<none>"));
}

// Keeps the store's order, so a reordering among tied rows fails the comparison.
QStringList rows(const QList<SessionSearchResult>& results)
{
    QStringList list;
    for (const SessionSearchResult& result : results)
        list.append(row(result.session->id(), result.rank, result.snippet));
    return list;
}

// The rows a plain query gives, with the expression (when any) and the limit bound.
QStringList plainRows(sqlite3* db, const QString& sql, const std::optional<QString>& expression, int limit)
{
    sqlite3_stmt* statement = nullptr;
    // qFatal ends the whole run, since a statement that won't prepare leaves nothing to compare.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        qFatal("%s", sqlite3_errmsg(db));
    int index = 1;
    if (expression) {
        const QByteArray text = expression->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because text is destroyed when this block
        // ends.
        sqlite3_bind_text(statement, index++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    // index is 2 after an expression is bound and 1 otherwise. In SQLite a limit of -1 means no
    // limit, and 0 gives no rows.
    sqlite3_bind_int(statement, index, limit);
    QStringList list;
    // Checks the column type first, so a NULL comes back as nullopt rather than an empty string.
    const auto text = [&](int column) -> std::optional<QString> {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    };
    while (sqlite3_step(statement) == SQLITE_ROW)
        list.append(row(text(0).value_or(QStringLiteral("unknown")), sqlite3_column_double(statement, 22), text(23)));
    sqlite3_finalize(statement);
    return list;
}

// The list holds an apostrophe, a dot, mixed case, and pairs such as test/tests, so the tokenizer
// and prefix matching meet their edge cases.
const QStringList words = {"fix", "login", "flow", "token", "test", "tests", "parser", "deploy", "latency", "config",
                           "can't", "find", "the", "main.cpp", "webhook", "refactor", "mypy", "Dockerfile"};

} // namespace

class TestSessionStoreQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void searchGivesThePlainQueryRows_data();
    void searchGivesThePlainQueryRows();
    void recentSessionsGiveThePlainQueryRows_data();
    void recentSessionsGiveThePlainQueryRows();
    void olderSearchTableGetsPrefixIndexesAndKeepsItsRows();

private:
    // Owns the database files for the whole run and removes them when the test object goes away.
    QTemporaryDir m_dir;
    std::unique_ptr<SessionStore> m_store;
    // Raw connection opened on the store's file after the fixture is written; it runs the
    // reference queries.
    sqlite3* m_plain = nullptr;
};

void TestSessionStoreQueries::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("tov.db"));
    m_store = std::make_unique<SessionStore>(path);
    m_store->open();
    // A fixed seed makes every run build the same fixture.
    QRandomGenerator random(7);
    const QDateTime start(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
    const auto prompt = [&] {
        QStringList picked;
        // One to four words per prompt.
        for (int count = 1 + random.bounded(4); count > 0; --count)
            picked.append(words[random.bounded(words.size())]);
        return picked.join(u' ');
    };
    // Few words and few shapes: many index rows are alike to the letter and rank alike.
    for (int i = 0; i < 1500; ++i) {
        // For example, i = 12 gives "5e550012-aa5": the index padded to four digits, then i % 7.
        const QString id = QStringLiteral("5e55%1-aa%2").arg(i, 4, 10, QLatin1Char('0')).arg(i % 7);
        // Here i = 0 to 4 share the start time, 5 to 9 get start plus 60 seconds, and so on.
        const QString time = SessionStore::dateText(start.addSecs(60 * (i / 5)));   // five share each time
        // Every third session gets the same fixed prompt, so their index rows match alike and tie
        // on bm25 rank.
        const QString prompts = i % 3 == 0 ? QStringLiteral("fix the login flow") : prompt() + u'\n' + prompt();
        m_store->importTranscriptEntry({id, QStringLiteral("/home/dev/app"), QStringLiteral("app"),
                                        QStringLiteral("main"), prompts, QStringLiteral("Read Bash"),
                                        prompts.section(u'\n', 0, 0), time, std::nullopt, id + QStringLiteral(".jsonl")});
        if (i % 50 == 0)   // indexed twice
            m_store->importTranscriptEntry({id, QStringLiteral("/home/dev/app"), QStringLiteral("app"), std::nullopt,
                                            QStringLiteral("again ") + prompts, QString(), std::nullopt, time,
                                            std::nullopt, QString()});
        if (i % 40 == 0)   // an index row whose session has no row: no time, so no row is made
            m_store->importTranscriptEntry({id + QStringLiteral("-gone"), QStringLiteral("/x"), QStringLiteral("x"),
                                            std::nullopt, prompts, QString(), QStringLiteral("gone"), std::nullopt,
                                            std::nullopt, QString()});
    }
    // Ids whose words say little: quotes, case, one id inside another, no ASCII letters, no letters at all.
    const QStringList oddIds = {"say \"hi\"", "ABC-1", "abc-1", "abc-1-2", "éé", "--", "", "unknown"};
    for (int i = 0; i < oddIds.size(); ++i) {
        // The offset of 24000 seconds places these after the last generated time, 299 minutes or
        // 17940 seconds in, so they are the newest imported rows. The i / 3 term makes three odd
        // ids share each second.
        const QString time = SessionStore::dateText(start.addSecs(60 * 400 + i / 3));
        m_store->importTranscriptEntry({oddIds[i], QStringLiteral("/odd"), QStringLiteral("odd"), std::nullopt,
                                        QStringLiteral("odd fix ") + QString::number(i), QString(),
                                        QStringLiteral("odd ") + QString::number(i), time, std::nullopt, QString()});
    }
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &m_plain) == SQLITE_OK);
    // A session row without an id, and one never indexed, among the newest.
    QVERIFY(sqlite3_exec(m_plain,
                         "INSERT INTO sessions (id, created_at, updated_at) VALUES (NULL, '2026-12-09T00:00:00.000Z', "
                         "'2026-12-09T00:00:00.000Z'), ('never-indexed', '2026-12-09T00:00:00.000Z', "
                         "'2026-12-09T00:00:00.000Z')",
                         nullptr, nullptr, nullptr)
            == SQLITE_OK);
}

void TestSessionStoreQueries::cleanupTestCase()
{
    // The raw handle is closed before the store is released.
    sqlite3_close(m_plain);
    m_store.reset();
}

void TestSessionStoreQueries::searchGivesThePlainQueryRows_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("limit");
    // Each word is tried at three limits, plus its first two letters at 20 (for example, "login"
    // becomes "lo").
    for (const QString& word : words) {
        for (const int limit : {1, 20, 5000})
            QTest::addRow("%s %d", qPrintable(word), limit) << word << limit;
        QTest::addRow("%s prefix", qPrintable(word)) << word.left(2) << 20;
    }
    // Multi-word queries, single letters, punctuation, case, odd-id fragments and the id stem
    // "5e55".
    for (const char* query : {"fix login", "t", "can't find config", "odd", "again fix", "gone", "main.cpp flow",
                              "l f", "ABC", "hi", "5e55"})
        QTest::addRow("%s", query) << QString::fromUtf8(query) << 20;
}

void TestSessionStoreQueries::searchGivesThePlainQueryRows()
{
    QFETCH(QString, query);
    QFETCH(int, limit);
    const QStringList actual = rows(m_store->search(query, limit));
    // Both sides use searchExpression, so only the store's query shape is compared, not its
    // parsing of the query.
    QCOMPARE(actual, plainRows(m_plain, plainSearch, SessionStore::searchExpression(query), limit));
    // Rules out a pass where both sides are empty. Only "gone" may match nothing, because its
    // index rows have no session.
    QVERIFY(!actual.isEmpty() || query == QLatin1String("gone"));
}

void TestSessionStoreQueries::recentSessionsGiveThePlainQueryRows_data()
{
    QTest::addColumn<int>("limit");
    // 0 and -1 give, under SQLite's LIMIT rules, no rows and all rows.
    for (const int limit : {0, 1, 2, 7, 20, 100, 5000, -1})
        QTest::addRow("%d", limit) << limit;
}

void TestSessionStoreQueries::recentSessionsGiveThePlainQueryRows()
{
    QFETCH(int, limit);
    QCOMPARE(rows(m_store->recentSessions(limit)), plainRows(m_plain, plainRecent, std::nullopt, limit));
}

// A store written before the search table had prefix indexes: the copy of this test's store with its search
// table made again in the older form, rowids kept. Opened by the store, it gains the indexes, and every
// search gives what it gave before.
void TestSessionStoreQueries::olderSearchTableGetsPrefixIndexesAndKeepsItsRows()
{
    const QString path = m_dir.filePath(QStringLiteral("older.db"));
    // Written from the raw connection, so the copy holds the two sessions inserted directly as
    // well as the store's rows.
    const QByteArray copy = QStringLiteral("VACUUM INTO '%1'").arg(path).toUtf8();
    QVERIFY(sqlite3_exec(m_plain, copy.constData(), nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3* older = nullptr;
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &older) == SQLITE_OK);
    const char* columns = "session_id, project_name, project_dir, git_branch, prompts, tool_history, summary";
    // Built without prefix options; copying the rowids keeps the old rows and their order, so the
    // results taken before reopening stay comparable.
    const QByteArray remake = QStringLiteral("CREATE VIRTUAL TABLE older USING fts5(%1);"
                                             "INSERT INTO older(rowid, %1) SELECT rowid, %1 FROM session_search;"
                                             "DROP TABLE session_search; ALTER TABLE older RENAME TO session_search;")
                                  .arg(QLatin1String(columns))
                                  .toUtf8();
    QVERIFY2(sqlite3_exec(older, remake.constData(), nullptr, nullptr, nullptr) == SQLITE_OK, sqlite3_errmsg(older));
    const QStringList queries = {"fix login", "t", "can't find config", "odd", "5e55", "ma"};
    QList<QStringList> before;
    // Expected rows are taken from the older table before any store opens the file.
    for (const QString& query : queries)
        before.append(plainRows(older, plainSearch, SessionStore::searchExpression(query), 50));
    sqlite3_close(older);

    SessionStore store(path);
    store.open();
    for (int i = 0; i < queries.size(); ++i)
        QCOMPARE(rows(store.search(queries[i], 50)), before[i]);
    // Closed so the schema is read from what the store left on disk.
    store.close();
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &older) == SQLITE_OK);
    sqlite3_stmt* schema = nullptr;
    // LIKE also matches the FTS5 shadow tables, and group_concat joins every matching definition
    // into one string.
    sqlite3_prepare_v2(older, "SELECT group_concat(sql, ';') FROM sqlite_master WHERE name LIKE 'session_search%'",
                       -1, &schema, nullptr);
    QCOMPARE(sqlite3_step(schema), SQLITE_ROW);
    const QString tables = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)));
    sqlite3_finalize(schema);
    sqlite3_close(older);
    // The rebuilt table must declare prefix='1 2', and no schema text containing "upgraded" may
    // remain.
    QVERIFY2(tables.contains(QLatin1String("prefix='1 2'")) && !tables.contains(QLatin1String("upgraded")),
             qPrintable(tables));
}

QTEST_GUILESS_MAIN(TestSessionStoreQueries)
#include "tst_sessionstorequeries.moc"
