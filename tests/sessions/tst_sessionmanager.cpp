/*
 * Tests SessionManager with QtTest. Each test builds a fresh manager over a SQLite file in a
 * temporary folder, with a fake clock and a fake process checker. It feeds the manager hook events
 * built from JSON fragments, then checks both the in-memory TovSession and its stored row. init
 * creates the fixtures. makeManager builds the store and manager and records each needsAttention
 * signal. Calling makeManager again within a test acts as a restart over the same database file.
 * The helpers below read that file directly and read only the part of the debug log written since
 * the current test began.
 */
#include "core/debuglog.h"
#include "sessions/sessionmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

// The registry's clock, moved by the tests instead of waiting.
struct FakeClock {
    // A fixed UTC starting instant, so stored date texts and lastUpdated comparisons are the same
    // on every run; tests only move it forward with advance.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    // Seconds are turned into whole milliseconds, so advance(0.01) moves the clock 10 ms and
    // advance(0.5) moves it 500 ms; tests use such fractions to land just past a threshold.
    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }
};

// Start times chosen by the test, so that a pid can be "reused" by another process on demand.
class FakeProcessChecker : public ProcessChecking
{
public:
    // A pid absent from this map reads as a process that is gone. Tests insert, remove or replace
    // entries between events to make a process exit or to make its pid seem reused by a later
    // process.
    QHash<qint32, double> startTimes;
    // Each process and its ancestors; a process not named here has none.
    QHash<qint32, QList<qint64>> lineages;
    // Counts startTime calls, so a test can prove that rejected pids never reach the checker; it
    // is mutable because startTime is const.
    mutable int reads = 0;

protected:
    // Without an entry, the lineage is the pid alone, so the process descends from no other
    // session's agent.
    QList<qint64> ancestry(qint32 pid) const override { return lineages.value(pid, {pid}); }

    // Returns nullopt for unknown pids, which the manager treats as a dead process; each call
    // bumps reads first, whether or not the pid is found.
    std::optional<double> startTime(qint32 pid) const override
    {
        ++reads;
        const auto found = startTimes.constFind(pid);
        return found == startTimes.cend() ? std::nullopt : std::optional<double>(*found);
    }
};

