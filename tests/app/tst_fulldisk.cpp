// Tov on a disk that runs full and on a data folder that turns read-only: every file it writes stays as it
// was, byte for byte (its settings, Claude Code's settings, its database), the user is told once (a line in
// the sessions window's notices and a desktop notification), nothing Tov holds is lost meanwhile, and saving
// resumes by itself once there is room again. The files sit on a small file system of the test's own
// (a tmpfs of 1 MiB), filled to its last byte; the read-only folder is a read-only bind mount of itself.

#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "attention/fakenotificationserver.h"
#include "core/usernotices.h"
#include "hooks/agentsessionid.h"
#include "hooks/hookinstaller.h"
#include "platform/defaults.h"
#include "platform/xtestdisplay.h"
#include "sessions/sessionstore.h"
#include "sessions/unusablefiles.h"
#include "smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings of a user who finished the setup, chose the tray and turned sounds off: 95 bytes.
const QByteArray userSettings = R"({"displayMode": "menuBar", "hasCompletedOnboarding": true, "notificationSoundEnabled": false })" "\n";

// Claude Code's settings as a user keeps them: their own hooks, permissions and environment.
const QByteArray claudeSettings = R"json({
  "permissions": {
    "allow": ["Bash(npm run test:*)", "Read(~/.zshrc)"],
    "deny": ["Read(./.env)"]
  },
  "env": {"MAX_THINKING_TOKENS": "12000"},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "~/bin/check-command"}]}]
  },
  "model": "opus"
}
)json";

const QStringList threeSessions{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writeOnAFullDiskLeavesTheFileAsItWas_data();
    void writeOnAFullDiskLeavesTheFileAsItWas();
    void tovOnAFullConfigFolder();
    void tovOnADataFolderItCannotWrite_data();
    void tovOnADataFolderItCannotWrite();

private:
    // Starts tov on `port` in the environment and waits until it listens.
    bool startTov(QProcess& tov, const QProcessEnvironment& environment, quint16 port);
    // Posts one event as the hook script does: true once tov answered it with 200.
    bool post(quint16 port, const QString& name, const QByteArray& fields);
    // The environment of a tov in the home, its notifications going to the test's stand-in server.
    QProcessEnvironment environment(const QTemporaryDir& home) const;
    // What the user was told by desktop notification, and that it was told once: the bodies that hold `text`.
    int toldTimes(const QString& text) const;

    std::unique_ptr<FakeNotificationServer> m_server;
};

void TestFullDisk::init()
{
    m_server = std::make_unique<FakeNotificationServer>();
    if (!m_server->start())
        m_server.reset();
}

void TestFullDisk::cleanup()
{
    m_server.reset();
    for (const QString& notice : UserNotices::shared().all())
        UserNotices::shared().dismiss(notice);
}

QProcessEnvironment TestFullDisk::environment(const QTemporaryDir& home) const
{
    QProcessEnvironment environment = tovEnvironment(home);
    if (m_server)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

int TestFullDisk::toldTimes(const QString& text) const
{
    if (!m_server)
        return 1;
    int times = 0;
    for (const FakeNotificationServer::Notification& notification : m_server->notifications)
        times += notification.body.contains(text) ? 1 : 0;
    return times;
}

bool TestFullDisk::startTov(QProcess& tov, const QProcessEnvironment& environment, quint16 port)
{
    tov.setProcessEnvironment(environment);
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QString::number(port)});
    if (!tov.waitForStarted())
        return false;
    return QTest::qWaitFor(
        [&] {
            LoopbackClient client(port);
            return client.isConnected() || tov.state() == QProcess::NotRunning;
        },
        20'000)
        && tov.state() == QProcess::Running;
}

