#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// One hook request over a blocking loopback socket, from any thread: true when the server answered 200.
bool postHookEvent(quint16 port, const QByteArray& json)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const QByteArray request = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    ok = ok && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, n);
    ::close(fd);
    return answer.startsWith("HTTP/1.1 200 OK");
}

// The session id of one client's session, in the agent's form.
QString clientSessionID(int client, int session)
{
    return QStringLiteral("c0000000-0000-4000-8000-%1").arg(client * 100 + session, 12, 10, QLatin1Char('0'));
}

} // namespace

// The tov executable, headless: it starts, serves hooks, and shuts down in order on SIGTERM and SIGINT.
class TestTovProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shutsDownInOrderOnSignal_data();
    void shutsDownInOrderOnSignal();
    void readsItsOptionsWithoutADisplay_data();
    void readsItsOptionsWithoutADisplay();
    void acknowledgedEventsSurviveAKill();
    void restartAfterAKillKeepsWhatTheRowNeeds();
    void runningSessionIsFoundAndKeepsWhatItSays();
    void reindexKeepsEverySessionSearchFound();
    void liveSessionOutlivesThePrune();
    void raisesItsOpenFileLimit();
    void keepsItsFilesToItsUser();

private:
    // Starts tov on a free port in the home and returns the port, 0 when it did not come up.
    quint16 startTov(QProcess& tov, const QTemporaryDir& home);
};

quint16 TestTovProcess::startTov(QProcess& tov, const QTemporaryDir& home)
{
    return startTovProcess(tov, home, tovEnvironment(home));
}

