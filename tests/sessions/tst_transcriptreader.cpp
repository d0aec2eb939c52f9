/*
 * Tests the transcript reader, which reads the tail of each live session's transcript off the
 * calling thread and feeds what it finds back into the session manager: the percent of the context
 * window left, and whether the turn ended or was interrupted. Each test gets a fresh temporary
 * home, a session manager with a fixed clock, and a store that only records saves. Sessions are
 * created through hook events, and their transcripts are written where the session resolves them.
 * The static parsers contextPercentRemaining and turnEnd are checked row by row on literal tails.
 * Whole passes are checked through session state, saves, change signals and debug log lines,
 * waiting after each check until isReading turns false.
 */
#include "sessions/transcriptreader.h"

#include "core/debuglog.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/transcriptfollower.h"
#include "sessions/transcriptmessage.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <sys/stat.h>

namespace {

// Builds one assistant record with the given stop reason. A null usage leaves the usage key out
// entirely, while a non-null string such as "{}" is inserted as the usage object.
QString assistant(const QString& usage, const QString& stopReason = QStringLiteral("tool_use"))
{
    return QStringLiteral(R"({"type":"assistant","message":{"stop_reason":"%1"%2}})")
        .arg(stopReason, usage.isNull() ? QString() : QStringLiteral(R"(,"usage":)") + usage);
}

// output_tokens is always 999999, so the percent rows below also show that output tokens never
// count against the window.
QString usage(qint64 input, qint64 creation = 0, qint64 read = 0)
{
    return QStringLiteral(R"({"input_tokens":%1,"cache_creation_input_tokens":%2,"cache_read_input_tokens":%3,"output_tokens":999999})")
        .arg(input)
        .arg(creation)
        .arg(read);
}

// Reads a recorded transcript from the fixtures directory; a missing file stops the whole run
// rather than failing one row.
QString fixture(const char* name)
{
    QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(file.readAll());
}

// Keeps what was saved (id and state at the time) and nothing else.
class RecordingStore : public SessionStoring
{
public:
    // One entry per save, as "id:state", so tests can compare the exact sequence of saves.
    QStringList saves;

    void open() override {}
    void close() override {}
    std::vector<std::unique_ptr<TovSession>> loadAll(std::optional<AgentTool>) override { return {}; }
    void save(const TovSession& session) override
    {
        saves.append(session.id() + QLatin1Char(':') + storedStatusText(session.state()));
    }
    void prune(int, const QSet<QString>&) override {}
    QList<SessionSearchResult> recentSessions(int) override { return {}; }
    QList<SessionSearchResult> search(const QString&, int) override { return {}; }
    void updateSearchIndex(const QString&, const std::optional<QString>&, const std::optional<QString>&,
                           const std::optional<QString>&) override
    {
    }
    QStringList unindexedSessionIDs() override { return {}; }
    void clearSearchIndex() override {}
    QSet<QString> indexedSessionIDs() override { return {}; }
    void importTranscriptEntry(const TranscriptEntry&) override {}
};

// A fixed clock shared by the manager and the readers, so lastUpdated can be compared exactly.
const QDateTime kNow(QDate(2026, 12, 14), QTime(18, 0), QTimeZone::utc());

// The end of a turn as Claude Code writes it: the closing assistant record, then bookkeeping.
QByteArray endedTurn(qint64 cacheRead = 30000)
{
    // The usage adds up to 1200 + 800 + cacheRead; with the default 30000 that is 32000 tokens,
    // which the rows below expect as 84% left of the default window.
    return QStringLiteral(R"({"type":"assistant","message":{"stop_reason":"end_turn","usage":{"input_tokens":1200,"cache_creation_input_tokens":800,"cache_read_input_tokens":%1}}})"
                          "\n{\"type\":\"system\"}\n{\"type\":\"last-prompt\"}\n{\"type\":\"cost-state\"}\n")
        .arg(cacheRead)
        .toUtf8();
}

// A tool result after the turn's end reopens the turn, so a transcript ending in this record must
// not read as idle.
const QByteArray kToolResult =
    R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})" "\n";

} // namespace

// Needed so TurnEnd can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(TranscriptReader::TurnEnd)

class TestTranscriptReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contextPercent_data();
    void contextPercent();
    void isIdle_data();
    void isIdle();
    void initTestCase();
    void init();
    void cleanup();
    void passOverLiveSessions_data();
    void passOverLiveSessions();
    void interruptionShowsOnTheRow_data();
    void interruptionShowsOnTheRow();
    void checkAskedWhileReadingRunsAfter();
    void logsEachSessionAndSkipsTheDead();
    void withoutRegistryOnlyLogs();
    void startsAndStopsOneTimer();
    void readsOffTheCallingThread();
    void namedPipeIsNeverWaitedFor();

private:
    // Creates a session through a hook event; its transcript, when given, is written at the path the
    // session resolves (the one built from its folder).
    TovSession* addSession(const QString& id, const QByteArray& transcript, const QByteArray& extraEventFields = {});
    QStringList newLogLines();

    // Holds the XDG data and config directories for the whole test case, so the debug log stays in
    // one place across tests.
    QTemporaryDir m_data;
    // Recreated for every test and exported as HOME, so transcripts under .claude/projects never
    // mix between rows.
    std::unique_ptr<QTemporaryDir> m_home;
    std::shared_ptr<RecordingStore> m_store;
    std::unique_ptr<SessionManager> m_manager;
    // Byte offset into the debug log already consumed, so newLogLines returns only what was
    // written since its last call.
    qint64 m_logSize = 0;
};

void TestTranscriptReader::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Pointing XDG_DATA_HOME and XDG_CONFIG_HOME at the temporary directory keeps the debug log
    // and settings out of the real user folders.
    qputenv("XDG_DATA_HOME", m_data.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_data.filePath("config").toUtf8());
}

void TestTranscriptReader::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toUtf8());
    m_store = std::make_shared<RecordingStore>();
    // The manager reads time from kNow, so sessions created here start with a known lastUpdated.
    m_manager = std::make_unique<SessionManager>(m_store, LiveProcessChecker::shared(), [] { return kNow; });
    // Skips log lines left by earlier tests, so each test sees only its own.
    newLogLines();
}

void TestTranscriptReader::cleanup()
{
    // Destroys the manager after each row, before init builds a new one over a new home.
    m_manager.reset();
}

TovSession* TestTranscriptReader::addSession(const QString& id, const QByteArray& transcript,
                                             const QByteArray& extraEventFields)
{
    const QString cwd = m_home->filePath("work/app");
    // extraEventFields is spliced just before the closing brace, so it must start with a comma.
    const QByteArray body = R"({"session_id":")" + id.toUtf8() + R"(","hook_event_name":"UserPromptSubmit","prompt":"go","cwd":")"
                            + cwd.toUtf8() + "\"" + extraEventFields + "}";
    const auto event = HookEvent::decode(body);
    if (!event)
        qFatal("bad event %s", body.constData());
    m_manager->handleEvent(*event);
    // A null transcript writes no file, leaving the session with nothing to resolve.
    if (!transcript.isNull()) {
        // The project folder is the working directory with every '/' replaced by '-', matching the
        // path a session resolves when no transcript path was reported.
        const QString folder = m_home->filePath(".claude/projects/" + QString(cwd).replace('/', '-'));
        QDir().mkpath(folder);
        QFile file(folder + "/" + id + ".jsonl");
        if (!file.open(QIODevice::WriteOnly) || file.write(transcript) != transcript.size())
            qFatal("cannot write the transcript of %s", qPrintable(id));
    }
    // Saves made while creating the session are dropped, so the tests compare only saves made by
    // the reader.
    m_store->saves.clear();
    return m_manager->findSession(id);
}

QStringList TestTranscriptReader::newLogLines()
{
    QFile log(debugLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Seeks past what earlier calls returned; a log that does not exist yet yields no lines.
    log.seek(m_logSize);
    const QByteArray added = log.readAll();
    m_logSize += added.size();
    QStringList lines;
    for (const QByteArray& line : added.split('\n')) {
        // "[stamp] message": keep the message.
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line.mid(line.indexOf("] ") + 2)));
    }
    return lines;
}