bool TestFullDisk::post(quint16 port, const QString& name, const QByteArray& fields)
{
    HookClient client(port, R"({"session_id":")" + agentSessionID(name).toUtf8() + R"(",)" + fields + "}");
    if (!QTest::qWaitFor([&client] { return client.isClosed(); }, 10'000))
        return false;
    return client.statusLine().startsWith("HTTP/1.1 200");
}

void TestFullDisk::writeOnAFullDiskLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Tov's settings") << "defaults.json";
    QTest::newRow("Claude Code's settings, the hook script fitting") << "settings.json";
    QTest::newRow("the session database") << "tov.db";
}

// Each file Tov writes, written on a file system with no byte left: the file is as it was, the user is told,
// and once there is room again the write is made, by itself.
void TestFullDisk::writeOnAFullDiskLeavesTheFileAsItWas()
{
    QFETCH(QString, file);
    SmallFileSystem disk;
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(disk);

    std::function<void(bool first)> write;
    std::function<bool()> resumed;
    QString path;
    QString told;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<TovSession> session;
    if (file == QLatin1String("defaults.json")) {
        path = disk.filePath(QStringLiteral("config/Tov/defaults.json"));
        QVERIFY(writeFile(path, userSettings));
        defaults = std::make_unique<Defaults>(path);
        write = [&](bool) { defaults->setValue(QStringLiteral("transcriptIndexer.reindexV2"), true); };
        told = QStringLiteral("Tov could not save its settings to ") + path + QStringLiteral(" (No space left on device)");
        resumed = [&] {
            const QByteArray saved = readFile(path);
            return !defaults->hasUnsavedChanges() && saved.contains(R"("transcriptIndexer.reindexV2": true)")
                   && saved.contains(R"("displayMode": "menuBar")");
        };
    } else if (file == QLatin1String("settings.json")) {
        const QString home = disk.filePath(QStringLiteral("home"));
        path = home + QStringLiteral("/.claude/settings.json");
        QVERIFY(writeFile(path, claudeSettings));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.claude/hooks")));
        const HookInstaller installer(home, QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"));
        write = [installer](bool first) {
            const QString message = installer.install(49152);
            if (first)
                QCOMPARE(message, QStringLiteral("Install failed: ~/.claude/settings.json could not be written (No "
                                                 "space left on device); it was left as it was. Tov tries again once "
                                                 "it can."));
        };
        told = QStringLiteral("Tov could not install its hook: ~/.claude/settings.json could not be written");
        resumed = [installer] { return installer.isInstalled(); };
    } else {
        path = disk.filePath(QStringLiteral("data/tov.db"));
        QVERIFY(QDir().mkpath(disk.filePath(QStringLiteral("data"))));
        QVERIFY(unusable::writeTovDatabase(path, threeSessions));
        store = std::make_unique<SessionStore>(path);
        session = std::make_unique<TovSession>(TovSessionRecord{.id = QStringLiteral("four"),
                                                                 .state = SessionState::working,
                                                                 .lastUpdated = QDateTime::currentDateTimeUtc(),
                                                                 .startedAt = QDateTime::currentDateTimeUtc(),
                                                                 .lastPrompt = QStringLiteral("written later")});
        write = [&](bool) {
            store->open();
            store->save(*session);
        };
        told = QStringLiteral("Tov cannot write to its data folder ") + disk.filePath(QStringLiteral("data"));
        // What the registry does every ten seconds.
        resumed = [&] {
            store->retryUnsaved();
            return !store->hasUnsaved() && storedSessionIDs(path).contains(QStringLiteral("four"));
        };
    }
    const QString before = unusable::shapeOf(path);
    QVERIFY(disk.fill());
    if (file == QLatin1String("settings.json")) {
        // Room for the hook script and its launcher, not for the settings after them.
        const qint64 page = 4096;
        const auto pages = [page](const QString& resource) { return (QFileInfo(resource).size() + page - 1) / page * page; };
        QVERIFY(disk.release(pages(QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"))
                             + pages(QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook_launcher.py"))));
    }

    write(true);
    QCOMPARE(unusable::shapeOf(path), before);
    if (file == QLatin1String("settings.json"))
        QCOMPARE(readFile(disk.filePath(QStringLiteral("home/.claude/hooks/tov_hook.py"))),
                 readFile(QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py")));
    QStringList notices;
    QVERIFY2((notices = UserNotices::shared().all().filter(told)).size() == 1,
             qPrintable(UserNotices::shared().all().join(u'\n')));
    // Told once, however often it fails meanwhile.
    write(false);
    QCOMPARE(UserNotices::shared().all().filter(told).size(), 1);
    QCOMPARE(unusable::shapeOf(path), before);

    QVERIFY(disk.free());
    QTRY_VERIFY_WITH_TIMEOUT(resumed(), 20'000);
    // Saved, the notice has no cause left.
    QVERIFY(UserNotices::shared().all().filter(told).isEmpty());
    if (store) {
        for (const QString& id : threeSessions)
            QVERIFY(storedSessionIDs(path).contains(id));
        store->close();
    }
}

// The built tov with its configuration folder on a full disk, writing the one setting it writes at start (the
// back-fill's, once ~/.claude/projects exists): its settings file stays as it was, the user is told once, and
// once there is room the setting is saved.
void TestFullDisk::tovOnAFullConfigFolder()
{
    SmallFileSystem disk;
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(disk);
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".claude/projects"))));
    const QString settings = disk.filePath(QStringLiteral("config/Tov/defaults.json"));
    QVERIFY(writeFile(settings, userSettings));
    QCOMPARE(QFileInfo(settings).size(), 95);
    const QString before = unusable::shapeOf(settings);
    QVERIFY(disk.fill());

    QProcessEnvironment environment = this->environment(home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), disk.filePath(QStringLiteral("config")));
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    QVERIFY(startTovProcess(tov, home, environment) != 0);
    const QString log = home.filePath(QStringLiteral("data/Tov/debug.log"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("Defaults: could not write " + QFile::encodeName(settings)
                                                     + ": No space left on device"),
                             20'000);
    QCOMPARE(unusable::shapeOf(settings), before);
    const QString told = QStringLiteral("Tov could not save its settings to ") + settings;
    QTRY_COMPARE_WITH_TIMEOUT(toldTimes(told), 1, 20'000);

    QVERIFY(disk.free());
    QTRY_VERIFY_WITH_TIMEOUT(readFile(settings).contains(R"("transcriptIndexer.reindexV2": true)"), 30'000);
    QVERIFY(readFile(settings).contains(R"("hasCompletedOnboarding": true)"));
    QVERIFY(readFile(log).contains("Defaults: saved " + QFile::encodeName(settings) + " again"));
    QCOMPARE(toldTimes(told), 1);
    stopByPid(tov);
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
}

void TestFullDisk::tovOnADataFolderItCannotWrite_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("full") << "full";
    QTest::newRow("read-only") << "read-only";
}

// The built tov with its data folder on a full disk, or read-only, from its start: it listens and answers every
// hook event, its database stays as it was (read-only: nothing at all is made beside it), the user is told
// once, the session lives on in memory, and once the folder takes writes again the session is saved beside
// those stored before, with the prompts it had before tov started and the one sent since, and the log lines
// that waited are written.
void TestFullDisk::tovOnADataFolderItCannotWrite()
{
    QFETCH(QString, folder);
    const bool full = folder == QLatin1String("full");
    SmallFileSystem disk;
    SKIP_WITHOUT_SMALL_FILE_SYSTEM(disk);
    QTemporaryDir home;
    QVERIFY(writeFile(home.filePath(QStringLiteral("config/Tov/defaults.json")), userSettings));
    const QString data = disk.filePath(QStringLiteral("data/Tov"));
    const QString database = data + QStringLiteral("/tov.db");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(unusable::writeTovDatabase(database, threeSessions));
    {
        // The session that goes on: stored with its first prompt and tool before tov starts.
        SessionStore store(database);
        store.open();
        const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-3600);
        store.save(TovSession(TovSessionRecord{.id = agentSessionID(folder),
                                               .state = SessionState::ready,
                                               .lastUpdated = earlier,
                                               .startedAt = earlier,
                                               .promptHistory = {QStringLiteral("feed the zebras")}}));
        store.updateSearchIndex(agentSessionID(folder), QStringLiteral("feed the zebras"), QStringLiteral("WebFetch"),
                                std::nullopt);
        store.close();
    }
    const QString before = unusable::shapeOf(database);
    QVERIFY(full ? disk.fill() : disk.makeReadOnly(data));

    QProcessEnvironment environment = this->environment(home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), disk.filePath(QStringLiteral("data")));
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    // Its log may not say which port it took.
    const quint16 port = freePort();
    QVERIFY(startTov(tov, environment, port));
    QVERIFY(post(port, folder, R"("hook_event_name":"SessionStart","cwd":"/home/dev/project")"));
    QVERIFY(post(port, folder, R"("hook_event_name":"UserPromptSubmit","prompt":"keep it")"));
    const QString told = QStringLiteral("Tov cannot write to its data folder ") + data;
    QTRY_COMPARE_WITH_TIMEOUT(toldTimes(told), 1, 20'000);
    QCOMPARE(unusable::shapeOf(database), before);
    if (!full)
        QCOMPARE(QDir(data).entryList(QDir::Files), QStringList{QStringLiteral("tov.db")});

    QVERIFY(full ? disk.free() : disk.makeWritable(data));
    // The registry has the store try again every ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(indexedMatches(database, QStringLiteral("keep")), QStringList{agentSessionID(folder)}, 40'000);
    for (const QString& stored : threeSessions)
        QVERIFY(storedSessionIDs(database).contains(stored));
    for (const QString& words : {QStringLiteral("zebras"), QStringLiteral("WebFetch")})
        QCOMPARE(indexedMatches(database, words), QStringList{agentSessionID(folder)});
    QTRY_VERIFY_WITH_TIMEOUT(readFile(data + QStringLiteral("/debug.log")).contains("SessionStore: could not write to "),
                             20'000);
    QCOMPARE(toldTimes(told), 1);
    stopByPid(tov);
    QCOMPARE(tov.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
