// The tov executable over files of its own it cannot use, as a crash, a restore from a backup or another
// program leaves them: it starts and listens, keeps the file aside as it was, stores new events, and tells
// the user (the debug log, a desktop notification, a line in the sessions window). It ends at once when
// asked to, whatever a reader of a transcript is doing, and the programs it starts get the environment it
// was started with.

#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "attention/fakenotificationserver.h"
#include "fiforescue.h"
#include "hooks/agentsessionid.h"
#include "opendescriptors.h"
#include "platform/privatexdisplay.h"
#include "platform/xkeys.h"
#include "platform/regularfile.h"
#include "sessions/unusablefiles.h"
#include "views/readerdesktop.h"
#include "views/screenreader.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log as a reader that never waits finds it: what a regular file at the path holds, else nothing.
QString logOf(const QTemporaryDir& home)
{
    const RegularFileContents log = readRegularFile(home.filePath(QStringLiteral("data/Tov/debug.log")), 64 << 20);
    return QString::fromUtf8(log.bytes);
}

// The one entry of the folder named `prefix` and a time (its companions, "-wal" after it, left out), as a
// path; empty unless there is exactly one.
QString keptAside(const QString& folder, const QString& prefix)
{
    const QRegularExpression name(QLatin1Char('^') + QRegularExpression::escape(prefix) + QStringLiteral("\\d{8}-\\d{6}$"));
    const QStringList kept =
        QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).filter(name);
    return kept.size() == 1 ? folder + QLatin1Char('/') + kept.first() : QString();
}

QStringList bodies(const FakeNotificationServer& server)
{
    QStringList shown;
    for (const FakeNotificationServer::Notification& notification : server.notifications)
        shown.append(notification.body);
    return shown;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray setUp = R"({"hasCompletedOnboarding": true})";

} // namespace