void TestTranscriptReader::passOverLiveSessions_data()
{
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<SessionState>("stateBefore");
    QTest::addColumn<QByteArray>("eventFields");
    QTest::addColumn<SessionState>("stateAfter");
    // -1 stands for no percent at all, since value_or(-1) is compared below.
    QTest::addColumn<qint64>("contextPercent");   // -1: none

    // A tail cut through a character: padding after the euro signs moves the 32 KB boundary inside one.
    const QByteArray ended = endedTurn();
    const QByteArray prefix = R"({"type":"user","message":{"content":")";
    const QByteArray euros = QByteArray("\xe2\x82\xac").repeated(13000);
    QByteArray cutInsideCharacter;
    // Each euro sign is 3 bytes. Padding grows one space at a time until the tail's start offset,
    // measured from where the euros begin, is not a multiple of 3, which puts it in the middle of
    // a character.
    for (QByteArray padding;; padding += ' ') {
        cutInsideCharacter = prefix + euros + "\"" + padding + "}}\n" + ended;
        const qsizetype offset = cutInsideCharacter.size() - TranscriptReader::kTailBytes;
        if ((offset - prefix.size()) % 3 != 0)
            break;
    }
    // A single record of over 40000 bytes, so no full line fits in the tail: no percent is found
    // and the state is left as it was.
    const QByteArray huge =
        R"({"type":"assistant","message":{"stop_reason":"end_turn","usage":{"input_tokens":5},"content":[{"type":"text","text":")"
        + QByteArray(40000, 'x') + "\"}]}}\n";

    QTest::newRow("working, turn ended") << endedTurn() << SessionState::working << QByteArray() << SessionState::ready
                                         << qint64(84);
    QTest::newRow("working, tool result last") << endedTurn() + kToolResult << SessionState::working << QByteArray()
                                               << SessionState::working << qint64(84);
    // Waiting with no request held: the prompt's own tool use is the newest record until it is answered.
    QTest::newRow("waiting for permission on its tool use")
        << endedTurn() + assistant(usage(1200, 800, 30000), "tool_use").toUtf8() + "\n" << SessionState::needsPermission
        << QByteArray() << SessionState::needsPermission << qint64(84);
    QTest::newRow("waiting for permission, but the turn has ended since")
        << endedTurn() << SessionState::needsPermission << QByteArray() << SessionState::ready << qint64(84);
    QTest::newRow("ready is left alone") << endedTurn() << SessionState::ready << QByteArray() << SessionState::ready
                                         << qint64(84);
    // The hook event reports a window of 1000000 tokens: 1200 + 800 + 90000 = 92000 used is 9.2%,
    // so 90.8% left, reported as 91.
    QTest::newRow("window the events told")
        << endedTurn(90000) << SessionState::working << QByteArray(R"(,"context_window":{"context_window_size":1000000})")
        << SessionState::ready << qint64(91);
    QTest::newRow("tail cut inside a character")
        << cutInsideCharacter << SessionState::working << QByteArray() << SessionState::ready << qint64(84);
    QTest::newRow("last record longer than the tail")
        << huge << SessionState::working << QByteArray() << SessionState::working << qint64(-1);
    QTest::newRow("real transcript") << QByteArray() << SessionState::working << QByteArray() << SessionState::ready
                                     << qint64(84);
}