// Reads the database file on its own connection, apart from SessionStore, and returns the first
// column of the first row as text. Numbers come back as text too: a count(*) of 9 arrives as "9",
// and callers use toInt. The result is an invalid QVariant when opening, preparing or stepping
// fails, or when the value is NULL.
QVariant dbValue(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QVariant result;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL) {
        // The value is converted to text by SQLite whatever its column type, so callers compare
        // strings even for numeric columns such as terminal_pid.
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    // Both calls run on every path: sqlite3_open can hand back a handle even when it fails, and
    // SQLite accepts null for finalize and close as no-ops.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// Returns the whole debug log, or an empty string if it cannot be opened; newLog slices it from
// the offset taken in init.
QString logText()
{
    QFile file(debugLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Turns an absent optional into an invalid QVariant, so it compares equal to the `none` values
// used in the data tables.
QVariant variantOf(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

// A hook event for session "s" (unless the fields name another), from the JSON fields given.
HookEvent hookEvent(const QString& fields)
{
    // fields is a comma-separated list of "key":value pairs without braces. For example,
    // "cwd":"/x" becomes {"cwd":"/x","session_id":"s"}, and an empty string becomes
    // {"session_id":"s"}.
    QString body = QStringLiteral("{") + fields;
    // A substring test: a fragment that mentions the quoted key anywhere suppresses the default
    // id.
    if (!fields.contains(QStringLiteral("\"session_id\"")))
        body += (fields.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\"session_id\":\"s\"");
    body += u'}';
    QString error;
    const auto event = HookEvent::decode(body.toUtf8(), &error);
    // A fragment that does not decode stops the whole run with the body and the decoder's message,
    // instead of failing one test with a confusing state.
    if (!event)
        qFatal("bad test event %s: %s", qPrintable(body), qPrintable(error));
    return *event;
}

} // namespace

// Each private slot is one test. QtTest runs initTestCase once, then init and cleanup around every
// test function, and once per data row for the _data tests.
class TestSessionManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void eventRules_data();
    void eventRules();
    void callbackSeesSavedStateAndNewList();
    void recordedQuestionStaysAQuestion();
    void notificationOfAnAnsweredPromptChangesNothing();
    void asksQuestion_data();
    void asksQuestion();
    void eventFieldsNeverClear();
    void storedTextsAreCapped_data();
    void storedTextsAreCapped();
    void processIds();
    void sharedPidRetiresTheOlderSession();
    void endingIndexesWithCurrentFolder();
    void deadSessionIgnoresEventsUntilSessionStart();
    void sessionStartSaysWhereTheAgentRuns_data();
    void sessionStartSaysWhereTheAgentRuns();
    void restartKeepsTheRequestAndThePrompts();
    void searchFindsSessionsWhileTheyRun();
    void silentSessionWithoutPidDiesThenLeaves();
    void pidChecks_data();
    void pidChecks();
    void realChildProcessLiveness();
    void loadKeepsVerifiedSessions();
    void cleanupPrunesDatabaseToThousand();
    void sessionSeenWhileTheStoreCannotBeReadKeepsWhatItHeld();
    void killSession_data();
    void killSession();
    void latestSession();
    void innerSessionSaysWhichSessionStartedIt();
    void startingSessionArrivingLaterIsFound();
    void agentStartedAgainElsewhereIsNoLongerStartedByIt();

private:
    // Takes the checker as a parameter, so tests can swap the fake for the real
    // LiveProcessChecker; it reuses the current clock and database path.
    void makeManager(std::shared_ptr<const ProcessChecking> checker);
    // The file sits in the per-test temporary folder, so every test starts with an empty database
    // unless it writes one first.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("tov.db")); }
    QVariant row(const QString& column, const QString& id = QStringLiteral("s")) const
    {
        // The id is pasted into the SQL as text; the result is invalid when no row has that id,
        // which tests use to prove a row was pruned or never created.
        return dbValue(dbPath(), QStringLiteral("SELECT %1 FROM sessions WHERE id = '%2'").arg(column, id));
    }
    // What this test function wrote to the debug log.
    QString newLog() const { return logText().mid(m_logStart); }
    // handleEvent runs synchronously, so any signals and database writes it causes have happened
    // by the time send returns.
    void send(const QString& fields) { m_manager->handleEvent(hookEvent(fields)); }
    // Returns null when the manager holds no session with that id, for example after cleanup has
    // let it go.
    TovSession* session(const QString& id = QStringLiteral("s")) const { return m_manager->findSession(id); }

    // Lives as long as the test object, so XDG_DATA_HOME points at an existing folder for the
    // whole run.
    QTemporaryDir m_data;
    // Held by pointer so init can make a new folder per test and cleanup can delete it after the
    // store is released.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakeProcessChecker> m_checker;
    std::shared_ptr<SessionStore> m_store;
    std::unique_ptr<SessionManager> m_manager;
    // One "id type" entry per needsAttention signal, for example "s PermissionRequest"; it is
    // cleared by makeManager and by tests before the event under test.
    QStringList m_callbacks;
    // Length of the debug log when the current test began.
    qsizetype m_logStart = 0;
};

void TestSessionManager::initTestCase()
{
    // Redirects the user data directory to a temporary folder before any manager exists, so
    // whatever the code under test places there stays out of the real one for the whole run.
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
}

void TestSessionManager::init()
{
    // Taken before this test writes anything, so newLog holds only this test's lines; the log
    // itself keeps growing across tests.
    m_logStart = logText().size();
    m_dir = std::make_unique<QTemporaryDir>();
    m_clock = std::make_shared<FakeClock>();
    m_checker = std::make_shared<FakeProcessChecker>();
    // Each test gets its own clock and checker, so start times and lineages set by one test never
    // leak into the next.
    makeManager(m_checker);
}

void TestSessionManager::makeManager(std::shared_ptr<const ProcessChecking> checker)
{
    // Destroys the previous manager before the new one is built, so a second call acts as a
    // restart: the new manager learns of earlier sessions only through loadSessions reading the
    // same file.
    m_manager.reset();
    m_callbacks.clear();
    auto clock = m_clock;
    // Both lambdas copy the shared clock pointer, so one advance moves the time seen by the store
    // and by the manager alike.
    m_store = std::make_shared<SessionStore>(dbPath(), [clock] { return clock->now; });
    m_manager = std::make_unique<SessionManager>(m_store, std::move(checker), [clock] { return clock->now; });
    // Records every needsAttention signal as "id type", using the event's effective type; the
    // lambda is tied to this test object and to the current manager.
    connect(m_manager.get(), &SessionManager::needsAttention, this, [this](TovSession* session, const HookEvent& event) {
        m_callbacks.append(session->id() + u' ' + rawValue(event.effectiveType()));
    });
    // Loading comes last, so the recorder is already connected to anything loading may signal.
    m_manager->loadSessions();
}

void TestSessionManager::cleanup()
{
    // The manager goes before the store it uses, and both go before the folder holding their
    // database file is deleted.
    m_manager.reset();
    m_store.reset();
    m_dir.reset();
}

// Each row gives setup events, sent one second apart, and then the event under test. It also gives
// the expected stored status, liveness, whether that final event raised exactly one
// needsAttention, and the expected tool name, last message and tool detail.
void TestSessionManager::eventRules_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("status");       // as stored
    QTest::addColumn<bool>("alive");
    QTest::addColumn<bool>("callback");
    QTest::addColumn<QVariant>("toolName");
    QTest::addColumn<QVariant>("lastMessage");
    QTest::addColumn<QVariant>("toolDetail");

    // An invalid QVariant stands for an absent value, matching what variantOf and row return.
    const QVariant none;
    const QString ask = QStringLiteral(
        R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which?","options":[{"label":"A"}]}]})");
    const QString stopWith = QStringLiteral(R"("hook_event_name":"Stop","last_assistant_message":"%1")");
    const QString prompt = QStringLiteral(R"("hook_event_name":"Notification","notification_type":"permission_prompt","message":"%1")");

    // An empty fragment decodes to just the session id: the session is created ready and alive,
    // with no texts and no callback.
    QTest::newRow("no type at all, new session") << QStringList{} << "" << "ready" << true << false << none << none << none;
    QTest::newRow("notification without type") << QStringList{} << R"("hook_event_name":"Notification","message":"hi")"
                                               << "ready" << true << false << none << QVariant("hi") << none;
    // A kind added since: the agent waits for the user, and says for what.
    QTest::newRow("a kind of notification Tov does not know, while working")
        << QStringList{QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")")}
        << R"("hook_event_name":"Notification","notification_type":"agent_needs_input","message":"needs your choice")"
        << "has_question" << true << true << none << QVariant("needs your choice") << none;
    // The user made the choice in the terminal: the tool it was about ran.
    QTest::newRow("the tool a notification of such a kind waited on finished")
        << QStringList{QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_detail":"make")"),
                       QStringLiteral(R"("hook_event_name":"Notification","notification_type":"agent_needs_input","message":"choose")")}
        << R"("hook_event_name":"PostToolUse","tool_name":"Bash")" << "working" << true << false << none
        << QVariant("choose") << none;
    // task_complete asks for attention but leaves the session ready, unlike auth_success below,
    // which moves it to working without a callback.
    QTest::newRow("task_complete") << QStringList{} << R"("hook_event_name":"Notification","notification_type":"task_complete")"
                                   << "ready" << true << true << none << none << none;
    QTest::newRow("elicitation_dialog") << QStringList{}
                                        << R"("hook_event_name":"Notification","notification_type":"elicitation_dialog")"
                                        << "has_question" << true << true << none << none << none;
    QTest::newRow("auth_success") << QStringList{} << R"("hook_event_name":"Notification","notification_type":"auth_success")"
                                  << "working" << true << false << none << none << none;
    // idle_prompt raises no callback; on a fresh session it stays ready, and after a question it
    // keeps has_question and the question's tool.
    QTest::newRow("idle_prompt, new session") << QStringList{}
                                              << R"("hook_event_name":"Notification","notification_type":"idle_prompt")"
                                              << "ready" << true << false << none << none << none;
    QTest::newRow("idle_prompt keeps a question") << QStringList{ask}
                                                  << R"("hook_event_name":"Notification","notification_type":"idle_prompt")"
                                                  << "has_question" << true << false << QVariant("AskUserQuestion") << none << none;
    // The tool name is the word after "permission to use", so this message yields "Bash".
    QTest::newRow("permission prompt names Bash")
        << QStringList{} << prompt.arg("Claude needs your permission to use Bash") << "needs_permission" << true << true
        << QVariant("Bash") << QVariant("Claude needs your permission to use Bash") << none;
    // The word stops at the first underscore and its first letter is upper-cased:
    // "mcp__files__read" becomes "Mcp".
    QTest::newRow("underscore ends the tool word")
        << QStringList{} << prompt.arg("Claude needs your permission to use mcp__files__read") << "needs_permission"
        << true << true << QVariant("Mcp") << QVariant("Claude needs your permission to use mcp__files__read") << none;
    // A hyphen also ends the word: "web-fetch" becomes "Web".
    QTest::newRow("hyphen ends the tool word")
        << QStringList{} << prompt.arg("permission to use web-fetch") << "needs_permission" << true << true
        << QVariant("Web") << QVariant("permission to use web-fetch") << none;
    // Without the "permission to use" marker no tool name is found, yet the prompt still needs
    // permission and keeps its message.
    QTest::newRow("PERMISSION without the marker") << QStringList{} << prompt.arg("PERMISSION needed") << "needs_permission"
                                                   << true << true << none << QVariant("PERMISSION needed") << none;
    // A permission_prompt with neither message nor tool changes nothing to act on: the session
    // stays ready, no callback fires, and the earlier message "earlier" is gone.
    QTest::newRow("prompt without message or tool")
        << QStringList{QStringLiteral(R"("hook_event_name":"Notification","message":"earlier")")}
        << R"("hook_event_name":"Notification","notification_type":"permission_prompt")" << "ready" << true << false
        << none << none << none;
    // A tool_name field names the tool directly, even when the message has no permission wording.
    QTest::newRow("prompt naming a tool, no permission word")
        << QStringList{} << R"("hook_event_name":"Notification","notification_type":"permission_prompt","tool_name":"Edit","message":"waiting")"
        << "needs_permission" << true << true << QVariant("Edit") << QVariant("waiting") << none;
    // The tool from the earlier PreToolUse ("Read") stays; the prompt's text becomes the last
    // message, and the earlier Stop message "Let me read it" becomes the tool detail.
    QTest::newRow("prompt keeps the tool and takes the earlier message as detail")
        << QStringList{stopWith.arg("Let me read it"), QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Read")")}
        << prompt.arg("needs your permission to use Bash") << "needs_permission" << true << true << QVariant("Read")
        << QVariant("needs your permission to use Bash") << QVariant("Let me read it");
    // The doubled backslashes become JSON \n escapes, so the decoded message ends in real newlines
    // and spaces, and it still counts as asking.
    QTest::newRow("stop asking a question") << QStringList{} << stopWith.arg("Done. Shall I push?\\n\\n  ") << "has_question"
                                            << true << true << none << QVariant("Done. Shall I push?\n\n  ") << none;
    QTest::newRow("stop without question") << QStringList{} << stopWith.arg("All done.") << "ready" << true << true << none
                                           << QVariant("All done.") << none;
    // With no last_assistant_message, the plain message field "m" is used.
    QTest::newRow("stop falls back to message") << QStringList{} << R"("hook_event_name":"Stop","message":"m")" << "ready"
                                                << true << true << none << QVariant("m") << none;
    // A Stop with no text clears the earlier "before" rather than keeping it.
    QTest::newRow("stop without texts clears the message")
        << QStringList{stopWith.arg("before")} << R"("hook_event_name":"Stop")" << "ready" << true << true << none << none << none;
    // A new prompt clears the tool from the earlier PreToolUse and sets the session to working.
    QTest::newRow("prompt submitted clears the tool")
        << QStringList{QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_detail":"ls")")}
        << R"("hook_event_name":"UserPromptSubmit","prompt":"next")" << "working" << true << false << none << none << none;
    QTest::newRow("AskUserQuestion") << QStringList{} << ask << "has_question" << true << true
                                     << QVariant("AskUserQuestion") << none << none;
    // ExitPlanMode is treated as a request for permission, with the fixed detail "Plan review" and
    // no message.
    QTest::newRow("ExitPlanMode") << QStringList{} << R"("hook_event_name":"PreToolUse","tool_name":"ExitPlanMode")"
                                  << "needs_permission" << true << true << QVariant("ExitPlanMode") << none
                                  << QVariant("Plan review");
    // A PreToolUse of an ordinary tool keeps the earlier message "x" and takes its tool_detail
    // "make".
    QTest::newRow("other tool") << QStringList{stopWith.arg("x")} << R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_detail":"make")"
                                << "working" << true << false << QVariant("Bash") << QVariant("x") << QVariant("make");
    QTest::newRow("no tool") << QStringList{} << R"("hook_event_name":"PreToolUse")" << "working" << true << false << none
                             << none << none;
    // A PostToolUse of another tool updates the tool name but leaves the pending question in
    // place.
    QTest::newRow("other tool finishing keeps the question")
        << QStringList{ask} << R"("hook_event_name":"PostToolUse","tool_name":"Read")" << "has_question" << true << false
        << QVariant("Read") << none << none;
    QTest::newRow("the question tool finishing ends it")
        << QStringList{ask} << R"("hook_event_name":"PostToolUse","tool_name":"AskUserQuestion")" << "working" << true
        << false << none << none << none;
    // An interrupted failure ends the run: the state is ready, the tool is cleared and the message
    // is "Interrupted".
    QTest::newRow("interrupt") << QStringList{QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash")")}
                               << R"("hook_event_name":"PostToolUseFailure","tool_name":"Bash","is_interrupt":true)"
                               << "ready" << true << false << none << QVariant("Interrupted") << none;
    // A failure without is_interrupt keeps the session working and keeps the tool.
    QTest::newRow("failure without interrupt") << QStringList{}
                                               << R"("hook_event_name":"PostToolUseFailure","tool_name":"Bash")"
                                               << "working" << true << false << QVariant("Bash") << none << none;
    // The message from the earlier Stop is kept and also copied into the tool detail.
    QTest::newRow("permission request takes the message as detail")
        << QStringList{stopWith.arg("I'll run the tests")} << R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"
        << "needs_permission" << true << true << QVariant("Bash") << QVariant("I'll run the tests")
        << QVariant("I'll run the tests");
    QTest::newRow("permission request for a question") << QStringList{ask}
                                                       << R"("hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion")"
                                                       << "has_question" << true << true << QVariant("AskUserQuestion") << none << none;
    QTest::newRow("task completed") << QStringList{} << R"("hook_event_name":"TaskCompleted")" << "ready" << true << true
                                    << none << none << none;
    // SubagentStart is not handled specially: state and tool stay as they were and no callback
    // fires.
    QTest::newRow("other type keeps the state")
        << QStringList{QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash")")}
        << R"("hook_event_name":"SubagentStart")" << "working" << true << false << QVariant("Bash") << none << none;
    QTest::newRow("session start") << QStringList{} << R"("hook_event_name":"SessionStart")" << "ready" << true << false
                                   << none << none << none;
    // SessionEnd marks the session dead but leaves it ready with its tool, and raises no callback.
    QTest::newRow("session end") << QStringList{QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash")")}
                                 << R"("hook_event_name":"SessionEnd")" << "ready" << false << false << QVariant("Bash")
                                 << none << none;
    // The lowercase event name is accepted as Stop, with its callback.
    QTest::newRow("legacy stop name") << QStringList{} << R"("hook_event_name":"stop")" << "ready" << true << true << none
                                      << none << none;
}