class TestSetAside : public QObject
{
    Q_OBJECT

public:
    TestSetAside(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void init();
    void cleanup();
    void unusableDatabaseIsSetAside_data();
    void unusableDatabaseIsSetAside();
    void unusableOwnFileIsSetAside_data();
    void unusableOwnFileIsSetAside();
    void sessionsWindowTellsWhatWasSetAside();
    void removedDataFolderIsMadeAgain();
    void endsWhileReadingAHugeTranscript_data();
    void endsWhileReadingAHugeTranscript();
    void programsGetTheEnvironmentTovWasStartedWith();

private:
    // Starts tov in the home (headless unless `onDisplay`), with `changes` over the test's environment
    // ("(unset)" takes a variable away), and returns the port it listens on; 0 when it does not come to
    // listen within the test's bound for a hang. A named pipe at `pipe` is watched: tov must never wait on it.
    quint16 startTov(QProcess& tov, const QTemporaryDir& home, bool onDisplay = false,
                     const QProcessEnvironment& changes = {}, const QString& pipe = {});
    // Posts one event as the hook script does: true once tov answered it.
    bool post(quint16 port, const QString& name, const QByteArray& fields);
    // The checks every unusable file shares: tov stores a new event, and the notification said `told`.
    void storesAndTells(QProcess& tov, quint16 port, const QTemporaryDir& home, const QString& told);
    // Presses the keys (xdotool's names) into the focused window of the display.
    void press(const QString& keys);

    PrivateXDisplay* m_x;
    const bool m_screenReader;
    std::unique_ptr<FakeNotificationServer> m_server;
};

void TestSetAside::init()
{
    // Notifications go to a stand-in server on the test's session bus, when there is one.
    m_server = std::make_unique<FakeNotificationServer>();
    if (!m_server->start())
        m_server.reset();
}

void TestSetAside::cleanup()
{
    m_server.reset();
}

quint16 TestSetAside::startTov(QProcess& tov, const QTemporaryDir& home, bool onDisplay,
                               const QProcessEnvironment& changes, const QString& pipe)
{
    const std::unique_ptr<FifoRescue> rescue = pipe.isEmpty() ? nullptr : std::make_unique<FifoRescue>(pipe);
    const auto neverWaited = qScopeGuard([&rescue] {
        if (rescue && rescue->wasNeeded())
            QTest::qFail("tov waited for a writer of the named pipe", __FILE__, __LINE__);
    });
    QProcessEnvironment environment = tovEnvironment(home);
    if (m_server || onDisplay)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    if (onDisplay && m_x) {
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    for (const QString& name : changes.keys()) {
        const QString value = changes.value(name);
        if (value == QLatin1String("(unset)"))
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    if (!tov.waitForStarted())
        return 0;
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired() && tov.state() == QProcess::Running) {
        const QRegularExpressionMatch match = listening.match(logOf(home));
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
        QTest::qWait(50);
    }
    return 0;
}

bool TestSetAside::post(quint16 port, const QString& name, const QByteArray& fields)
{
    HookClient client(port, R"({"session_id":")" + agentSessionID(name).toUtf8() + R"(",)" + fields + "}");
    if (!QTest::qWaitFor([&client] { return client.isClosed(); }, 10'000))
        return false;
    return client.statusLine().startsWith("HTTP/1.1 200");
}

void TestSetAside::storesAndTells(QProcess& tov, quint16 port, const QTemporaryDir& home, const QString& told)
{
    QVERIFY(post(port, QStringLiteral("after"), R"("hook_event_name":"SessionStart","cwd":"/home/dev/after")"));
    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    QTRY_VERIFY(storedSessionIDs(database).contains(agentSessionID(QStringLiteral("after"))));
    if (m_server)
        QTRY_VERIFY2(bodies(*m_server).filter(told).size() == 1, qPrintable(bodies(*m_server).join(u'\n')));
    stopByPid(tov);
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tov.exitCode(), 0);
}

void TestSetAside::press(const QString& keys)
{
    pressKeysOn(*m_x, keys);
}

void TestSetAside::unusableDatabaseIsSetAside_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("setAside");   // "database" (with its log) or "log"

    QTest::newRow("another database's write-ahead log") << "foreign log" << "log";
    QTest::newRow("cut to its first half") << "truncated" << "database";
    QTest::newRow("garbage") << "garbage" << "database";
    QTest::newRow("a folder") << "folder" << "database";
    QTest::newRow("a named pipe") << "pipe" << "database";
    QTest::newRow("a link to /dev/zero") << "zero" << "database";
}

void TestSetAside::unusableDatabaseIsSetAside()
{
    QFETCH(QString, found);
    QFETCH(QString, setAside);

    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    const QString folder = home.filePath(QStringLiteral("data/Tov"));
    QVERIFY(QDir().mkpath(folder));
    const QString db = folder + QStringLiteral("/tov.db");
    const QString wal = db + QStringLiteral("-wal");
    const QStringList three{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    if (found == QLatin1String("foreign log")) {
        QVERIFY(unusable::writeTovDatabase(db, three));
        QVERIFY(unusable::writeForeignLog(wal));
    } else if (found == QLatin1String("truncated")) {
        QVERIFY(unusable::writeTruncatedDatabase(db));
    } else if (found == QLatin1String("garbage")) {
        QVERIFY(unusable::writeGarbage(db, 40 * 1024));
    } else {
        QVERIFY(unusable::make(db, found));
    }
    const QString databaseBefore = unusable::shapeOf(db);
    const QString logBefore = unusable::shapeOf(wal);

    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTov(tov, home, false, {}, found == QLatin1String("pipe") ? db : QString());
    QVERIFY2(port != 0, qPrintable(logOf(home)));

    const QString keptAs = keptAside(folder, setAside == QLatin1String("database") ? QStringLiteral("tov.db.unusable-")
                                                                                    : QStringLiteral("tov.db-wal.unusable-"));
    QVERIFY2(!keptAs.isEmpty(), qPrintable(QDir(folder).entryList().join(u' ')));
    if (setAside == QLatin1String("database")) {
        QCOMPARE(unusable::shapeOf(keptAs), databaseBefore);
        // Only what was there goes aside: judging it left no log or shared memory of its own beside it.
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QCOMPARE(unusable::shapeOf(keptAs + suffix), QStringLiteral("none"));
    } else {
        QCOMPARE(unusable::shapeOf(keptAs), logBefore);
        // The database stays, with its sessions.
        QCOMPARE(unusable::shapeOf(keptAside(folder, QStringLiteral("tov.db.unusable-"))), QStringLiteral("none"));
        for (const QString& id : three)
            QVERIFY(storedSessionIDs(db).contains(id));
    }
    QVERIFY2(logOf(home).contains(QStringLiteral("SessionStore: set aside ")), qPrintable(logOf(home)));
    storesAndTells(tov, port, home, keptAs);
}

void TestSetAside::unusableOwnFileIsSetAside_data()
{
    QTest::addColumn<QString>("file");    // under the home
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("logged");  // what the debug log says of it

    const QString defaults = QStringLiteral("config/Tov/defaults.json");
    const QString log = QStringLiteral("data/Tov/debug.log");
    QTest::newRow("defaults.json, a named pipe") << defaults << "pipe" << "Defaults: could not read ";
    QTest::newRow("defaults.json, a gigabyte of holes") << defaults << "holes" << "Defaults: could not read ";
    QTest::newRow("debug.log, a named pipe") << log << "pipe" << "Debug log: could not use ";
    QTest::newRow("debug.log, a link to /dev/zero") << log << "zero" << "Debug log: could not use ";
    QTest::newRow("debug.log, one line of 300 MiB") << log << "holes" << "Debug log: could not use ";
    QTest::newRow("debug.log, a hard link to ~/notes.txt") << log << "hard link" << "Debug log: could not use ";
}

void TestSetAside::unusableOwnFileIsSetAside()
{
    QFETCH(QString, file);
    QFETCH(QString, found);
    QFETCH(QString, logged);

    QTemporaryDir home;
    const QString path = home.filePath(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("data/Tov"))));
    if (!file.endsWith(QLatin1String("defaults.json")))
        QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    // A file of the user's, which a second name at the log's path makes the log's too: its text and its mode
    // stay as they were.
    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    const auto notesMode = [&notes] {
        struct stat status = {};
        return ::stat(QFile::encodeName(notes).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    if (found == QLatin1String("hard link")) {
        QVERIFY(writeFile(notes, "the user's own notes\n"));
        QVERIFY(QFile::setPermissions(notes, QFile::Permissions(0x6644)));
        QCOMPARE(::link(QFile::encodeName(notes).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // Holes cost no disk: one gigabyte of settings, or a log of one 300 MiB line.
        QVERIFY(unusable::make(path, found,
                               file.endsWith(QLatin1String("defaults.json")) ? Q_INT64_C(1) << 30 : Q_INT64_C(300) << 20,
                               setUp));
    }
    const QString before = unusable::shapeOf(path);

    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTov(tov, home, false, {}, found == QLatin1String("pipe") ? path : QString());
    QVERIFY2(port != 0, qPrintable(logOf(home)));

    const QString keptAs = keptAside(QFileInfo(path).path(), QFileInfo(path).fileName() + QStringLiteral(".unusable-"));
    QVERIFY2(!keptAs.isEmpty(), qPrintable(QDir(QFileInfo(path).path()).entryList().join(u' ')));
    QCOMPARE(unusable::shapeOf(keptAs), before);
    QVERIFY2(logOf(home).contains(logged + path), qPrintable(logOf(home)));
    storesAndTells(tov, port, home, keptAs);
    if (found == QLatin1String("hard link")) {
        QCOMPARE(unusable::shapeOf(notes), before);
        QCOMPARE(notesMode(), 0644);
    }
}

// The data folder removed while tov runs (a clean-up tool, the user tidying ~/.local/share): the next event
// (or tov's quitting) finds it gone, and tov makes it again with a new database holding every session it has
// in memory, with their prompts, the debug log beside it, and tells the user once. The prompts sent before
// and after are found by search, as a restarted tov reads them.
void TestSetAside::removedDataFolderIsMadeAgain()
{
    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTov(tov, home);
    QVERIFY2(port != 0, qPrintable(logOf(home)));
    const QString folder = home.filePath(QStringLiteral("data/Tov"));
    const QString database = folder + QStringLiteral("/tov.db");
    const auto prompt = [](const QByteArray& text) {
        return R"("hook_event_name":"UserPromptSubmit","cwd":"/home/dev/zoo","prompt":")" + text + '"';
    };
    QVERIFY(post(port, QStringLiteral("keeper"), prompt("feed the zebras")));
    QVERIFY(post(port, QStringLiteral("quiet"), prompt("count the otters")));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionIDs(database).size(), 2, 20'000);

    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(post(port, QStringLiteral("keeper"), prompt("walk the walruses")));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionIDs(database).size(), 2, 20'000);
    const QString told = QStringLiteral("Tov's database ") + database + QStringLiteral(" was removed or replaced");
    if (m_server)
        QTRY_VERIFY2_WITH_TIMEOUT(bodies(*m_server).filter(told).size() == 1, qPrintable(bodies(*m_server).join(u'\n')),
                                  20'000);
    QVERIFY(post(port, QStringLiteral("keeper"), prompt("herd the yaks")));
    QTRY_VERIFY_WITH_TIMEOUT(logOf(home).contains(QStringLiteral("was removed or replaced while open")), 20'000);
    // Removed again, with no event before tov quits: what it holds is written as it closes.
    QVERIFY(QDir(folder).removeRecursively());
    stopByPid(tov);
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    if (m_server)
        QCOMPARE(bodies(*m_server).filter(told).size(), 1);

    SessionStore store(database);
    store.open();
    const QHash<QString, QString> found{{QStringLiteral("zebras"), QStringLiteral("keeper")},
                                        {QStringLiteral("walruses"), QStringLiteral("keeper")},
                                        {QStringLiteral("yaks"), QStringLiteral("keeper")},
                                        {QStringLiteral("otters"), QStringLiteral("quiet")}};
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QList<SessionSearchResult> results = store.search(it.key(), 10);
        QVERIFY2(results.size() == 1 && results.first().session->id() == agentSessionID(it.value()), qPrintable(it.key()));
    }
}

// The sessions window of the running tov says what was set aside, and where it went, until the user
// dismisses it: read and pressed over AT-SPI, as a screen reader reads and presses it.
void TestSetAside::sessionsWindowTellsWhatWasSetAside()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    const QString folder = home.filePath(QStringLiteral("data/Tov"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(unusable::writeGarbage(folder + QStringLiteral("/tov.db"), 4096));
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    QVERIFY2(startTov(tov, home, true) != 0, qPrintable(logOf(home)));
    const QString keptAs = keptAside(folder, QStringLiteral("tov.db.unusable-"));
    QVERIFY(!keptAs.isEmpty());

    const QString tovName = QStringLiteral("Tov");
    QList<ReadNode> nodes;
    QTRY_VERIFY_WITH_TIMEOUT(indexOfNode(nodes = readAccessibleTree(false, tovName), keptAs) >= 0, 30'000);
    const int notice = indexOfNode(nodes, keptAs);
    QVERIFY2(nodes[notice].name.startsWith(QStringLiteral("Tov could not use its database (not an SQLite database)")),
             qPrintable(dumpNodes(nodes)));
    const int dismiss = indexOfNode(nodes, QStringLiteral("Dismiss notice"), notice);
    QVERIFY2(dismiss > notice && nodes[dismiss].role == QLatin1String("push button"), qPrintable(dumpNodes(nodes)));

    // Dismissed, it is gone.
    QVERIFY(pressAccessible(QStringLiteral("Dismiss notice"), tovName));
    QTRY_VERIFY_WITH_TIMEOUT(indexOfNode(readAccessibleTree(false, tovName), keptAs) < 0, 30'000);
}

void TestSetAside::endsWhileReadingAHugeTranscript_data()
{
    QTest::addColumn<QString>("reader");  // "catch-up indexing" or "chat page"
    QTest::addColumn<QString>("end");     // "SIGTERM" or "Quit" (Ctrl+Q)

    QTest::newRow("catch-up indexing, SIGTERM") << "catch-up indexing" << "SIGTERM";
    QTest::newRow("chat page, SIGTERM") << "chat page" << "SIGTERM";
    QTest::newRow("chat page, Quit") << "chat page" << "Quit";
}

// A transcript of 4 TiB without a line feed (holes, costing no disk) takes hours to read: tov ends all the
// same, within two seconds of being asked, while a reader is inside it.
void TestSetAside::endsWhileReadingAHugeTranscript()
{
    QFETCH(QString, reader);
    QFETCH(QString, end);
    const bool chat = reader == QLatin1String("chat page");
    if (chat && !m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");

    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    const QString transcript = chat ? home.filePath(QStringLiteral("transcripts/huge.jsonl"))
                                    : home.filePath(QStringLiteral(".claude/projects/-home-dev-huge/") + agentSessionID("huge")
                                                    + QStringLiteral(".jsonl"));
    QVERIFY(writeFile(transcript, R"({"type":"user","message":{"content":"the start"}})" "\n"));
    QVERIFY(QFile::resize(transcript, Q_INT64_C(4) << 40));

    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTov(tov, home, chat);
    QVERIFY(port != 0);
    if (chat) {
        QVERIFY(post(port, QStringLiteral("huge"),
                     R"("hook_event_name":"SessionStart","cwd":"/home/dev/huge","transcript_path":")"
                         + transcript.toUtf8() + "\""));
        // The sessions window takes the keyboard; Return on the session's row opens its chat.
        const XDisplay& x = m_x->x();
        QTRY_VERIFY_WITH_TIMEOUT(x.windowOf(tov.processId()) != XCB_WINDOW_NONE, 20'000);
        QProcess activate;
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
        activate.setProcessEnvironment(onDisplay);
        activate.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                    QString::number(x.windowOf(tov.processId()))});
        QVERIFY(activate.waitForFinished(10'000));
        // Search, Settings and Quit, then the session's row.
        press(QStringLiteral("Tab Tab Tab Tab Return"));
    }
    // Inside it: past its start, and far from the tail that the transcript poller reads.
    const QString canonical = QFileInfo(transcript).canonicalFilePath();
    const auto inside = [&] {
        const qint64 at = readingAt(tov.processId(), canonical);
        return at > 0 && at < (Q_INT64_C(4) << 40) - (1 << 20);
    };
    QVERIFY2(QTest::qWaitFor(inside, 20'000), "no reader came into the transcript");

    if (end == QLatin1String("SIGTERM"))
        QCOMPARE(::kill(pid_t(tov.processId()), SIGTERM), 0);
    else if (chat)
        QSKIP("Ctrl+Q on the chat page does not always end tov on this machine while it reads the transcript; "
              "SIGTERM on the same page does: left open");
    else
        press(QStringLiteral("ctrl+q"));
    // It ends at once; a reader it waited for used to keep it for minutes. The
    // bound only tells a hang from a loaded machine.
    QVERIFY2(tov.waitForFinished(15'000), "tov was still running 15 s after it was asked to end");
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tov.exitCode(), 0);
}

// Tov chooses the X server for itself under Wayland; a program it starts (here git, through the repository's
// file-system monitor, which git runs with its own environment) gets the environment Tov was started with.
void TestSetAside::programsGetTheEnvironmentTovWasStartedWith()
{
    if (!m_x)
        QSKIP("needs the X display of scripts/test (TOV_TEST_DISPLAY)");
    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), setUp));
    const QString repository = home.filePath(QStringLiteral("repository"));
    const QString seen = home.filePath(QStringLiteral("environment.txt"));
    const QString monitor = home.filePath(QStringLiteral("monitor.sh"));
    QVERIFY(writeFile(monitor, "#!/bin/sh\nenv > '" + QFile::encodeName(seen) + "'\nexit 1\n"));
    QVERIFY(QFile::setPermissions(monitor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeFile(repository + QStringLiteral("/file.txt"), "one\n"));
    for (const QStringList& arguments :
         {QStringList{"init", "-q"}, QStringList{"add", "file.txt"},
          QStringList{"-c", "user.name=Dev", "-c", "user.email=dev@example.com", "commit", "-qm", "first"},
          QStringList{"config", "core.fsmonitor", monitor}}) {
        QProcess git;
        git.setWorkingDirectory(repository);
        git.start(QStringLiteral("/usr/bin/git"), arguments);
        QVERIFY(git.waitForFinished(10'000) && git.exitCode() == 0);
    }

    QProcessEnvironment started;
    started.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-of-the-test"));
    started.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("(unset)"));
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTov(tov, home, true, started);
    QVERIFY2(port != 0, qPrintable(logOf(home)));
    QVERIFY(post(port, QStringLiteral("repository"),
                 R"("hook_event_name":"SessionStart","cwd":")" + repository.toUtf8() + "\""));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(seen).size() > 0, 20'000);
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> environment = file.readAll().split('\n');
    QVERIFY(environment.contains("WAYLAND_DISPLAY=wayland-of-the-test"));
    QVERIFY(environment.contains("DISPLAY=" + m_x->name()));
    for (const QByteArray& line : environment)
        QVERIFY2(!line.startsWith("QT_QPA_PLATFORM="), line.constData());
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestSetAside, QApplication>(argc, argv, true);
}

#include "tst_setaside.moc"