void TestTovProcess::shutsDownInOrderOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestTovProcess::shutsDownInOrderOnSignal()
{
    QFETCH(int, signal);

    QTemporaryDir home;
    QProcess tov;
    tov.setProcessEnvironment(tovEnvironment(home));
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(tov.waitForStarted());

    const QString logPath = home.filePath(QStringLiteral("data/Tov/debug.log"));
    auto log = [&logPath] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QTRY_VERIFY_WITH_TIMEOUT(listening.match(log()).hasMatch(), 20'000);
    const quint16 port = quint16(listening.match(log()).captured(1).toUInt());

    HookClient held(port, R"({"session_id":"5194a11e-0000-4000-8000-000000000001","hook_event_name":"PermissionRequest","tool_name":"Bash"})");
    QTRY_VERIFY(log().contains(QStringLiteral("onEvent fired: PermissionRequest session=5194a11e-0000-4000-8000-000000000001")));

    QSignalSpy finished(&tov, &QProcess::finished);
    QCOMPARE(::kill(pid_t(tov.processId()), signal), 0);
    QVERIFY(finished.wait(20'000));
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tov.exitCode(), 0);
    QTRY_VERIFY(held.isClosed());
    QVERIFY2(held.received().isEmpty(), held.received().constData());   // cancelled without an answer
    QCOMPARE(log().count(QStringLiteral("HTTPHookServer: stopped")), 1);

    SessionStore store(home.filePath(QStringLiteral("data/Tov/tov.db")));
    store.open();
    const std::vector<std::unique_ptr<TovSession>> sessions = store.loadAll();
    QCOMPARE(sessions.size(), size_t(1));
    QCOMPARE(sessions.front()->state(), SessionState::needsPermission);
}

// The options are read before the GUI starts: help and a refused option or argument need no display at
// all, and Qt's own options are left to the GUI. Without a display to open, tov says it needs a graphical
// session and ends as a refused start does.
void TestTovProcess::readsItsOptionsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--port <port>";
    QTest::newRow("short help") << QStringList{"-h"} << 0 << "--port <port>";
    QTest::newRow("port far past the last") << QStringList{"--port", "70000"} << 2 << "--port takes a number";
    QTest::newRow("port one past the last") << QStringList{"--port=65536"} << 2 << "--port takes a number";
    QTest::newRow("unknown option") << QStringList{"--sideways"} << 1 << "sideways";
    QTest::newRow("Qt's option, then a bad port") << QStringList{"-platform", "xcb", "--port", "x"} << 2
                                                  << "--port takes a number";
    QTest::newRow("a word that is no option") << QStringList{"extra-arg"} << 1 << "Unexpected argument 'extra-arg'";
    QTest::newRow("a word after the options") << QStringList{"--port", "0", "--", "--help"} << 1
                                              << "Unexpected argument '--help'";
    QTest::newRow("no display") << QStringList{} << 1 << "needs a graphical session";
    QTest::newRow("a display that cannot be opened") << QStringList{"-platform", "xcb", "-display", "no-such-display"}
                                                     << 1 << "needs a graphical session";
}

void TestTovProcess::readsItsOptionsWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir home;
    QProcessEnvironment environment = tovEnvironment(home);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    QProcess tov;
    tov.setProcessEnvironment(environment);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), arguments);
    QVERIFY(tov.waitForFinished(20'000));
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    const QString output = QString::fromUtf8(tov.readAllStandardOutput() + tov.readAllStandardError());
    QVERIFY2(output.contains(said), qPrintable(output));
    QCOMPARE(tov.exitCode(), status);
    // Nothing was started: no data folder, no log.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("data/Tov"))));
}

// Hook events from many clients at once, and tov killed outright the moment one of them is answered: every
// event an agent had its answer for is in the database after the restart, and the database is sound.
void TestTovProcess::acknowledgedEventsSurviveAKill()
{
    QTemporaryDir home;
    QProcess tov;
    const quint16 port = startTov(tov, home);
    QVERIFY(port != 0);

    constexpr int clients = 16;
    constexpr int sessionsPerClient = 6;
    constexpr int killAfter = 600;  // answers in all
    std::atomic_int answered = 0;
    std::atomic_bool killed = false;
    const pid_t pid = pid_t(tov.processId());
    // Per session, the last prompt number whose event was answered (-1: none). A client sends the next
    // event of a session only after the previous one was answered, so the stored prompt is that number
    // or the one sent after it.
    std::vector<std::vector<int>> acknowledged(clients, std::vector<int>(sessionsPerClient, -1));
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            for (int number = 0; !killed; ++number) {
                for (int s = 0; s < sessionsPerClient && !killed; ++s) {
                    const QByteArray json = QStringLiteral(
                        R"({"session_id":"%1","hook_event_name":"UserPromptSubmit","cwd":"/nowhere","prompt":"%2"})")
                                                .arg(clientSessionID(client, s)).arg(number).toUtf8();
                    if (!postHookEvent(port, json))
                        return;
                    acknowledged[client][s] = number;
                    if (++answered == killAfter && !killed.exchange(true))
                        ::kill(pid, SIGKILL);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY(killed);
    QVERIFY(tov.waitForFinished(20'000));
    QCOMPARE(tov.exitStatus(), QProcess::CrashExit);

    // The restart opens the database the kill left behind.
    QProcess restarted;
    QVERIFY(startTov(restarted, home) != 0);
    restarted.terminate();
    QVERIFY(restarted.waitForFinished(20'000));

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(home.filePath(QStringLiteral("data/Tov/tov.db"))).constData(), &db),
             SQLITE_OK);
    const auto query = [db](const QByteArray& sql) {
        QHash<QString, QString> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
        }
        sqlite3_finalize(statement);
        return rows;
    };
    const QHash<QString, QString> check = query("SELECT integrity_check, '' FROM pragma_integrity_check");
    const QHash<QString, QString> prompts = query("SELECT id, last_prompt FROM sessions");
    sqlite3_close(db);
    QCOMPARE(check.keys(), QStringList{QStringLiteral("ok")});
    for (int client = 0; client < clients; ++client) {
        for (int s = 0; s < sessionsPerClient; ++s) {
            const int last = acknowledged[client][s];
            if (last < 0)
                continue;
            const QString id = clientSessionID(client, s);
            QVERIFY2(prompts.contains(id), qPrintable(id + QStringLiteral(" is missing")));
            const int stored = prompts.value(id).toInt();
            QVERIFY2(stored == last || stored == last + 1,
                     qPrintable(QStringLiteral("%1: answered %2, stored %3").arg(id).arg(last).arg(stored)));
        }
    }
}

// Every held permission request keeps a connection open: tov starts by raising its soft limit on open
// files to the hard one.
void TestTovProcess::raisesItsOpenFileLimit()
{
    QTemporaryDir home;
    QProcess tov;
    tov.setChildProcessModifier([] {
        const rlimit limits{256, 4096};
        ::setrlimit(RLIMIT_NOFILE, &limits);
    });
    QVERIFY(startTov(tov, home) != 0);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(tov.processId()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString openFiles = QString::fromLatin1(limits.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("Max open files")).value(0);
    QCOMPARE(openFiles.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(3, 2), (QStringList{"4096", "4096"}));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));
}

// The data folder, the log and the database hold what the user typed, the configuration folder and its
// settings name the user's projects and chats: they are the user's alone from the start, also when an
// earlier run left them readable to others.
void TestTovProcess::keepsItsFilesToItsUser()
{
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data/Tov"));
    const QString config = home.filePath(QStringLiteral("config/Tov"));
    const QStringList earlierFiles{data + QStringLiteral("/debug.log"), data + QStringLiteral("/tov.db"),
                                   config + QStringLiteral("/defaults.json"), config + QStringLiteral("/defaults.json.lock")};
    for (const QString& folder : {data, config}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7755)));
    }
    for (const QString& path : earlierFiles) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(path.endsWith(QLatin1String(".json")) ? R"({"hasCompletedOnboarding": true})" : "");
        file.close();
        QVERIFY(file.setPermissions(QFile::Permissions(0x6644)));
    }

    QProcess tov;
    const quint16 port = startTov(tov, home);
    QVERIFY(port != 0);
    QVERIFY(postHookEvent(port, R"({"session_id":"f11e5000-0000-4000-8000-000000000001","hook_event_name":"UserPromptSubmit","prompt":"secret"})"));
    const auto mode = [](const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(data), 0700);
    QCOMPARE(mode(config), 0700);
    for (const QString& path : earlierFiles + QStringList{data + QStringLiteral("/tov.db-wal"), data + QStringLiteral("/tov.db-shm")})
        QVERIFY2(mode(path) == 0600, qPrintable(QStringLiteral("%1: %2").arg(path).arg(mode(path), 0, 8)));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));
}