void TestSessionManager::eventRules()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, event);
    QFETCH(QString, status);
    QFETCH(bool, alive);
    QFETCH(bool, callback);
    QFETCH(QVariant, toolName);
    QFETCH(QVariant, lastMessage);
    QFETCH(QVariant, toolDetail);

    // Each setup event is followed by one second, so the final event happens at a distinct instant
    // and the lastUpdated check below proves the final event itself set the time.
    for (const QString& fields : setup) {
        send(fields);
        m_clock->advance(1);
    }
    // Cleared here so the callback count covers only the event under test.
    m_callbacks.clear();
    send(event);

    TovSession* s = session();
    QVERIFY(s);
    QCOMPARE(storedStatusText(s->state()), status);
    QCOMPARE(s->isAlive(), alive);
    // Exactly one callback, never more, for rows that expect one.
    QCOMPARE(m_callbacks.size(), callback ? 1 : 0);
    QCOMPARE(variantOf(s->toolName()), toolName);
    QCOMPARE(variantOf(s->lastMessage()), lastMessage);
    QCOMPARE(variantOf(s->toolDetail()), toolDetail);
    QCOMPARE(s->lastUpdated(), m_clock->now);

    QCOMPARE(row(QStringLiteral("status")).toString(), status);
    QCOMPARE(row(QStringLiteral("last_tool_name")), toolName);
    QCOMPARE(row(QStringLiteral("last_message")), lastMessage);
    // ended_at is NULL exactly while the session is alive.
    QCOMPARE(row(QStringLiteral("ended_at")).isNull(), alive);
    QCOMPARE(row(QStringLiteral("updated_at")).toString(), SessionStore::dateText(m_clock->now));
}

void TestSessionManager::callbackSeesSavedStateAndNewList()
{
    QSignalSpy republished(m_manager.get(), &SessionManager::sessionsChanged);
    QString savedStatus;
    int listChanges = -1;
    // Runs inside the signal: the row it reads and the spy count it takes show what was already
    // saved and republished before needsAttention fired.
    connect(m_manager.get(), &SessionManager::needsAttention, this, [&](TovSession* s, const HookEvent&) {
        savedStatus = row(QStringLiteral("status"), s->id()).toString();
        listChanges = republished.count();
    });
    send(QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"));
    QCOMPARE(savedStatus, QStringLiteral("needs_permission"));
    // One sessionsChanged had already fired when the callback ran, so the list was republished
    // first.
    QCOMPARE(listChanges, 1);

    // The question list and lastAttentionDate survive a second request for the same question.
    send(QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Q?"}]})"));
    QVERIFY(session()->questions().has_value());
    send(QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion")"));
    const auto attention = session()->lastAttentionDate();
    m_clock->advance(5);
    send(QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion")"));
    // A second request for the same question, five seconds later, leaves the attention date where
    // the first one set it.
    QCOMPARE(session()->lastAttentionDate(), attention);
    QCOMPARE(session()->questions()->first().question, QStringLiteral("Q?"));
}

// Claude Code raises a "permission_prompt" notification a few seconds after it shows its own question
// dialog (recorded from the real CLI in interactive mode): the session keeps waiting for its answer, and
// the row never offers Allow and Deny for a question.
void TestSessionManager::recordedQuestionStaysAQuestion()
{
    // Recorded hook events, one JSON object per line; each is decoded and handled in order.
    QFile inputs(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/hooks-question.jsonl"));
    QVERIFY(inputs.open(QIODevice::ReadOnly));
    QStringList states;
    QString id;
    for (const QByteArray& line : inputs.readAll().split('\n')) {
        // Skips blank lines, such as the one after the final newline.
        if (line.trimmed().isEmpty())
            continue;
        const std::optional<HookEvent> event = HookEvent::decode(line);
        QVERIFY(event);
        id = event->sessionID;
        m_manager->handleEvent(*event);
        // The state is written through QVariant, which gives the enumerator name (hasQuestion)
        // rather than the stored text (has_question).
        states.append(rawValue(event->effectiveType()) + u' ' + QVariant::fromValue(session(id)->state()).toString());
        if (event->notificationType == NotificationType::permissionPrompt)
            QCOMPARE(session(id)->lastMessage(), std::nullopt);
    }
    QCOMPARE(states, (QStringList{"SessionStart ready", "UserPromptSubmit working", "PreToolUse hasQuestion",
                                  "PermissionRequest hasQuestion", "Notification hasQuestion", "PostToolUse working",
                                  "Stop ready", "SessionEnd ready"}));
    // Only the question, its permission request and the Stop raise attention; the later
    // Notification adds none.
    QCOMPARE(m_callbacks, (QStringList{id + " PreToolUse", id + " PermissionRequest", id + " Stop"}));
}

// The agent tells of its permission prompt a few seconds after it showed it, also when the user answered it
// meanwhile: that word is old news, until the agent asks again.
void TestSessionManager::notificationOfAnAnsweredPromptChangesNothing()
{
    const QString asked = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_detail":"make")");
    const QString told = QStringLiteral(R"("hook_event_name":"Notification","notification_type":"permission_prompt",)"
                                        R"("message":"Claude needs your permission to use Bash")");
    send(asked);
    // The prompt is answered through the manager before its notification arrives.
    m_manager->applyPermissionAnswer(session(), false);
    // Kept to prove that the late notification does not touch the update time.
    const QDateTime answered = session()->lastUpdated();
    m_callbacks.clear();
    // Two seconds later, as the notification arrives after the prompt was shown.
    m_clock->advance(2);
    send(told);
    // The late notification leaves the session working, with no tool and no message.
    QCOMPARE(session()->state(), SessionState::working);
    QCOMPARE(session()->toolName(), std::nullopt);
    QCOMPARE(session()->lastMessage(), std::nullopt);
    QCOMPARE(session()->lastUpdated(), answered);
    QCOMPARE(row(QStringLiteral("status")), QVariant("working"));
    QCOMPARE(m_callbacks, QStringList());
    QVERIFY(newLog().contains(QStringLiteral("SessionManager: session s's permission prompt was answered already: "
                                             "its notification changes nothing")));

    // Asked again: the word is news.
    send(asked);
    send(told);
    QCOMPARE(session()->state(), SessionState::needsPermission);
    QCOMPARE(m_callbacks, (QStringList{"s PermissionRequest", "s Notification"}));
}

// The rows pin down the rule: after trailing whitespace is dropped, the text asks when one of its
// last three lines ends with '?'.
void TestSessionManager::asksQuestion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asks");

    QTest::newRow("ends with ?") << "Shall I?" << true;
    QTest::newRow("blank lines and spaces after") << "Shall I?\n\n   \n" << true;
    QTest::newRow("second-last line") << "Which one?\n(a or b)" << true;
    QTest::newRow("third-last line") << "Which one?\n- a\n- b" << true;
    // The question is on the fourth-last line, one too far back to count.
    QTest::newRow("fourth-last line only") << "Which one?\n- a\n- b\n- c" << false;
    // A '?' inside a line does not count, only one that ends it.
    QTest::newRow("question inside a line") << "Why? Because." << false;
    QTest::newRow("white space only") << " \n\t " << false;
    QTest::newRow("empty") << "" << false;
    // "\r\n" counts as two breaks, so the lines are "Which?", "" and "- a"; the question is third
    // from last and counts.
    QTest::newRow("CR LF counts two breaks") << "Which?\r\n- a" << true;
}

