/*
 * Checks the transcript indexer at two levels. parseTranscript turns one JSONL transcript into a
 * search entry. The backfill pass walks the projects folder under HOME and writes sessions and
 * search rows into a SessionStore. Each store test calls newHome, which points HOME at a fresh
 * temporary folder, and then launch, which opens a store and a Defaults file in that home, so two
 * launches in one home share database and settings. Results are read back through query, a second
 * SQLite connection, as '|'-joined strings, and describe does the same for parsed entries.
 */
#include "sessions/transcriptindexer.h"

#include "core/debuglog.h"
#include "platform/defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// An entry in one comparable line: every field, "~" for an absent one.
QString describe(const std::optional<TranscriptEntry>& entry)
{
    if (!entry)
        return QStringLiteral("none");
    // Absent optionals show as "~" while empty strings stay empty, so in "go||go" the empty middle
    // field is a present but empty tool history, and "~" marks a missing branch or time.
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QStringLiteral("~")); };
    return QStringList{entry->sessionID, entry->projectDir, entry->projectName, text(entry->gitBranch), entry->prompts,
                       entry->toolHistory, text(entry->summary), text(entry->startedAt), text(entry->endedAt)}
        .join(QLatin1Char('|'));
}

// extra is inserted right after the type key, so callers start it with a comma; content is raw
// JSON, so a string prompt must arrive already quoted.
QByteArray user(const QByteArray& content, const QByteArray& extra = {})
{
    return R"({"type":"user")" + extra + R"(,"message":{"content":)" + content + "}}\n";
}

// A transcript with one prompt and the times the store needs for a "sessions" row.
QByteArray transcript(const QByteArray& prompt, const QByteArray& cwd = {})
{
    // cwd is added only when given; without it the indexer falls back to the transcript's folder,
    // so "-home-me-my-app" yields /home/me/my/app in the rows below.
    const QByteArray where = cwd.isEmpty() ? QByteArray() : R"(,"cwd":")" + cwd + "\"";
    // The user record carries the first timestamp and the assistant's Edit tool use the last,
    // which is why imported rows show tool history "Edit", creation at 10:00 and update and end at
    // 10:05.
    return user("\"" + prompt + "\"", R"(,"timestamp":"2026-12-01T10:00:00.000Z")" + where)
           + R"({"type":"assistant","timestamp":"2026-12-01T10:05:00.000Z","message":{"content":[{"type":"tool_use","name":"Edit"}]}})"
             "\n";
}

// Rows of a query, each row's columns joined with "|" (NULL as "~"), through a second connection.
QStringList query(const QString& dbPath, const char* sql)
{
    // A connection of its own reads what the store has written without going through the store; if
    // opening or preparing fails, the list stays empty.
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(dbPath.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // SQLite gives a null pointer for a NULL column, which becomes "~"; numbers come
                // back as text, so count(*) reads "0".
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                columns.append(text ? QString::fromUtf8(text) : QStringLiteral("~"));
            }
            rows.append(columns.join(QLatin1Char('|')));
        }
    }
    // Both run even after a failed open or prepare; SQLite accepts a null statement in finalize
    // and a null handle in close.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace

class TestTranscriptIndexer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parsesTranscripts_data();
    void parsesTranscripts();
    void parsesRealTranscripts();
    void backfillsOncePerLaunchIntoTheStore();
    void skipsWhatItMustNotRead();
    void unindexableTranscriptIsReadAgainOnlyOnceChanged();
    void stopsBetweenFiles();
    void stopsInsideAHugeFile();

private:
    // One simulated start of the program: the store opened on the home's database plus that home's
    // settings file, held together for as long as an indexer uses them.
    struct Launch {
        std::shared_ptr<SessionStore> store;
        std::unique_ptr<Defaults> defaults;
    };
    // A fresh home with a projects folder, a database and settings of its own.
    void newHome();
    Launch launch();
    void writeTranscript(const QString& folder, const QString& name, const QByteArray& bytes);
    // Ordering by session and folder keeps the list stable when one session id has rows under two
    // folders, as a1 does in the backfill test.
    QStringList indexRows() const
    {
        return query(m_dbPath, "SELECT session_id, project_name, project_dir, git_branch, prompts, tool_history, summary "
                               "FROM session_search ORDER BY session_id, project_dir");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_dbPath;
};