// Tov killed outright while it holds a permission request, and started again while the agent still waits in
// its terminal: the restored session names the tool and command it waits for, and the prompts sent before
// the kill are found once the session ends.
void TestTovProcess::restartAfterAKillKeepsWhatTheRowNeeds()
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("test-data")).toUtf8());
    QProcess tov;
    quint16 port = startTov(tov, home);
    QVERIFY(port != 0);

    // The agent is this test itself: a process whose start time the restarted registry verifies.
    const QByteArray id = "c0ffee00-0000-4000-8000-000000000001";
    const auto event = [&id](const QByteArray& fields) {
        return R"({"session_id":")" + id + R"(","pid":)" + QByteArray::number(QCoreApplication::applicationPid()) + ","
               + fields + "}";
    };
    for (const QByteArray& fields : {QByteArray(R"("hook_event_name":"SessionStart","cwd":"/work/zoo")"),
                                     QByteArray(R"("hook_event_name":"UserPromptSubmit","prompt":"feed the zebras")"),
                                     QByteArray(R"("hook_event_name":"UserPromptSubmit","prompt":"walk the walruses")")})
        QVERIFY(postHookEvent(port, event(fields)));
    HookClient held(port, event(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -f notes.txt"},"tool_detail":"rm -f notes.txt")"));
    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(database), QStringLiteral("needs_permission"), 20'000);
    QCOMPARE(::kill(pid_t(tov.processId()), SIGKILL), 0);
    QVERIFY(tov.waitForFinished(20'000));
    QTRY_VERIFY(held.isClosed());

    // The registry as the restarted Tov builds it from the database.
    {
        auto store = std::make_shared<SessionStore>(database);
        SessionManager sessions(store, LiveProcessChecker::shared());
        sessions.loadSessions();
        TovSession* restored = sessions.findSession(QString::fromLatin1(id));
        QVERIFY(restored);
        QCOMPARE(restored->state(), SessionState::needsPermission);
        QCOMPARE(restored->permissionToolName(), std::optional<QString>(QStringLiteral("Bash")));
        QCOMPARE(restored->permissionToolDetail(), std::optional<QString>(QStringLiteral("rm -f notes.txt")));
        QCOMPARE(restored->needsPermissionText(), QStringLiteral("needs permission: Bash rm -f notes.txt"));
        store->close();
    }

    // Tov itself, started again: the session goes on and ends.
    port = startTov(tov, home);
    QVERIFY(port != 0);
    QVERIFY(postHookEvent(port, event(R"("hook_event_name":"UserPromptSubmit","prompt":"count the penguins")")));
    QVERIFY(postHookEvent(port, event(R"("hook_event_name":"SessionEnd")")));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));

    SessionStore store(database);
    store.open();
    for (const char* words : {"zebras", "walruses", "penguins"}) {
        const QList<SessionSearchResult> found = store.search(QLatin1String(words), 10);
        QVERIFY2(found.size() == 1 && found.first().session->id() == QLatin1String(id), words);
    }
}