void TestSessionManager::asksQuestion()
{
    QFETCH(QString, text);
    QFETCH(bool, asks);
    QCOMPARE(SessionManager::asksQuestion(text), asks);
}

void TestSessionManager::eventFieldsNeverClear()
{
    // The trailing slash is ignored when the project name is derived, giving "first".
    send(QStringLiteral(R"("cwd":"/work/first/")"));
    QCOMPARE(session()->cwd(), std::optional<QString>(QStringLiteral("/work/first/")));
    QCOMPARE(session()->projectName(), std::optional<QString>(QStringLiteral("first")));
    // A new cwd replaces the old one, but the project name set earlier stays "first".
    send(QStringLiteral(R"("cwd":"/work/second")"));
    QCOMPARE(session()->cwd(), std::optional<QString>(QStringLiteral("/work/second")));
    QCOMPARE(session()->projectName(), std::optional<QString>(QStringLiteral("first")));
    // project_dir takes over both fields: cwd becomes "/work/root" and the name becomes "root".
    send(QStringLiteral(R"("cwd":"/work/second","project_dir":"/work/root")"));
    QCOMPARE(session()->cwd(), std::optional<QString>(QStringLiteral("/work/root")));
    QCOMPARE(session()->projectName(), std::optional<QString>(QStringLiteral("root")));
    // Empty strings do not clear cwd or project_dir, and an empty prompt is not recorded. An empty
    // terminal_type is kept as an empty string, and the context window size is taken.
    send(QStringLiteral(R"("cwd":"","project_dir":"","terminal_type":"","prompt":"","context_window":{"context_window_size":200000})"));
    QCOMPARE(session()->cwd(), std::optional<QString>(QStringLiteral("/work/root")));
    QCOMPARE(session()->terminalType(), std::optional<QString>(QString()));
    QCOMPARE(session()->lastPrompt(), std::nullopt);
    QCOMPARE(session()->contextWindowSize(), std::optional<qint64>(200000));
    // An event with no context window keeps the size seen before.
    send(QStringLiteral(R"("hook_event_name":"Stop")"));
    QCOMPARE(session()->contextWindowSize(), std::optional<qint64>(200000));
    QCOMPARE(row(QStringLiteral("project_dir")).toString(), QStringLiteral("/work/root"));
}

void TestSessionManager::storedTextsAreCapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    // With limit L, text longer than L keeps L-1 code units plus "…", so it is L units long; text
    // exactly L long is kept whole.
    const qsizetype limit = TovSession::storedTextLimit;
    const QString full(limit, u'p');
    const QString cut = QString(limit - 1, u'p') + QStringLiteral("…");
    QTest::newRow("at the limit") << full << full;
    QTest::newRow("one past") << full + u'x' << cut;
    // A character of two UTF-16 units, or one with its combining mark, is never cut in two.
    const QString beforeCut(limit - 2, u'p');
    // L-2 'p', then a two-unit emoji, then 'p' is L+1 units. Cutting at L-1 would split the emoji,
    // so both of its units go, giving L-2 'p' plus "…".
    QTest::newRow("cut inside a surrogate pair")
        << beforeCut + QStringLiteral("😀p") << beforeCut + QStringLiteral("…");
    // The 'e' falls at L-2 and its combining accent at L-1. Keeping the 'e' without its mark would
    // split the character, so the 'e' is dropped too.
    QTest::newRow("cut before a combining mark")
        << beforeCut + QStringLiteral("e\u0301p") << beforeCut + QStringLiteral("…");
    // Each such event used to add 100 MiB or more to Tov and to its database.
    QTest::newRow("50 MiB") << QString(50 * 1024 * 1024, u'p') << cut;
}

// Prompts, messages and tool details are kept to what a window can show of them, in the session, its
// histories and its row.
void TestSessionManager::storedTextsAreCapped()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    // Wraps the text in a one-element JSON array, then strips the brackets, which leaves a quoted,
    // escaped string literal. For example, ab becomes "ab", and any character can be passed
    // through the event fields.
    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);

    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":%1)").arg(json));
    QCOMPARE(session()->lastPrompt(), std::optional<QString>(stored));
    QCOMPARE(session()->promptHistory(), QStringList{stored});
    send(QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_detail":%1)").arg(json));
    QCOMPARE(session()->toolDetail(), std::optional<QString>(stored));
    // The long text is also used as a tool name, so the tool history entry is capped too.
    send(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":%1)").arg(json));
    QCOMPARE(session()->toolHistory(), QStringList{stored});
    send(QStringLiteral(R"("hook_event_name":"Stop","last_assistant_message":%1)").arg(json));
    QCOMPARE(session()->lastMessage(), std::optional<QString>(stored));
    // The stored row holds the capped text, not the original.
    QCOMPARE(row(QStringLiteral("last_prompt")).toString(), stored);
    QCOMPARE(row(QStringLiteral("last_message")).toString(), stored);
}

void TestSessionManager::processIds()
{
    m_checker->startTimes.insert(700, 1000.0);
    // pids 1, 0 and -5 are rejected for both pid and shell_pid; reads stays 0 below, so the
    // checker is never asked about them.
    for (const char* pid : {"1", "0", "-5"}) {
        send(QStringLiteral(R"("pid":%1,"shell_pid":%1)").arg(QLatin1String(pid)));
        QCOMPARE(session()->pid(), std::nullopt);
        QCOMPARE(session()->shellPid(), std::nullopt);
    }
    QCOMPARE(m_checker->reads, 0);

    // The start time is read once, when the pid arrives; shell_pid causes no read.
    send(QStringLiteral(R"("pid":700,"shell_pid":699)"));
    QCOMPARE(session()->pid(), std::optional<qint64>(700));
    QCOMPARE(session()->shellPid(), std::optional<qint64>(699));
    QCOMPARE(session()->pidStartTime(), std::optional<double>(1000.0));
    // The same pid sent again reads its start time again and takes the new value, making two reads
    // in all.
    m_checker->startTimes.insert(700, 2000.0);
    send(QStringLiteral(R"("pid":700)"));
    QCOMPARE(session()->pidStartTime(), std::optional<double>(2000.0));
    QCOMPARE(m_checker->reads, 2);

    // A pid the kernel cannot have is kept as reported but has no start time, so it never verifies; nor
    // does its row, which keeps no start time of the pid before.
    send(QStringLiteral(R"("pid":4294967996)"));
    QCOMPARE(session()->pid(), std::optional<qint64>(4294967996));
    QCOMPARE(session()->pidStartTime(), std::nullopt);
    QCOMPARE(m_checker->reads, 2);
    QVERIFY(row(QStringLiteral("pid_start_time")).isNull());
}

void TestSessionManager::sharedPidRetiresTheOlderSession()
{
    // One running process, pid 500, whose start time verifies for any session that reports it.
    m_checker->startTimes.insert(500, 10.0);
    send(QStringLiteral(R"("session_id":"old","pid":500)"));
    const QDateTime oldUpdated = session(QStringLiteral("old"))->lastUpdated();
    // An id holding "%1" must show as itself in the log lines.
    send(QStringLiteral(R"("session_id":"other%1")"));
    m_clock->advance(30);

    // An event that brings the pid to a session already held retires nobody.
    send(QStringLiteral(R"("session_id":"other%1","pid":500)"));
    QVERIFY(session(QStringLiteral("old"))->isAlive());

    // A new session arriving with pid 500 retires both earlier holders.
    send(QStringLiteral(R"("session_id":"new","pid":500,"hook_event_name":"PreToolUse","tool_name":"Bash")"));
    for (const QString& id : {QStringLiteral("old"), QStringLiteral("other%1")}) {
        TovSession* retired = session(id);
        QVERIFY(!retired->isAlive());
        QCOMPARE(retired->state(), SessionState::ready);
        QCOMPARE(row(QStringLiteral("status"), id).toString(), QStringLiteral("ready"));
        // Each retired session gets its own log line, naming the new owner.
        QVERIFY(newLog().contains(QStringLiteral("SessionManager: retiring session %1 \u2014 PID 500 now belongs to new").arg(id)));
    }
    // Retiring does not move the retired session's update time.
    QCOMPARE(session(QStringLiteral("old"))->lastUpdated(), oldUpdated);
    QVERIFY(session(QStringLiteral("new"))->isAlive());

    // A SessionStart that leaves its session with the pid retires the others again.
    send(QStringLiteral(R"("session_id":"old","hook_event_name":"SessionStart","pid":500)"));
    QVERIFY(session(QStringLiteral("old"))->isAlive());
    QVERIFY(!session(QStringLiteral("new"))->isAlive());
}