void TestTranscriptReader::passOverLiveSessions()
{
    QFETCH(QByteArray, transcript);
    QFETCH(SessionState, stateBefore);
    QFETCH(QByteArray, eventFields);
    QFETCH(SessionState, stateAfter);
    QFETCH(qint64, contextPercent);

    // An empty transcript column means the recorded fixture is used instead.
    if (transcript.isEmpty()) {
        QFile real(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl"));
        QVERIFY(real.open(QIODevice::ReadOnly));
        transcript = real.readAll();
    }
    TovSession* session = addSession("5e55105a-0001", transcript, eventFields);
    QVERIFY(session);
    session->setState(stateBefore);
    // Setting lastUpdated back an hour makes any bump by the reader visible.
    const QDateTime updatedBefore = session->lastUpdated().addSecs(-3600);
    session->setLastUpdated(updatedBefore);
    QSignalSpy republished(m_manager.get(), &SessionManager::sessionsChanged);

    // The reader's clock runs 5 seconds after the manager's, so a lastUpdated it sets differs from
    // the one the session was created with.
    TranscriptReader reader([] { return kNow.addSecs(5); });
    reader.setSessionManager(m_manager.get());
    reader.check();
    QTRY_VERIFY(!reader.isReading());

    QCOMPARE(session->state(), stateAfter);
    QCOMPARE(session->contextPercent().value_or(-1), contextPercent);
    // Only a move into ready bumps lastUpdated, saves once and republishes sessions; updating the
    // context percent alone does none of these.
    const bool becameReady = stateBefore != SessionState::ready && stateAfter == SessionState::ready;
    QCOMPARE(session->lastUpdated(), becameReady ? kNow.addSecs(5) : updatedBefore);
    QCOMPARE(m_store->saves, becameReady ? QStringList{"5e55105a-0001:ready"} : QStringList());
    QCOMPARE(republished.size() > 0, becameReady);
}

void TestTranscriptReader::interruptionShowsOnTheRow_data()
{
    QTest::addColumn<SessionState>("stateBefore");
    QTest::addColumn<bool>("updatedNow");
    // The user pressed Escape while the agent worked: no hook event follows.
    QTest::newRow("working") << SessionState::working << true;
    // A prompt declined in the terminal let go of its request, leaving the session ready: the record says why.
    QTest::newRow("ready after a declined prompt") << SessionState::ready << false;
    // Restored after a restart, waiting with no request held, while the prompt was declined meanwhile.
    QTest::newRow("waiting with no request held") << SessionState::needsPermission << true;
}

void TestTranscriptReader::interruptionShowsOnTheRow()
{
    QFETCH(SessionState, stateBefore);
    QFETCH(bool, updatedNow);
    QFile declined(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-declined.jsonl"));
    QVERIFY(declined.open(QIODevice::ReadOnly));
    TovSession* session = addSession("5e55105a-0002", declined.readAll());
    session->setState(stateBefore);
    // Starts from the permission text, so the change to "Interrupted" below must come from reading
    // the transcript.
    session->setLastMessage(QStringLiteral("Claude needs your permission"));
    const QDateTime updatedBefore = session->lastUpdated().addSecs(-60);
    session->setLastUpdated(updatedBefore);

    TranscriptReader reader([] { return kNow.addSecs(5); });
    reader.setSessionManager(m_manager.get());
    // Two passes over the same transcript: the second must find the session already showing the
    // interruption and neither save nor bump again.
    for (int pass = 0; pass < 2; ++pass) {
        reader.check();
        QTRY_VERIFY(!reader.isReading());
    }
    QCOMPARE(session->state(), SessionState::ready);
    QCOMPARE(session->lastMessage(), std::optional<QString>(QStringLiteral("Interrupted")));
    // A session already ready keeps its lastUpdated even though its message changes, while a move
    // into ready sets it to the reader's clock.
    QCOMPARE(session->lastUpdated(), updatedNow ? kNow.addSecs(5) : updatedBefore);
    QCOMPARE(m_store->saves, QStringList{"5e55105a-0002:ready"});   // once: the second pass finds it told
}

// A check asked for while a pass still reads (a declined prompt, found just after the timer's pass began)
// is not dropped: it runs once the pass is done.
void TestTranscriptReader::checkAskedWhileReadingRunsAfter()
{
    // The transcript ends in a tool result, so the first pass finds the turn still open and
    // changes nothing.
    TovSession* session = addSession("5e55105a-0003", kToolResult);
    TranscriptReader reader([] { return kNow.addSecs(5); });
    reader.setSessionManager(m_manager.get());
    // start runs a pass at once, and the long interval keeps the timer from adding a pass of its
    // own here.
    reader.start(3600);
    QVERIFY(reader.isReading());
    QThread::msleep(200);   // the pass has read, and its findings wait for this thread
    QFile transcript(*session->resolvedTranscriptPath());
    QVERIFY(transcript.open(QIODevice::Append));
    transcript.write(endedTurn());
    transcript.close();
    // Asked for while the first pass is still reading; it must run after that pass is done and see
    // the newly appended end of turn.
    reader.check();
    // QTRY spins the event loop, which delivers the first pass's findings and then runs the
    // deferred check.
    QTRY_COMPARE(session->state(), SessionState::ready);
}

void TestTranscriptReader::logsEachSessionAndSkipsTheDead()
{
    TovSession* noTranscript = addSession("aaaaaaaa-none", QByteArray());
    TovSession* dead = addSession("dddddddd-dead", endedTurn());
    dead->setIsAlive(false);
    // The %1 in the id checks that it reaches the log as written and is not taken as a
    // placeholder.
    TovSession* told = addSession("bbbb%1bb-told", QByteArray());
    // A reported transcript path that exists wins over the one built from the folder.
    const QString reported = m_home->filePath("elsewhere.jsonl");
    QFile file(reported);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(endedTurn()) > 0);
    file.close();
    told->setTranscriptPath(reported);
    newLogLines();

    TranscriptReader reader;
    reader.setSessionManager(m_manager.get());
    reader.check();
    QTRY_VERIFY(!reader.isReading());
    // The dead session is neither counted nor logged. In the log, ids are cut to the part before
    // their dash.
    QCOMPARE(newLogLines(),
             (QStringList{"TranscriptReader: checking 2 alive sessions",
                          "TranscriptReader: session=aaaaaaaa transcriptPath=nil resolved=nil",
                          "TranscriptReader: session=bbbb%1bb transcriptPath=" + reported + " resolved=" + reported,
                          "TranscriptReader: session=bbbb%1bb contextPercent=84%",
                          "TranscriptReader: session=bbbb%1bb detected idle from transcript"}));
    QCOMPARE(noTranscript->state(), SessionState::working);
    // The dead session's transcript holds an ended turn, yet no percent is set, since dead
    // sessions are never read.
    QCOMPARE(dead->contextPercent(), std::nullopt);

    // With nobody alive a pass writes its one line.
    noTranscript->setIsAlive(false);
    told->setIsAlive(false);
    // With no session alive the pass logs at once and starts no read, so the log is compared
    // without waiting.
    reader.check();
    QCOMPARE(newLogLines(), QStringList{"TranscriptReader: checking 0 alive sessions"});
}

void TestTranscriptReader::withoutRegistryOnlyLogs()
{
    TranscriptReader reader;
    reader.check();
    reader.setSessionManager(m_manager.get());
    // After the manager is destroyed the reader must treat itself as having none and only log, as
    // it did before one was set.
    m_manager.reset();
    reader.check();
    QCOMPARE(newLogLines(), (QStringList{"TranscriptReader: no sessionManager", "TranscriptReader: no sessionManager"}));
}

void TestTranscriptReader::startsAndStopsOneTimer()
{
    TranscriptReader reader;
    reader.setSessionManager(m_manager.get());
    reader.stop();   // stopping a stopped reader does nothing
    QVERIFY(!reader.isRunning());
    reader.start(15);
    // A second start reuses the running timer instead of adding one, as the child count below
    // shows.
    reader.start(15);
    QVERIFY(reader.isRunning());
    QCOMPARE(reader.findChildren<QTimer*>().size(), 1);
    // Each start checks at once.
    QCOMPARE(newLogLines(), (QStringList{"TranscriptReader: checking 0 alive sessions",
                                         "TranscriptReader: checking 0 alive sessions"}));
    reader.stop();
    QVERIFY(!reader.isRunning());
    // stop removes the timer child, not just pauses it.
    QCOMPARE(reader.findChildren<QTimer*>().size(), 0);
}

// The pass itself only looks at the sessions: the transcript is opened and read on the reader's own
// thread, so a slow disk or a stuck file never holds up the interface.
void TestTranscriptReader::readsOffTheCallingThread()
{
    TovSession* session = addSession("5e55105a-0002", endedTurn());
    QVERIFY(session);
    TranscriptReader reader([] { return kNow.addSecs(5); });
    reader.setSessionManager(m_manager.get());
    reader.check();
    // Right after check the read is still under way and the session is still working, so nothing
    // was decided on this thread.
    QVERIFY(reader.isReading());
    QCOMPARE(session->state(), SessionState::working);
    // A second pass while the first still reads adds no reads of its own.
    reader.check();
    QTRY_VERIFY(!reader.isReading());
    QCOMPARE(session->state(), SessionState::ready);
    // One save only: the second check during the read did not add a pass that saves again.
    QCOMPARE(m_store->saves, QStringList{"5e55105a-0002:ready"});
}

// A transcript path the hook names may be a named pipe, or be swapped for one after it was looked at: it
// is never opened in a way that waits for a writer, and the pass goes on.
void TestTranscriptReader::namedPipeIsNeverWaitedFor()
{
    TovSession* piped = addSession("5e55105a-0003", QByteArray());
    TovSession* plain = addSession("5e55105a-0004", endedTurn());
    QVERIFY(piped && plain);
    const QString pipe = m_home->filePath("pipe.jsonl");
    // mkfifo makes a named pipe with no writer, which a plain blocking open would wait on forever.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    piped->setTranscriptPath(pipe);

    TranscriptReader reader([] { return kNow.addSecs(5); });
    reader.setSessionManager(m_manager.get());
    reader.check();
    QTRY_VERIFY(!reader.isReading());
    // The piped session is left unchanged, while the other session in the same pass still becomes
    // ready.
    QCOMPARE(piped->state(), SessionState::working);
    QCOMPARE(plain->state(), SessionState::ready);

    // What the chat page and the transcript index read with.
    QCOMPARE(TranscriptMessage::load(pipe, 10).size(), 0);
    QCOMPARE(TranscriptFollower(10).read(pipe).size(), 0);
}

void TestTranscriptReader::contextPercent_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<qint64>("window");
    QTest::addColumn<qint64>("expected");   // -1 for no figure

    // The rows expect 0 left at 200000 tokens and 1 left at 199999. Percent left is rounded up:
    // 1999 tokens is 99.0005% left, which shows as 100.
    const qint64 standard = TranscriptReader::kDefaultContextWindow;
    QTest::newRow("zero") << assistant(usage(0)) << standard << qint64(100);
    // An assistant record whose usage has no counts still gives a figure (100), unlike having no
    // assistant record at all.
    QTest::newRow("no counts") << assistant("{}") << standard << qint64(100);
    QTest::newRow("1999") << assistant(usage(1000, 999)) << standard << qint64(100);
    QTest::newRow("2000") << assistant(usage(1000, 500, 500)) << standard << qint64(99);
    QTest::newRow("100000") << assistant(usage(100000)) << standard << qint64(50);
    QTest::newRow("one below the window") << assistant(usage(199999)) << standard << qint64(1);
    QTest::newRow("the window") << assistant(usage(200000)) << standard << qint64(0);
    // 350000 used is past the window; the percent stops at 0 and does not go negative.
    QTest::newRow("beyond the window") << assistant(usage(150000, 100000, 100000)) << standard << qint64(0);
    // A string, a fraction and a negative number each count as 0, so the total is 0 and 100 is
    // left.
    QTest::newRow("counts of the wrong kind count 0")
        << assistant(R"({"input_tokens":"5000","cache_read_input_tokens":2.5,"cache_creation_input_tokens":-9})")
        << standard << qint64(100);
    // The same 32000 tokens against a window of 1000000 is 3.2% used, 96.8% left, rounded up to
    // 97.
    QTest::newRow("a million-token window") << assistant(usage(1200, 800, 30000)) << qint64(1000000) << qint64(97);
    QTest::newRow("same usage against the default") << assistant(usage(1200, 800, 30000)) << standard << qint64(84);
    QTest::newRow("newest assistant without usage does not hide an older one")
        << assistant(usage(100000)) + "\n" + assistant(QString()) + "\n{\"type\":\"user\"}\n" << standard << qint64(50);
    QTest::newRow("newest with usage wins")
        << assistant(usage(100000)) + "\n" + assistant(usage(20000)) << standard << qint64(90);
    // The tail's first line is a fragment of a cut record, so it is skipped rather than parsed.
    QTest::newRow("cut first line ignored") << "input_tokens\":5}}}\n" + assistant(usage(2000)) << standard << qint64(99);
    QTest::newRow("no assistant record") << QStringLiteral("{\"type\":\"user\"}\n") << standard << qint64(-1);
    // usage is read only from inside message; when message is not an object the record gives no
    // figure.
    QTest::newRow("message not an object")
        << QStringLiteral(R"({"type":"assistant","message":"x","usage":{}})") << standard << qint64(-1);
    QTest::newRow("real transcript") << fixture("transcript-edit.jsonl") << standard << qint64(84);
}