// While its agent runs, a session is found by its folder's name and by the prompts sent so far, and a
// notification of a kind Tov does not know is taken: the session waits for the user, with the agent's words.
void TestTovProcess::runningSessionIsFoundAndKeepsWhatItSays()
{
    QTemporaryDir home;
    QProcess tov;
    const quint16 port = startTov(tov, home);
    QVERIFY(port != 0);
    const QByteArray id = "c0ffee00-0000-4000-8000-000000000002";
    const auto event = [&id](const QByteArray& fields) {
        return R"({"session_id":")" + id + R"(","cwd":"/work/aviary",)" + fields + "}";
    };
    QVERIFY(postHookEvent(port, event(R"("hook_event_name":"SessionStart")")));
    QVERIFY(postHookEvent(port, event(R"("hook_event_name":"UserPromptSubmit","prompt":"count the puffins")")));
    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(database), QStringLiteral("working"), 20'000);
    QVERIFY(postHookEvent(port, event(R"("hook_event_name":"Notification","notification_type":"agent_needs_input",)"
                                      R"("message":"Claude Code needs your choice")")));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(database), QStringLiteral("has_question"), 20'000);
    for (const char* words : {"aviary", "puffins", "count aviary"})
        QTRY_COMPARE_WITH_TIMEOUT(indexedMatches(database, QLatin1String(words)), QStringList{QString::fromLatin1(id)}, 20'000);
    QVERIFY(indexedMatches(database, QStringLiteral("penguins")).isEmpty());
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));
}

// Tov run first while ~/.claude/projects does not exist (Claude Code makes it at its first run), then again
// once it does: the one-time re-index of the transcripts replaces the search rows of the sessions it finds a
// transcript for, and every session found before it, with a transcript or without, is found after it.
void TestTovProcess::reindexKeepsEverySessionSearchFound()
{
    QTemporaryDir home;
    QProcess tov;
    quint16 port = startTov(tov, home);
    QVERIFY(port != 0);
    const QString zoo = QStringLiteral("c0ffee00-0000-4000-8000-0000000000a1");
    const QHash<QString, QString> sessions{{zoo, QStringLiteral("zebras")},
                                           {QStringLiteral("c0ffee00-0000-4000-8000-0000000000a2"), QStringLiteral("walruses")},
                                           {QStringLiteral("c0ffee00-0000-4000-8000-0000000000a3"), QStringLiteral("penguins")},
                                           {QStringLiteral("c0ffee00-0000-4000-8000-0000000000a4"), QStringLiteral("otters")}};
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        const QByteArray id = it.key().toUtf8();
        QVERIFY(postHookEvent(port, R"({"session_id":")" + id + R"(","hook_event_name":"SessionStart","cwd":"/work/zoo"})"));
        QVERIFY(postHookEvent(port, R"({"session_id":")" + id + R"(","hook_event_name":"UserPromptSubmit","prompt":"feed the )"
                                        + it.value().toUtf8() + R"("})"));
        // One goes on running; the others end.
        if (it.value() != QLatin1String("otters"))
            QVERIFY(postHookEvent(port, R"({"session_id":")" + id + R"(","hook_event_name":"SessionEnd"})"));
    }
    // A prompt whose last word stands past its 500th character.
    const QString aviary = QStringLiteral("c0ffee00-0000-4000-8000-0000000000a5");
    const QString longPrompt = QStringLiteral("describe the aviary ").repeated(30) + QStringLiteral("and the pelicans");
    QVERIFY(postHookEvent(port, R"({"session_id":")" + aviary.toUtf8() + R"(","hook_event_name":"UserPromptSubmit","prompt":")"
                                    + longPrompt.toUtf8() + R"("})"));
    QVERIFY(postHookEvent(port, R"({"session_id":")" + aviary.toUtf8() + R"(","hook_event_name":"SessionEnd"})"));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));

    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    const auto found = [&database](const QString& words) {
        SessionStore store(database);
        store.open();
        QStringList ids;
        for (const SessionSearchResult& result : store.search(words, 50))
            ids.append(result.session->id());
        store.close();
        return ids;
    };
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        QCOMPARE(found(it.value()), QStringList{it.key()});
    QCOMPARE(found(QStringLiteral("pelicans")), QStringList{aviary});

    // The CLI's first run makes the folder: a transcript of one of the sessions, and of one Tov never saw.
    const QString projects = home.filePath(QStringLiteral(".claude/projects/-work-zoo"));
    QVERIFY(QDir().mkpath(projects));
    const auto writeTranscript = [&projects](const QString& id, const QStringList& prompts) {
        QFile file(projects + QLatin1Char('/') + id + QStringLiteral(".jsonl"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (const QString& prompt : prompts)
            file.write(R"({"type":"user","cwd":"/work/zoo","timestamp":"2026-12-01T10:00:00.000Z","message":{"role":"user","content":")"
                       + prompt.toUtf8() + "\"}}\n");
        return true;
    };
    QVERIFY(writeTranscript(zoo, {QStringLiteral("feed the zebras"), QStringLiteral("count the ostriches")}));
    const QString unseen = QStringLiteral("c0ffee00-0000-4000-8000-0000000000b1");
    QVERIFY(writeTranscript(unseen, {QStringLiteral("catalogue the lemurs")}));
    QVERIFY(writeTranscript(aviary, {longPrompt}));

    port = startTov(tov, home);
    QVERIFY(port != 0);
    const QString settings = home.filePath(QStringLiteral("config/Tov/defaults.json"));
    // Set once every transcript was read.
    const auto reindexed = [&settings] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(R"("transcriptIndexer.reindexV2": true)");
    };
    QTRY_VERIFY_WITH_TIMEOUT(reindexed(), 20'000);
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));

    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        QVERIFY2(found(it.value()) == QStringList{it.key()}, qPrintable(it.value()));
    QCOMPARE(found(QStringLiteral("ostriches")), QStringList{zoo});
    QCOMPARE(found(QStringLiteral("lemurs")), QStringList{unseen});
    QCOMPARE(found(QStringLiteral("pelicans")), QStringList{aviary});
}