void TestSessionManager::endingIndexesWithCurrentFolder()
{
    // A TaskCompleted that creates its session saves it first, so its index row exists and has the folder.
    send(QStringLiteral(R"("session_id":"t","hook_event_name":"TaskCompleted","cwd":"/work/t")"));
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT project_dir FROM session_search WHERE session_id = 't'")).toString(),
             QStringLiteral("/work/t"));
    QVERIFY(session(QStringLiteral("t"))->isAlive());

    // After these events, the index holds the latest folder, the prompts joined by newlines and
    // the tools joined by spaces. The summary is the last prompt, since no Stop message came.
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"first","cwd":"/work/a")"));
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"second")"));
    send(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"Read")"));
    send(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"Grep","project_dir":"/work/moved")"));
    send(QStringLiteral(R"("hook_event_name":"SessionEnd")"));
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT project_dir || '|' || prompts || '|' || tool_history || '|' || "
                                              "summary FROM session_search WHERE session_id = 's'")).toString(),
             QStringLiteral("/work/moved|first\nsecond|Read Grep|second"));
    // SessionEnd stamps the end time with the current clock.
    QCOMPARE(session()->endedAt(), std::optional<QDateTime>(m_clock->now));

    // A SessionEnd for an id the registry does not hold creates nothing.
    send(QStringLiteral(R"("session_id":"ghost","hook_event_name":"SessionEnd")"));
    QVERIFY(!session(QStringLiteral("ghost")));
    QVERIFY(row(QStringLiteral("id"), QStringLiteral("ghost")).isNull());
}

void TestSessionManager::deadSessionIgnoresEventsUntilSessionStart()
{
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")"));
    m_clock->advance(10);
    send(QStringLiteral(R"("hook_event_name":"SessionEnd")"));
    const QDateTime ended = m_clock->now;
    m_clock->advance(10);
    // Events after the end are ignored: state, update time and stored row stay as they were at the
    // end, and no callback fires.
    for (const char* fields : {R"("hook_event_name":"PreToolUse","tool_name":"Bash")",
                               R"("hook_event_name":"PermissionRequest","tool_name":"Bash")",
                               R"("hook_event_name":"Stop","last_assistant_message":"done?")"}) {
        send(QLatin1String(fields));
    }
    QCOMPARE(session()->state(), SessionState::ready);
    QCOMPARE(session()->lastUpdated(), ended);
    QCOMPARE(row(QStringLiteral("updated_at")).toString(), SessionStore::dateText(ended));
    QVERIFY(m_callbacks.isEmpty());

    // A SessionStart revives the same session: its end time is cleared in memory and in the row,
    // and no second session appears.
    send(QStringLiteral(R"("hook_event_name":"SessionStart")"));
    QVERIFY(session()->isAlive());
    QCOMPARE(session()->state(), SessionState::ready);
    QCOMPARE(session()->endedAt(), std::nullopt);
    QVERIFY(row(QStringLiteral("ended_at")).isNull());
    QCOMPARE(m_manager->sessions().size(), 1);
}

void TestSessionManager::sessionStartSaysWhereTheAgentRuns_data()
{
    // resumed is appended to the resumed SessionStart. Each row then states what the session must
    // show afterwards; an invalid QVariant means the field must be cleared.
    QTest::addColumn<QString>("resumed");
    QTest::addColumn<QVariant>("terminalType");
    QTest::addColumn<QVariant>("terminalID");
    QTest::addColumn<QVariant>("pid");
    QTest::addColumn<QVariant>("shellPid");

    const QVariant none;
    // Nothing is appended, so every terminal field and pid from the first run must be gone.
    QTest::newRow("resumed where the hook finds no terminal") << "" << none << none << none << none;
    QTest::newRow("resumed in another terminal")
        << R"(,"terminal_type":"kitty","terminal_session_id":"3","pid":800,"shell_pid":799)" << QVariant("kitty")
        << QVariant("3") << QVariant(800) << QVariant(799);
    QTest::newRow("resumed in a terminal that names no window")
        << R"(,"terminal_type":"xterm","pid":800)" << QVariant("xterm") << none << QVariant(800) << none;
    // The same pane and pid as before, so the values are set again rather than kept.
    QTest::newRow("started again in the same pane")
        << R"(,"terminal_type":"tmux","terminal_session_id":"%0","pid":700,"shell_pid":699)" << QVariant("tmux")
        << QVariant("%0") << QVariant(700) << QVariant(699);
}

// The session ran in tmux pane %0, which lives on after it ended. Started again, it runs where its new start
// says, and nothing of the old pane or process is left to send keys to, now or after a restart.
void TestSessionManager::sessionStartSaysWhereTheAgentRuns()
{
    QFETCH(QString, resumed);
    QFETCH(QVariant, terminalType);
    QFETCH(QVariant, terminalID);
    QFETCH(QVariant, pid);
    QFETCH(QVariant, shellPid);

    m_checker->startTimes.insert(700, 1000.0);
    m_checker->startTimes.insert(800, 2000.0);
    // The first run in pane "%0" with pid 700, ended right after.
    send(QStringLiteral(R"("hook_event_name":"SessionStart","terminal_type":"tmux","terminal_session_id":"%0","pid":700,"shell_pid":699)"));
    send(QStringLiteral(R"("hook_event_name":"SessionEnd")"));
    QVERIFY(session()->endedAt());
    m_clock->advance(30);

    // The resumed start replaces all the terminal and process fields with what it carries.
    send(QStringLiteral(R"("hook_event_name":"SessionStart","source":"resume")") + resumed);
    // Events that say nothing of the terminal keep what the start said.
    send(QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Read")"));
    const auto expectSaid = [&](const TovSession* s) {
        QCOMPARE(variantOf(s->terminalType()), terminalType);
        QCOMPARE(variantOf(s->terminalSessionID()), terminalID);
        QCOMPARE(s->pid() ? QVariant(*s->pid()) : QVariant(), pid);
        QCOMPARE(s->shellPid() ? QVariant(*s->shellPid()) : QVariant(), shellPid);
        // A start time exists exactly when a pid was sent; both 700 and 800 have one in the fake
        // checker.
        QCOMPARE(s->pidStartTime().has_value(), pid.isValid());
    };
    expectSaid(session());
    QVERIFY(session()->isAlive());
    QCOMPARE(session()->endedAt(), std::nullopt);
    // The PreToolUse after the start leaves the session working.
    QCOMPARE(session()->state(), SessionState::working);
    QCOMPARE(m_manager->sessions(), QList<TovSession*>{session()});

    const QList<std::pair<QString, QVariant>> stored = {{"terminal_type", terminalType},
                                                        {"terminal_session_id", terminalID},
                                                        {"terminal_pid", pid},
                                                        {"shell_pid", shellPid},
                                                        {"ended_at", QVariant()}};
    // Renders NULL and invalid alike as "NULL", and numbers as text, so QVariant(800) matches the
    // stored "800".
    const auto text = [](const QVariant& value) { return value.isNull() ? QStringLiteral("NULL") : value.toString(); };
    for (const auto& [column, expected] : stored)
        QCOMPARE(text(row(column)), text(expected));
    // Only a session with a verified pid is kept on reload, as loadKeepsVerifiedSessions shows for
    // "no-pid", so only then is the restart checked.
    if (pid.isValid()) {
        makeManager(m_checker);
        QVERIFY(session());
        expectSaid(session());
    }
}

// What a row needs is kept with the session: after a restart it still names the request it waits for, and
// every prompt sent before is found once the session ends, also after the session was let go of and came
// back.
void TestSessionManager::restartKeepsTheRequestAndThePrompts()
{
    m_checker->startTimes.insert(700, 1000.0);
    send(QStringLiteral(R"("hook_event_name":"SessionStart","pid":700,"cwd":"/work/zoo")"));
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"feed the zebras")"));
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"walk the walruses")"));
    send(QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_detail":"rm -f notes.txt")"));
    send(QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_detail":"rm -f notes.txt")"));

    // A restart: the new manager rebuilds the session from its row alone.
    makeManager(m_checker);
    TovSession* restored = session();
    QVERIFY(restored);
    QCOMPARE(restored->state(), SessionState::needsPermission);
    QCOMPARE(restored->permissionToolName(), std::optional<QString>(QStringLiteral("Bash")));
    QCOMPARE(restored->permissionToolDetail(), std::optional<QString>(QStringLiteral("rm -f notes.txt")));
    // The permission tool and detail survive the reload and make up the row's text.
    QCOMPARE(restored->needsPermissionText(), QStringLiteral("needs permission: Bash rm -f notes.txt"));
    QCOMPARE(restored->previewText(), std::optional<QString>(QStringLiteral("rm -f notes.txt")));
    QCOMPARE(restored->promptHistory(), (QStringList{"feed the zebras", "walk the walruses"}));

    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"count the penguins")"));
    send(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"WebFetch")"));
    send(QStringLiteral(R"("hook_event_name":"SessionEnd")"));
    // True only when the search returns exactly one hit and it is session "s".
    const auto found = [this](const QString& words) {
        const QList<SessionSearchResult> results = m_store->search(words, 10);
        return results.size() == 1 && results.first().session->id() == QStringLiteral("s");
    };
    for (const char* words : {"zebras", "walruses", "penguins"})
        QVERIFY2(found(QLatin1String(words)), words);

    // Let go of, then resumed: the new session object goes on with the stored prompts and tools.
    m_clock->advance(301);
    m_manager->cleanup();
    QVERIFY(!session());
    // The resumed session takes the stored prompts and tools. Only WebFetch is in the tool
    // history, since Bash was never followed by a PostToolUse.
    send(QStringLiteral(R"("hook_event_name":"SessionStart","source":"resume","pid":700)"));
    QCOMPARE(session()->promptHistory().size(), 3);
    QCOMPARE(session()->toolHistory(), QStringList{QStringLiteral("WebFetch")});
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"herd the yaks")"));
    send(QStringLiteral(R"("hook_event_name":"SessionEnd")"));
    for (const char* words : {"zebras", "yaks", "WebFetch"})
        QVERIFY2(found(QLatin1String(words)), words);
}