void TestTranscriptIndexer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Locations that follow the XDG variables fall inside the test's own temporary folder, set
    // once before any store exists.
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
}

void TestTranscriptIndexer::newHome()
{
    // Replacing the pointer deletes the previous test's home with everything in it.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // Transcripts written under this home's projects folder are the ones the backfill finds.
    qputenv("HOME", m_home->path().toUtf8());
    m_dbPath = m_home->filePath("tov.db");
    QVERIFY(QDir().mkpath(m_home->filePath(".claude/projects")));
}

TestTranscriptIndexer::Launch TestTranscriptIndexer::launch()
{
    // The settings file lives in the home, so a second launch in the same home reads the flags the
    // first one wrote.
    Launch launch{std::make_shared<SessionStore>(m_dbPath), std::make_unique<Defaults>(m_home->filePath("defaults.json"))};
    launch.store->open();
    return launch;
}

void TestTranscriptIndexer::writeTranscript(const QString& folder, const QString& name, const QByteArray& bytes)
{
    // The folder name is what becomes the project path when a transcript has no cwd: "-p" gives
    // /p.
    const QString path = m_home->filePath(".claude/projects/" + folder);
    QVERIFY(QDir().mkpath(path));
    QFile file(path + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestTranscriptIndexer::parsesTranscripts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    // Only named tool uses count: Read and Bash make "Read Bash", while the text block and the
    // tool use with only an id are left out.
    const QByteArray assistantTools =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"},{"type":"text","text":"x"},{"type":"tool_use","name":"Bash"},{"type":"tool_use","id":"no name"}]}})" "\n";
    const QString fiveThousand = QString(5000, QLatin1Char('a'));
    // One character short of the limit plus an ellipsis, so the stored text is exactly
    // storedTextLimit characters.
    const QString asStored = QString(TovSession::storedTextLimit - 1, QLatin1Char('a')) + QStringLiteral("…");

    // The first cwd and branch win over /other and main; the numeric timestamp is ignored, so t1
    // is start and t2 end; prompts are trimmed and joined by a line feed, and the summary is the
    // first prompt.
    QTest::newRow("metadata from any record, first cwd and branch, first and last time")
        << QByteArray(R"({"type":"system","cwd":"/w/app","gitBranch":"dev","timestamp":"t1"})" "\n"
                      R"({"cwd":"/other","gitBranch":"main","timestamp":"t2"})" "\n")
               + user(R"("  fix it  ")", R"(,"timestamp":5)") + assistantTools + user(R"("second")")
        << "s|/w/app|app|dev|fix it\nsecond|Read Bash|fix it|t1|t2";
    // With no cwd, the projectDir passed to parseTranscript is used; no branch and no timestamps
    // give "~".
    QTest::newRow("no cwd: the folder-derived path")
        << user(R"("go")") << "s|/home/me/my/app|app|~|go||go|~|~";
    // Tool uses alone make no entry: a user prompt is required.
    QTest::newRow("assistant only") << assistantTools << "none";
    QTest::newRow("prompts empty once tags are stripped")
        << user(R"("<system-reminder>r</system-reminder>  ")") + user(R"("<command-name>/clear</command-name>")")
        << "none";
    // The tool result and the empty text block are passed over, and "later" becomes the prompt.
    QTest::newRow("text block after a tool result")
        << user(R"([{"type":"tool_result","content":"ok"},{"type":"text","text":""},{"type":"text","text":"later"}])")
        << "s|/home/me/my/app|app|~|later||later|~|~";
    // Unlike the empty block above, a block holding only a tag is not passed over: the later
    // "real" block does not rescue the entry.
    QTest::newRow("first text block holds only a tag")
        << user(R"([{"type":"text","text":"<system-reminder>r</system-reminder>"},{"type":"text","text":"real"}])")
        << "none";
    // As the registry keeps a prompt it is sent: a word past the 500th character is found as it was before.
    QTest::newRow("5,000 characters stored as the registry stores them")
        << user("\"" + fiveThousand.toUtf8() + "\"") << "s|/home/me/my/app|app|~|" + asStored + "||" + asStored + "|~|~";
    // Text that is not JSON, an array, a blank line and a record with a numeric type add no
    // prompt, yet that record's timestamp "t" still becomes both start and end.
    QTest::newRow("bad lines skipped")
        << QByteArray("not json\n[1]\n\n{\"type\":5,\"timestamp\":\"t\"}\n") + user(R"("ok")")
        << "s|/home/me/my/app|app|~|ok||ok|t|t";
    // One invalid byte in a later line discards the whole file, valid prompt included.
    QTest::newRow("invalid UTF-8 anywhere") << user(R"("ok")") + "{\"x\":\"\xc3\"}\n" << "none";
    QTest::newRow("empty file") << QByteArray() << "none";
}

void TestTranscriptIndexer::parsesTranscripts()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // Every row writes the same path; Truncate drops bytes left from a longer earlier row.
    const QString path = m_dir.filePath(QStringLiteral("s.jsonl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(file), file.size());
    out.close();
    const auto entry = TranscriptIndexer::parseTranscript(path, "s", "/home/me/my/app");
    QCOMPARE(describe(entry), expected);
    // describe leaves out transcriptPath, so it is checked here: the entry keeps the path it was
    // read from.
    if (entry)
        QCOMPARE(entry->transcriptPath, path);
}

void TestTranscriptIndexer::parsesRealTranscripts()
{
    const QString path = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl");
    QCOMPARE(describe(TranscriptIndexer::parseTranscript(path, "166d4894", "/home/dev/projects/hello")),
             QStringLiteral("166d4894|/home/dev/projects/hello|hello|master|Create hello.py that prints a greeting — and "
                            "run it|Write Bash|Create hello.py that prints a greeting — and run it|"
                            "2026-12-14T17:19:44.229Z|2026-12-14T17:19:49.154Z"));
    // A missing file gives no entry rather than an error.
    QCOMPARE(describe(TranscriptIndexer::parseTranscript(m_dir.filePath("missing.jsonl"), "m", "/m")),
             QStringLiteral("none"));
}

void TestTranscriptIndexer::backfillsOncePerLaunchIntoTheStore()
{
    newHome();
    // a1 exists in two project folders; both copies are indexed, one row per folder.
    writeTranscript("-home-me-my-app", "a1.jsonl", transcript("first prompt"));
    writeTranscript("-home-me-web", "w1.jsonl", transcript("web prompt", "/srv/web-site"));
    writeTranscript("-home-me-web", "a1.jsonl", transcript("same id elsewhere", "/srv/web-site"));
    // This transcript shares its id with the session the registry saves below.
    writeTranscript("-home-me-web", "hooked.jsonl", transcript("seen through hooks", "/srv/web-site"));
    {
        Launch first = launch();
        // A session the registry saved and indexed before the first launch of this version.
        TovSession hooked(TovSessionRecord{.id = QStringLiteral("hooked"),
                                           .state = SessionState::working,
                                           .lastUpdated = QDateTime::currentDateTimeUtc(),
                                           .startedAt = QDateTime::currentDateTimeUtc(),
                                           .projectName = QStringLiteral("registry-name"),
                                           .cwd = QStringLiteral("/registry/dir")});
        first.store->save(hooked);
        // Index text the registry wrote before the backfill, which the merge must keep.
        first.store->updateSearchIndex("hooked", QStringLiteral("old"), QString(), std::nullopt);
        TranscriptIndexerThread indexer(first.store, *first.defaults);
        indexer.start();
        indexer.wait();
        // Set only after a full pass; the second launch relies on it to skip files already
        // indexed.
        QCOMPARE(first.defaults->boolValue("transcriptIndexer.reindexV2"), true);
    }
    // For hooked, the transcript's values come first and the registry's follow on the next line,
    // in name, folder and prompts alike; project names are the last part of the cwd, as web-site
    // from /srv/web-site.
    QCOMPARE(indexRows(), (QStringList{
                              "a1|app|/home/me/my/app|~|first prompt|Edit|first prompt",
                              "a1|web-site|/srv/web-site|~|same id elsewhere|Edit|same id elsewhere",
                              // What search found in the registry's row it still finds.
                              "hooked|web-site\nregistry-name|/srv/web-site\n/registry/dir|~|seen through hooks\nold|Edit|"
                              "seen through hooks",
                              "w1|web-site|/srv/web-site|~|web prompt|Edit|web prompt",
                          }));
    // The registry's row stays as it was; an imported session gets a finished row with the transcript's times.
    QCOMPARE(query(m_dbPath, "SELECT id, project_name, status, created_at, updated_at, ended_at FROM sessions "
                             "WHERE id != 'hooked' ORDER BY id"),
             (QStringList{"a1|app|ready|2026-12-01T10:00:00.000Z|2026-12-01T10:05:00.000Z|2026-12-01T10:05:00.000Z",
                          "w1|web-site|ready|2026-12-01T10:00:00.000Z|2026-12-01T10:05:00.000Z|2026-12-01T10:05:00.000Z"}));
    QCOMPARE(query(m_dbPath, "SELECT project_name, project_dir, status FROM sessions WHERE id = 'hooked'"),
             QStringList{"registry-name|/registry/dir|working"});
    QFile log(debugLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Four sessions: both a1 rows, w1 and hooked.
    QVERIFY(log.readAll().contains("TranscriptIndexer: backfilled 4 sessions from transcript files"));

    // The next launch neither clears nor reads again what is indexed; it reads only the new transcript.
    writeTranscript("-home-me-web", "w2.jsonl", transcript("new one", "/srv/web-site"));
    {
        Launch second = launch();
        // Overwrites w1's index before the pass; had the pass read w1 again, "kept" would be
        // replaced by the transcript's prompt.
        second.store->updateSearchIndex("w1", QStringLiteral("kept"), QString(), std::nullopt);
        TranscriptIndexerThread indexer(second.store, *second.defaults);
        indexer.start();
        indexer.wait();
        // A second start in the same launch must add nothing: five rows remain below.
        indexer.start();   // once per launch
        indexer.wait();
    }
    const QStringList rows = indexRows();
    QCOMPARE(rows.size(), 5);
    // Still the text written above, with empty tool history and no summary: w1 was not read again.
    QVERIFY(rows.contains("w1|web-site|/srv/web-site|~|kept||~"));
    QVERIFY(rows.contains("w2|web-site|/srv/web-site|~|new one|Edit|new one"));
}

void TestTranscriptIndexer::skipsWhatItMustNotRead()
{
    newHome();
    // Extensions match exactly: .JSONL and .json files are not read.
    writeTranscript("-p", "caps.JSONL", transcript("x"));
    writeTranscript("-p", "plain.json", transcript("x"));
    writeTranscript("-p", "assistant-only.jsonl",
                    R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"}]}})");
    writeTranscript("-p", "tags-only.jsonl", user(R"("<system-reminder>r</system-reminder>")"));
    // A transcript directly in the projects folder, outside any project subfolder, is not read
    // either.
    QFile stray(m_home->filePath(".claude/projects/stray.jsonl"));
    QVERIFY(stray.open(QIODevice::WriteOnly) && stray.write(transcript("x")) > 0);
    stray.close();

    Launch only = launch();
    // No stop requested, so the pass runs over every file.
    std::atomic_bool stop = false;
    TranscriptIndexer::backfill(*only.store, stop, *only.defaults);
    QCOMPARE(indexRows(), QStringList());
    QCOMPARE(query(m_dbPath, "SELECT count(*) FROM sessions"), QStringList{"0"});
}

// A transcript with nothing to index is remembered as it stands (size and time): unchanged, it is not read
// at the next launch; once it changes, it is.
void TestTranscriptIndexer::unindexableTranscriptIsReadAgainOnlyOnceChanged()
{
    newHome();
    const QByteArray assistantOnly =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"}]}})" "\n";
    writeTranscript("-p", "later.jsonl", assistantOnly);
    const QString path = m_home->filePath(".claude/projects/-p/later.jsonl");
    // Each call is one launch in the same home and returns the paths the store keeps as
    // unindexable.
    const auto backfill = [this] {
        Launch again = launch();
        std::atomic_bool stop = false;
        TranscriptIndexer::backfill(*again.store, stop, *again.defaults);
        return again.store->unindexableTranscripts().keys();
    };
    QCOMPARE(backfill(), QStringList{path});

    // Bytes of the same size and time that would now index: never read, so nothing is indexed.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    // Padding with spaces keeps the size equal to the remembered one, so only the bytes differ.
    const QByteArray prompt = user(R"("a prompt")").leftJustified(assistantOnly.size(), ' ');
    QCOMPARE(prompt.size(), assistantOnly.size());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(prompt), prompt.size());
    file.close();
    const auto setModified = [&path](timespec modified) {
        // UTIME_OMIT leaves the access time alone; only the modification time is set.
        const timespec times[2] = {{0, UTIME_OMIT}, modified};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    // Restores the time the file had when remembered, so size and time both match.
    QVERIFY(setModified(before.st_mtim));
    // Still listed and no rows: matching size and time were enough to skip the file.
    QCOMPARE(backfill(), QStringList{path});
    QCOMPARE(indexRows(), QStringList());

    // Touched, it is read again, and indexed.
    QVERIFY(setModified({before.st_mtim.tv_sec + 5, before.st_mtim.tv_nsec}));
    // Read again, indexed and so no longer unindexable; folder -p gives project p and folder /p.
    QCOMPARE(backfill(), QStringList());
    QCOMPARE(indexRows(), QStringList{"later|p|/p|~|a prompt||a prompt"});
}

void TestTranscriptIndexer::stopsBetweenFiles()
{
    newHome();
    writeTranscript("-p", "s1.jsonl", transcript("x"));
    Launch only = launch();
    // A launch stopped before it read every transcript leaves its one-time re-index to the next launch.
    std::atomic_bool stop = true;
    // With stop already set, the pass returns before reading s1.jsonl.
    TranscriptIndexer::backfill(*only.store, stop, *only.defaults);
    QCOMPARE(indexRows(), QStringList());
    // Unset rather than false, so the next launch still performs the one-time re-index.
    QCOMPARE(only.defaults->boolValue("transcriptIndexer.reindexV2"), std::nullopt);

    // Stopping a thread that is done, or was never started, returns at once.
    TranscriptIndexerThread neverStarted(only.store, *only.defaults);
    neverStarted.stop();
    TranscriptIndexerThread indexer(only.store, *only.defaults);
    indexer.start();
    // Stopping right after start, then again once finished, must both return.
    indexer.stop();
    indexer.stop();
}

// Shut-down does not wait for a huge transcript to be read to its end: the pass ends inside the file, and
// a file it did not read whole is not taken for one with nothing to index.
void TestTranscriptIndexer::stopsInsideAHugeFile()
{
    newHome();
    writeTranscript("-p", "huge.jsonl", QByteArray());
    // 4 TiB without a line feed, costing no disk: hours of reading, were the stop to wait for the file's end.
    QVERIFY(QFile::resize(m_home->filePath(".claude/projects/-p/huge.jsonl"), Q_INT64_C(4) << 40));
    Launch only = launch();
    TranscriptIndexerThread indexer(only.store, *only.defaults);
    indexer.start();
    // A tenth of a second lets the thread get inside the file.
    QTest::qWait(100);
    // Must return promptly; waiting for the end of the file would hang the test.
    indexer.stop();
    // The file was not read to its end, so it must not be remembered as having nothing to index.
    QVERIFY(only.store->unindexableTranscripts().isEmpty());
}

// A QCoreApplication-based main with no GUI; the .moc include supplies the meta-object code
// Q_OBJECT needs in a .cpp file.
QTEST_GUILESS_MAIN(TestTranscriptIndexer)
#include "tst_transcriptindexer.moc"