// A session whose agent runs on (a long tool run, a night's pause) behind more than the 1,000 ended sessions
// the store keeps: the prune at start keeps it with its search row, and cuts the ended ones to 1,000.
void TestTovProcess::liveSessionOutlivesThePrune()
{
    QTemporaryDir home;
    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    QVERIFY(QDir().mkpath(QFileInfo(database).path()));
    // The agent is this test itself: a process whose start time the registry verifies.
    const QString live = QStringLiteral("c0ffee00-0000-4000-8000-0000000000c1");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        SessionStore store(database);
        store.open();
        TovSession running(TovSessionRecord{.id = live,
                                            .state = SessionState::working,
                                            .lastUpdated = now.addSecs(-2 * 3600),
                                            .startedAt = now.addSecs(-3 * 3600),
                                            .cwd = QStringLiteral("/work/zoo"),
                                            .pid = QCoreApplication::applicationPid(),
                                            .pidStartTime = LiveProcessChecker::shared()->processStartTime(
                                                QCoreApplication::applicationPid()),
                                            .promptHistory = {QStringLiteral("feed the zebras")}});
        store.save(running);
        store.updateSearchIndex(live, QStringLiteral("feed the zebras"), std::nullopt, std::nullopt);
        std::vector<std::unique_ptr<TovSession>> ended;
        for (int i = 0; i < 1005; ++i) {
            const QDateTime updated = now.addSecs(-3600 + i);
            ended.push_back(std::make_unique<TovSession>(TovSessionRecord{
                .id = clientSessionID(9, i), .state = SessionState::ready, .lastUpdated = updated,
                .startedAt = updated, .endedAt = updated, .isAlive = false}));
        }
        QList<const TovSession*> saved;
        for (const auto& session : ended)
            saved.append(session.get());
        store.saveAll(saved);
        store.close();
    }
    QProcess tov;
    QVERIFY(startTov(tov, home) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionIDs(database).size(), 1001, 30'000);
    QVERIFY(storedSessionIDs(database).contains(live));
    QCOMPARE(indexedMatches(database, QStringLiteral("zebras")), QStringList{live});
    QVERIFY(!storedSessionIDs(database).contains(clientSessionID(9, 4)));
    QVERIFY(storedSessionIDs(database).contains(clientSessionID(9, 5)));
    tov.terminate();
    QVERIFY(tov.waitForFinished(20'000));
}

QTEST_MAIN(TestTovProcess)
#include "tst_tovprocess.moc"