// A listed session is found by its folder's name from its first event on, and by each prompt once sent;
// one whose end only the process check noticed, too.
void TestSessionManager::searchFindsSessionsWhileTheyRun()
{
    const auto found = [this](const QString& words) {
        const QList<SessionSearchResult> results = m_store->search(words, 10);
        return results.size() == 1 && results.first().session->id() == QStringLiteral("s");
    };
    send(QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"Read","cwd":"/home/dev/webapp")"));
    QVERIFY(found(QStringLiteral("webapp")));
    QVERIFY(!found(QStringLiteral("zebras")));
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"feed the zebras")"));
    send(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"Read")"));
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"walk the walruses")"));
    // Several words may match across different fields: "walk" in a prompt and "webapp" in the
    // folder.
    for (const char* words : {"webapp", "zebras", "walruses", "walk webapp"})
        QVERIFY2(found(QLatin1String(words)), words);

    // Silent for over 120 s without a pid: dead to the process check, still found.
    m_clock->advance(121);
    m_manager->checkLiveness();
    QVERIFY(!session()->isAlive());
    for (const char* words : {"webapp", "zebras", "walruses"})
        QVERIFY2(found(QLatin1String(words)), words);
}

void TestSessionManager::silentSessionWithoutPidDiesThenLeaves()
{
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")"));
    QPointer<TovSession> watched = session();
    // Exactly 120 seconds of silence is not yet enough; the limit has to be exceeded.
    m_clock->advance(120);
    m_manager->checkLiveness();
    QVERIFY(watched->isAlive());

    // Half a second more kills the session. The second check finds it already dead and does not
    // log again, so the line appears once.
    m_clock->advance(0.5);
    m_manager->checkLiveness();
    m_manager->checkLiveness();
    QVERIFY(!watched->isAlive());
    QCOMPARE(watched->state(), SessionState::ready);
    // The update time becomes the time of death, but endedAt stays empty, since no end event came.
    QCOMPARE(watched->lastUpdated(), m_clock->now);
    QCOMPARE(watched->endedAt(), std::nullopt);
    QCOMPARE(newLog().count(QStringLiteral("SessionManager: session s has no verified PID and timed out")), 1);
    QCOMPARE(row(QStringLiteral("status")).toString(), QStringLiteral("ready"));

    // 300 seconds after death the session is still kept; half a second more and cleanup lets it
    // go.
    m_clock->advance(300);
    m_manager->cleanup();
    QVERIFY(session());
    m_clock->advance(0.5);
    QSignalSpy republished(m_manager.get(), &SessionManager::sessionsChanged);
    m_manager->cleanup();
    QVERIFY(!session());
    // Letting it go republishes the list once.
    QCOMPARE(republished.count(), 1);
    // The session object is deleted later; delivering the pending deletions clears the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watched.isNull());
    // The stored row stays after the session is let go.
    QVERIFY(!row(QStringLiteral("id")).isNull());
}

void TestSessionManager::pidChecks_data()
{
    QTest::addColumn<QVariant>("recordedStart");   // start time recorded when the pid arrived
    QTest::addColumn<QVariant>("currentStart");    // what the kernel says now
    QTest::addColumn<bool>("alive");

    // A start time within 0.9 seconds of the recorded one is the same process; 1.0 seconds apart,
    // or earlier, means the pid was reused.
    QTest::newRow("same process") << QVariant(100.0) << QVariant(100.0) << true;
    QTest::newRow("0.9 s apart still matches") << QVariant(100.0) << QVariant(100.9) << true;
    QTest::newRow("pid reused, 1.0 s apart") << QVariant(100.0) << QVariant(101.0) << false;
    QTest::newRow("pid reused, earlier") << QVariant(100.0) << QVariant(50.0) << false;
    QTest::newRow("process gone") << QVariant(100.0) << QVariant() << false;
    // A pid without a recorded start time never verifies, even though a process with that pid
    // runs.
    QTest::newRow("no start time recorded") << QVariant() << QVariant(100.0) << false;
}

void TestSessionManager::pidChecks()
{
    QFETCH(QVariant, recordedStart);
    QFETCH(QVariant, currentStart);
    QFETCH(bool, alive);

    // The recorded start is what the checker says when the event arrives; it is replaced below by
    // what a later check will see.
    if (recordedStart.isValid())
        m_checker->startTimes.insert(900, recordedStart.toDouble());
    send(QStringLiteral(R"("pid":900,"cwd":"/nonexistent/folder")"));
    m_checker->startTimes.remove(900);
    if (currentStart.isValid())
        m_checker->startTimes.insert(900, currentStart.toDouble());

    m_manager->checkLiveness();
    QCOMPARE(session()->isAlive(), alive);
    QCOMPARE(newLog().contains(QStringLiteral("SessionManager: PID 900 for session s is no longer alive")), !alive);
    if (!alive)
        QCOMPARE(row(QStringLiteral("status")).toString(), QStringLiteral("ready"));
}

void TestSessionManager::realChildProcessLiveness()
{
    // Uses the real checker, so the start times come from the running system rather than the fake
    // map.
    makeManager(LiveProcessChecker::shared());
    QProcess child;
    // A long sleep gives a child process that lives until the test kills it.
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    send(QStringLiteral(R"("pid":%1)").arg(pid));
    QVERIFY(session()->pidStartTime().has_value());

    m_manager->checkLiveness();
    QVERIFY(session()->isAlive());
    child.kill();
    // Waits for the child to exit and be reaped, so its pid no longer reads as a live process at
    // the next check.
    QVERIFY(child.waitForFinished(10000));
    m_manager->checkLiveness();
    QVERIFY(!session()->isAlive());
    QVERIFY(newLog().contains(QStringLiteral("SessionManager: PID %1 for session s is no longer alive").arg(pid)));
}