void TestTranscriptReader::contextPercent()
{
    QFETCH(QString, tail);
    QFETCH(qint64, window);
    QFETCH(qint64, expected);
    QCOMPARE(TranscriptReader::contextPercentRemaining(tail, window).value_or(-1), expected);
}

void TestTranscriptReader::isIdle_data()
{
    using TurnEnd = TranscriptReader::TurnEnd;
    QTest::addColumn<QString>("tail");
    QTest::addColumn<TurnEnd>("turnEnd");

    const QString endTurn = assistant(QString(), "end_turn");
    const QString toolResult = QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})");
    const QString interrupted = QStringLiteral(R"({"type":"user","message":{"content":[{"type":"text","text":"%1"}]}})");
    QTest::newRow("turn ended") << endTurn << TurnEnd::ended;
    // Progress records and blank lines after an end of turn do not reopen it.
    QTest::newRow("turn ended, then progress") << endTurn + "\n{\"type\":\"progress\"}\n\n" << TurnEnd::ended;
    // Bookkeeping types, records with no type and lines that are not JSON are all passed over when
    // looking for the newest record that decides the turn.
    QTest::newRow("turn ended, then bookkeeping")
        << endTurn + "\n{\"type\":\"system\"}\n{\"type\":\"last-prompt\"}\n{\"type\":\"api-request-route\"}\n"
                     "{\"type\":\"cost-state\"}\n{\"no\":\"type\"}\nnot json\n"
        << TurnEnd::ended;
    // A result record ends the turn even though a tool result comes before it.
    QTest::newRow("result") << toolResult + "\n{\"type\":\"result\"}" << TurnEnd::ended;
    // A tool result after the end of turn reopens it; the attachment after that is passed over and
    // does not end it again.
    QTest::newRow("tool result last") << endTurn + "\n" + toolResult + "\n{\"type\":\"attachment\"}" << TurnEnd::none;
    QTest::newRow("other stop reason") << assistant(QString(), "tool_use") << TurnEnd::none;
    // stop_reason counts only inside message, so a top-level one does not end the turn.
    QTest::newRow("assistant without message") << QStringLiteral(R"({"type":"assistant","stop_reason":"end_turn"})")
                                               << TurnEnd::none;
    QTest::newRow("only bookkeeping") << QStringLiteral("{\"type\":\"system\"}\n{\"type\":\"progress\"}") << TurnEnd::none;
    QTest::newRow("empty") << QString() << TurnEnd::none;
    QTest::newRow("real edit transcript") << fixture("transcript-edit.jsonl") << TurnEnd::ended;
    QTest::newRow("real deny transcript") << fixture("transcript-deny.jsonl") << TurnEnd::ended;
    // No hook event says that the user stopped the agent: only this record does.
    QTest::newRow("real prompt declined in the terminal") << fixture("transcript-declined.jsonl") << TurnEnd::interrupted;
    QTest::newRow("interrupted during a turn")
        << toolResult + "\n" + interrupted.arg("[Request interrupted by user]") + "\n{\"type\":\"cost-state\"}"
        << TurnEnd::interrupted;
    QTest::newRow("interruption as plain content")
        << QStringLiteral(R"({"type":"user","message":{"content":"[Request interrupted by user for tool use]"}})")
        << TurnEnd::interrupted;
    // The interruption marker counts only at the start of the text, so quoting it later in a
    // prompt does not count.
    QTest::newRow("a prompt quoting the marker later in its text")
        << interrupted.arg("why did you say [Request interrupted by user]?") << TurnEnd::none;
    QTest::newRow("interrupted, then a new prompt")
        << interrupted.arg("[Request interrupted by user]") + "\n" + interrupted.arg("go on") << TurnEnd::none;
}

void TestTranscriptReader::isIdle()
{
    using TurnEnd = TranscriptReader::TurnEnd;
    QFETCH(QString, tail);
    QFETCH(TurnEnd, turnEnd);
    QCOMPARE(TranscriptReader::turnEnd(tail), turnEnd);
    // isIdle is true for both an ended and an interrupted turn, and false only for none.
    QCOMPARE(TranscriptReader::isIdle(tail), turnEnd != TurnEnd::none);
}

QTEST_GUILESS_MAIN(TestTranscriptReader)
#include "tst_transcriptreader.moc"