void TestSessionManager::loadKeepsVerifiedSessions()
{
    QProcess first, second;
    for (QProcess* child : {&first, &second}) {
        child->start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(child->waitForStarted());
    }
    const qint64 pidA = first.processId();
    const qint64 pidB = second.processId();
    // Real start times, read so the saved rows can match them, or miss them on purpose.
    const double startA = *LiveProcessChecker::shared()->processStartTime(pidA);
    const double startB = *LiveProcessChecker::shared()->processStartTime(pidB);

    const QDateTime now = m_clock->now;
    // A separate store, with a frozen time, writes rows directly, as if a previous run had left
    // them.
    SessionStore store(dbPath(), [now] { return now; });
    store.open();
    auto save = [&](const QString& id, std::optional<qint64> pid, std::optional<double> start, int minutesAgo,
                    SessionState state = SessionState::working, bool ended = false) {
        // minutesAgo sets how long ago the row was updated; its start is one minute before that.
        const QDateTime updated = now.addSecs(-60 * minutesAgo);
        TovSession s(TovSessionRecord{.id = id,
                                      .state = state,
                                      .lastUpdated = updated,
                                      .startedAt = updated.addSecs(-60),
                                      .lastPrompt = QStringLiteral("prompt of ") + id,
                                      .pid = pid,
                                      .pidStartTime = start});
        if (ended)
            s.setEndedAt(updated);
        if (id == QStringLiteral("ended-recent")) {
            s.setLastMessage(QStringLiteral("bye"));
            s.setPromptHistory({QStringLiteral("first of ended-recent"), QStringLiteral("prompt of ended-recent")});
        }
        store.save(s);
    };
    // The start is off by 0.5 seconds, within tolerance, so this row verifies.
    save(QStringLiteral("asking"), pidA, startA + 0.5, 5, SessionState::needsPermission);
    // The same pid, updated earlier than "asking", so it loses the pid when both verify.
    save(QStringLiteral("twin"), pidA, startA, 7);
    // Ended, yet its pid still verifies, so it is loaded alive with its question state.
    save(QStringLiteral("ended-alive"), pidB, startB, 10, SessionState::hasQuestion, true);
    save(QStringLiteral("no-pid"), std::nullopt, std::nullopt, 1);
    // Pid 1 is rejected, so this row cannot verify.
    save(QStringLiteral("pid-1"), 1, startA, 1);
    save(QStringLiteral("no-start"), pidA, std::nullopt, 1);
    // Off by exactly 1.0 seconds, so the pid counts as reused.
    save(QStringLiteral("reused"), pidA, startA + 1.0, 1);
    save(QStringLiteral("ended-recent"), std::nullopt, std::nullopt, 30, SessionState::ready, true);
    save(QStringLiteral("ended-old"), std::nullopt, std::nullopt, 26 * 60, SessionState::ready, true);
    store.close();

    makeManager(LiveProcessChecker::shared());
    QStringList ids;
    for (TovSession* s : m_manager->sessions())
        ids.append(s->id() + (s->isAlive() ? QString() : QStringLiteral(" (dead)")));
    // Newest first; two rows verify the same pid, so the one updated later keeps it.
    QCOMPARE(ids, (QStringList{"asking", "twin (dead)", "ended-alive"}));
    QCOMPARE(session(QStringLiteral("asking"))->state(), SessionState::needsPermission);
    QCOMPARE(session(QStringLiteral("ended-alive"))->state(), SessionState::hasQuestion);
    // Eight of the nine rows are counted as loaded, and the three whose pid verifies are counted
    // as confirmed, "twin" among them before it lost the pid.
    QVERIFY(newLog().contains(QStringLiteral("SessionManager: loaded 8 sessions from DB (3 confirmed alive via PID)")));
    // The start-up work over the whole store, which runs beside the listening hook server: every stored
    // session without an index row, ended or not, kept in memory or not, gets one from its row.
    SessionManager::tidyStore(*m_store, m_manager->storedSessionsInUse());
    // All nine rows lack an index row, so each is indexed from its row.
    QVERIFY(newLog().contains(QStringLiteral("SessionManager: catch-up indexing 9 sessions")));
    const auto indexed = [this](const QString& id) {
        return dbValue(dbPath(), QStringLiteral("SELECT coalesce(prompts, '-') || '|' || coalesce(summary, '-') FROM "
                                                "session_search WHERE session_id = '%1'").arg(id)).toString();
    };
    // The summary is the stored last message when there is one; otherwise both fields fall back to
    // the last prompt.
    QCOMPARE(indexed(QStringLiteral("ended-recent")), QStringLiteral("first of ended-recent\nprompt of ended-recent|bye"));
    QCOMPARE(indexed(QStringLiteral("ended-alive")), QStringLiteral("prompt of ended-alive|prompt of ended-alive"));
    QCOMPARE(indexed(QStringLiteral("ended-old")), QStringLiteral("prompt of ended-old|prompt of ended-old"));
    QCOMPARE(indexed(QStringLiteral("no-pid")), QStringLiteral("prompt of no-pid|prompt of no-pid"));
    // Indexing prunes nothing: all nine rows remain.
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 9);

    // Kills and reaps both children so no sleep process outlives the test.
    for (QProcess* child : {&first, &second}) {
        child->kill();
        child->waitForFinished(10000);
    }
}

// The store keeps 1,000 ended sessions besides those in use, however old: one whose agent runs on (a long
// tool run, a night's pause), one shown on a chat page.
void TestSessionManager::cleanupPrunesDatabaseToThousand()
{
    // Never ended, so it stays in use and is never pruned.
    send(QStringLiteral(R"("session_id":"alive")"));
    for (const QString& id : {QStringLiteral("shown"), QStringLiteral("let go")}) {
        send(QStringLiteral(R"("session_id":"%1")").arg(id));
        m_manager->markEnded(session(id));
    }
    // 1001 ended sessions, 10 ms apart, so p0 is the oldest of them; "shown" and "let go" ended
    // before it.
    for (int i = 0; i < 1001; ++i) {
        m_clock->advance(0.01);
        send(QStringLiteral(R"("session_id":"p%1")").arg(i));
        m_manager->markEnded(session(QStringLiteral("p%1").arg(i)));
    }
    m_manager->setShownOnChatPage(this, QStringLiteral("shown"));
    m_manager->cleanup();
    // The ended rows other than "shown" are "let go" and p0 to p1000, 1002 in all. The 1000 newest
    // (p1 to p1000) stay, plus "alive" and "shown", making 1002 rows.
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT count(*) FROM sessions")).toInt(), 1002);
    for (const QString& id : {QStringLiteral("alive"), QStringLiteral("shown"), QStringLiteral("p1")})
        QCOMPARE(row(QStringLiteral("id"), id), QVariant(id));
    for (const QString& id : {QStringLiteral("let go"), QStringLiteral("p0")})
        QVERIFY(row(QStringLiteral("id"), id).isNull());
    // alive, shown, let go and 1001 p-sessions: 1004.
    QCOMPARE(m_manager->sessions().size(), 1004);   // dead for less than five minutes, they stay listed

    // The page shows another: the row it showed is one of the others now.
    m_manager->setShownOnChatPage(this, std::nullopt);
    m_manager->cleanup();
    QVERIFY(row(QStringLiteral("id"), QStringLiteral("shown")).isNull());
    QCOMPARE(row(QStringLiteral("id"), QStringLiteral("alive")), QVariant(QStringLiteral("alive")));
}

// A session seen while the store cannot be read (its folder not there yet, read-only at start) takes in what
// the store holds of it once it can be read: its stored prompts, tools and texts come first and its new ones
// after them, in memory, in its row and in search; nothing stored is replaced by the shorter list seen.
void TestSessionManager::sessionSeenWhileTheStoreCannotBeReadKeepsWhatItHeld()
{
    // This folder does not exist yet, so the store cannot open its database at first.
    const QString folder = m_dir->filePath(QStringLiteral("later"));
    const QString database = folder + QStringLiteral("/tov.db");
    QTemporaryDir earlier;
    {
        // Writes the earlier history into a database in another folder, copied into place later.
        SessionStore store(earlier.filePath(QStringLiteral("tov.db")));
        store.open();
        TovSession stored(TovSessionRecord{.id = QStringLiteral("s"),
                                           .state = SessionState::ready,
                                           .lastMessage = QStringLiteral("All zebras fed"),
                                           .lastUpdated = m_clock->now.addSecs(-3600),
                                           .startedAt = m_clock->now.addSecs(-7200),
                                           .projectName = QStringLiteral("zoo"),
                                           .cwd = QStringLiteral("/work/zoo"),
                                           .telegramTopicID = 77,
                                           .promptHistory = {QStringLiteral("feed the zebras")}});
        store.save(stored);
        store.updateSearchIndex(QStringLiteral("s"), QStringLiteral("feed the zebras"), QStringLiteral("Read"),
                                QStringLiteral("All zebras fed"));
        store.close();
    }
    auto clock = m_clock;
    auto store = std::make_shared<SessionStore>(database, [clock] { return clock->now; });
    // A manager of its own, apart from the fixture's, over the store that cannot be read yet.
    SessionManager manager(store, m_checker, [clock] { return clock->now; });
    manager.loadSessions();
    manager.handleEvent(hookEvent(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"walk the walruses")")));
    manager.handleEvent(hookEvent(QStringLiteral(R"("hook_event_name":"PostToolUse","tool_name":"Edit")")));
    manager.checkLiveness();
    TovSession* seen = manager.findSession(QStringLiteral("s"));
    QCOMPARE(seen->promptHistory(), QStringList{QStringLiteral("walk the walruses")});
    // The events were taken in memory, but the store still holds them as unsaved.
    QVERIFY(store->hasUnsaved());

    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(earlier.filePath(QStringLiteral("tov.db")), database));
    // The database now exists, and the next check merges the stored history with what was seen
    // meanwhile.
    manager.checkLiveness();
    // Stored entries come first, then the new ones.
    QCOMPARE(seen->promptHistory(), (QStringList{"feed the zebras", "walk the walruses"}));
    QCOMPARE(seen->toolHistory(), (QStringList{"Read", "Edit"}));
    QCOMPARE(seen->telegramTopicID(), std::optional<qint64>(77));
    // The stored start time, two hours back, wins over the time the session was first seen.
    QCOMPARE(seen->startedAt(), m_clock->now.addSecs(-7200));
    // The merge wrote everything, so nothing is left unsaved.
    QVERIFY(!store->hasUnsaved());
    QCOMPARE(dbValue(database, QStringLiteral("SELECT prompt_history FROM sessions WHERE id = 's'")).toString(),
             QStringLiteral(R"(["feed the zebras","walk the walruses"])"));
    QCOMPARE(dbValue(database, QStringLiteral("SELECT last_message FROM sessions WHERE id = 's'")).toString(),
             QStringLiteral("All zebras fed"));
    for (const char* words : {"zebras", "walruses", "Read", "Edit"}) {
        const QList<SessionSearchResult> found = store->search(QLatin1String(words), 10);
        QVERIFY2(found.size() == 1 && found.first().session->id() == QLatin1String("s"), words);
    }
    // Closes the store before its folder is deleted with the fixture.
    store->close();
}

void TestSessionManager::killSession_data()
{
    // Which pid the session gets decides whether the kill is sent; logLine may hold %1 for the
    // pid.
    QTest::addColumn<int>("pidKind");   // 0: verified child, 1: child whose recorded start time is off, 2: no pid
    QTest::addColumn<bool>("signalled");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("verified") << 0 << true << "SessionManager: killing session s (PID %1)";
    QTest::newRow("pid now another process") << 1 << false << "SessionManager: PID %1 no longer matches session s";
    QTest::newRow("no pid") << 2 << false << "SessionManager: cannot kill session s \u2014 no verified PID";
}

void TestSessionManager::killSession()
{
    QFETCH(int, pidKind);
    QFETCH(bool, signalled);
    QFETCH(QString, logLine);

    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    if (pidKind < 2) {
        // For kind 1, the recorded start is 5 seconds off the real one, past the tolerance. The
        // fake is then set to the real start, so the kill check sees a mismatch.
        m_checker->startTimes.insert(qint32(pid), *LiveProcessChecker::shared()->processStartTime(pid) + (pidKind == 1 ? 5 : 0));
        send(QStringLiteral(R"("pid":%1,"cwd":"/nonexistent")").arg(pid));
        m_checker->startTimes.insert(qint32(pid), *LiveProcessChecker::shared()->processStartTime(pid));
    } else {
        // No pid at all, so the manager has nothing to signal.
        send(QStringLiteral(R"("cwd":"/nonexistent")"));
    }
    send(QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"stop me")"));

    m_manager->killSession(session());
    // A signalled child must exit within 10 seconds; an untouched one must still run after 200 ms.
    QCOMPARE(child.waitForFinished(signalled ? 10000 : 200), signalled);
    if (signalled) {
        // Ended by a signal, which QProcess reports as a crash.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    } else {
        // The test ends the child itself when the manager did not.
        child.kill();
        child.waitForFinished(10000);
    }
    // Only the line templates holding %1 get the pid filled in.
    QVERIFY(newLog().contains(logLine.contains(QStringLiteral("%1")) ? logLine.arg(pid) : logLine));
    // Whether or not a signal was sent, the session is ended now, in memory, in its row and in the
    // index, with its prompt.
    QVERIFY(!session()->isAlive());
    QCOMPARE(session()->state(), SessionState::ready);
    QCOMPARE(session()->endedAt(), std::optional<QDateTime>(m_clock->now));
    QCOMPARE(row(QStringLiteral("ended_at")).toString(), SessionStore::dateText(m_clock->now));
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT prompts FROM session_search WHERE session_id = 's'")).toString(),
             QStringLiteral("stop me"));
}

void TestSessionManager::latestSession()
{
    send(QStringLiteral(R"("session_id":"older","cwd":"/work/app")"));
    m_clock->advance(5);
    // "/work/lib/../app" matches "/work/app" once the path is normalised.
    send(QStringLiteral(R"("session_id":"newer","cwd":"/work/lib/../app")"));
    m_clock->advance(5);
    send(QStringLiteral(R"("session_id":"dead","cwd":"/work/app")"));
    send(QStringLiteral(R"("session_id":"dead","hook_event_name":"SessionEnd")"));
    // A session with no folder, which no query can match.
    send(QStringLiteral(R"("session_id":"nowhere")"));

    // "/work/./app/" is normalised too. The newer live session wins, and the ended one is left out
    // though it is newest.
    QCOMPARE(m_manager->latestSession(QStringLiteral("/work/./app/"))->id(), QStringLiteral("newer"));
    QCOMPARE(m_manager->latestSession(QStringLiteral("/work/app"))->id(), QStringLiteral("newer"));
    // A parent folder does not match sessions in its subfolders.
    QVERIFY(!m_manager->latestSession(QStringLiteral("/work")));
    // A later event makes "older" the most recently updated session.
    send(QStringLiteral(R"("session_id":"older","hook_event_name":"Stop")"));
    QCOMPARE(m_manager->latestSession(QStringLiteral("/work/app"))->id(), QStringLiteral("older"));
}

// Generates main() with a QCoreApplication and runs every private slot. The test functions defined
// after it are still members declared in the class.
QTEST_GUILESS_MAIN(TestSessionManager)
// An agent's Bash tool runs `claude -p`, whose events name the same folder: its session says which session
// started it, proven by the processes, and keeps saying so after a restart, also once that session ended.
void TestSessionManager::innerSessionSaysWhichSessionStartedIt()
{
    m_checker->startTimes.insert(100, 10.0);
    m_checker->startTimes.insert(300, 30.0);
    // The lineage of pid 300 passes through pid 100, the agent of "outer".
    m_checker->lineages.insert(300, {300, 250, 240, 100, 1});
    send(QStringLiteral(R"("session_id":"outer","hook_event_name":"SessionStart","cwd":"/home/dev/pc","pid":100)"));
    send(QStringLiteral(R"("session_id":"inner","hook_event_name":"SessionStart","cwd":"/home/dev/pc","pid":300)"));
    // A second event from the same process; the log line below must still appear only once.
    send(QStringLiteral(R"("session_id":"inner","hook_event_name":"PermissionRequest","tool_name":"Bash","pid":300)"));
    const std::optional<StartingSession> outer = StartingSession{QStringLiteral("outer"), QStringLiteral("pc")};
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(), outer);
    // The text names the starting session by its project name, "pc".
    QCOMPARE(session(QStringLiteral("inner"))->startedByText(), QStringLiteral("Started by pc"));
    QCOMPARE(session(QStringLiteral("outer"))->startedBy(), std::nullopt);
    QCOMPARE(session(QStringLiteral("outer"))->startedByText(), QString());
    QCOMPARE(newLog().count(QStringLiteral("SessionManager: session inner was started by session outer")), 1);

    // The outer agent ended, and the inner one outlived it (its parent is now the first process); Tov starts
    // again: the inner row still says which session started it.
    m_checker->startTimes.remove(100);
    m_checker->lineages.insert(300, {300, 1});
    makeManager(m_checker);
    QVERIFY(!session(QStringLiteral("outer")));
    // The link is kept from the stored row, not found again from the processes.
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(), outer);
}

// Tov started while both ran, and the inner agent spoke first: the session that started it is found once
// its own agent is known.
void TestSessionManager::startingSessionArrivingLaterIsFound()
{
    m_checker->startTimes.insert(100, 10.0);
    m_checker->startTimes.insert(300, 30.0);
    // Pid 100 is an ancestor of 300, but no session reports 100 yet.
    m_checker->lineages.insert(300, {300, 250, 100, 1});
    send(QStringLiteral(R"("session_id":"inner","hook_event_name":"PreToolUse","tool_name":"Bash","cwd":"/home/dev/pc","pid":300)"));
    // With no known session owning an ancestor, no starter can be named.
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(), std::nullopt);
    // Once "outer" reports pid 100, the earlier "inner" session is linked to it.
    send(QStringLiteral(R"("session_id":"outer","hook_event_name":"PostToolUse","tool_name":"Read","cwd":"/home/dev/pc","pid":100)"));
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(),
             std::optional(StartingSession{QStringLiteral("outer"), QStringLiteral("pc")}));
    QCOMPARE(session(QStringLiteral("outer"))->startedBy(), std::nullopt);
}

// The inner session resumed by the user in a terminal of their own: its new agent descends from no other
// session's, and the row no longer says it was started by one; nor does its stored row.
void TestSessionManager::agentStartedAgainElsewhereIsNoLongerStartedByIt()
{
    m_checker->startTimes.insert(100, 10.0);
    m_checker->startTimes.insert(300, 30.0);
    m_checker->startTimes.insert(400, 40.0);
    m_checker->lineages.insert(300, {300, 100, 1});
    // The new agent's lineage includes no pid that any session reports.
    m_checker->lineages.insert(400, {400, 350, 1});
    send(QStringLiteral(R"("session_id":"outer","hook_event_name":"SessionStart","cwd":"/home/dev/pc","pid":100)"));
    send(QStringLiteral(R"("session_id":"inner","hook_event_name":"SessionStart","cwd":"/home/dev/pc","pid":300)"));
    QVERIFY(session(QStringLiteral("inner"))->startedBy());
    // The link is stored in its own table, keyed by the inner session's id.
    QCOMPARE(dbValue(dbPath(), QStringLiteral("SELECT started_by FROM session_started_by WHERE session_id = 'inner'")),
             QVariant(QStringLiteral("outer")));

    // The resumed start with pid 400 clears the link in memory and deletes its stored row.
    send(QStringLiteral(R"("session_id":"inner","hook_event_name":"SessionStart","source":"resume","pid":400)"));
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(), std::nullopt);
    QVERIFY(!dbValue(dbPath(), QStringLiteral("SELECT started_by FROM session_started_by WHERE session_id = 'inner'")).isValid());
    // After a restart the link stays gone.
    makeManager(m_checker);
    QCOMPARE(session(QStringLiteral("inner"))->startedBy(), std::nullopt);
}

#include "tst_sessionmanager.moc"
