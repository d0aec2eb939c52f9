#include "core/hookevent.h"
#include "hooks/hookinstaller.h"
#include "hooks/httphookserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kScript = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py");
const QString kLauncher = QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook_launcher.py");
const QString kInstalled = QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

class TestHookInstaller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void installsIntoAnEmptyHome();
    void installingTwiceChangesNothing();
    void mergesWithExistingSettings_data();
    void mergesWithExistingSettings();
    void unreadableSettingsStayUntouched_data();
    void unreadableSettingsStayUntouched();
    void missingScriptLeavesSettingsAlone();
    void symlinkedSettingsKeepTheirLink();
    void isInstalled_data();
    void isInstalled();
    void hookCommand_data();
    void hookCommand();
    void installedCommandForwardsEvents_data();
    void installedCommandForwardsEvents();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    HookInstaller installer() const { return HookInstaller(m_home->path(), kScript); }
    QJsonObject ownGroup(quint16 port = 49152) const
    {
        return {{QStringLiteral("hooks"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("command")},
                                                                 {QStringLiteral("command"), installer().hookCommand(port)}}}}};
    }
};

void TestHookInstaller::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void TestHookInstaller::installsIntoAnEmptyHome()
{
    const HookInstaller hooks = installer();
    QVERIFY(!hooks.isInstalled());
    QCOMPARE(hooks.install(49152), kInstalled);

    QCOMPARE(hooks.hookScriptPath(), m_home->path() + QStringLiteral("/.claude/hooks/tov_hook.py"));
    QCOMPARE(hooks.hookLauncherPath(), m_home->path() + QStringLiteral("/.claude/hooks/tov_hook_launcher.py"));
    QCOMPARE(readFile(hooks.hookScriptPath()), readFile(kScript));
    QCOMPARE(readFile(hooks.hookLauncherPath()), readFile(kLauncher));
    QCOMPARE(QFileInfo(hooks.hookScriptPath()).permissions() & 0x0777, QFileDevice::Permissions(0x0755));
    QCOMPARE(QFileInfo(hooks.hookLauncherPath()).permissions() & 0x0777, QFileDevice::Permissions(0x0755));

    const QJsonObject settings = readJson(hooks.settingsPath());
    QCOMPARE(settings.keys(), QStringList{QStringLiteral("hooks")});
    const QJsonObject registered = settings.value(QStringLiteral("hooks")).toObject();
    QCOMPARE(registered.size(), 18);
    for (const QString& event : HookInstaller::hookEvents())
        QCOMPARE(registered.value(event).toArray(), QJsonArray{ownGroup()});
    QVERIFY(hooks.isInstalled());
}

void TestHookInstaller::installingTwiceChangesNothing()
{
    const HookInstaller hooks = installer();
    QCOMPARE(hooks.install(49152), kInstalled);
    const QByteArray once = readFile(hooks.settingsPath());
    QCOMPARE(hooks.install(49152), kInstalled);
    QCOMPARE(readFile(hooks.settingsPath()), once);
}

void TestHookInstaller::mergesWithExistingSettings_data()
{
    // `expected` lists the events whose groups are not just the installer's own; "OWN" stands for it.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("old entry beside another hook") << QByteArray(R"({"hooks":{"Stop":[{"matcher":"*","hooks":[
            {"type":"command","command":"python3 /old/tov_hook.py --port 1"},{"type":"command","command":"notify-send done"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"type":"command","command":"notify-send done"}]},"OWN"]}})");
    QTest::newRow("launcher entry of another port") << QByteArray(R"({"hooks":{"Stop":[{"hooks":[
            {"type":"command","command":"python3 -I -S /old/tov_hook_launcher.py --port 1"},{"type":"command","command":"x"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"x"}]},"OWN"]}})");
    QTest::newRow("other settings and other events survive") << QByteArray(R"j({"model":"opus","permissions":{"allow":["Bash(ls)"]},
            "hooks":{"Elicitation":[{"hooks":[{"type":"command","command":"x"}]}],
                     "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"guard.sh"}]}]}})j")
        << QByteArray(R"j({"model":"opus","permissions":{"allow":["Bash(ls)"]},
            "hooks":{"Elicitation":[{"hooks":[{"type":"command","command":"x"}]}],
                     "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"guard.sh"}]},"OWN"]}})j");
    QTest::newRow("entries by url") << QByteArray(R"({"hooks":{"Notification":[{"hooks":[
            {"type":"http","url":"http://localhost:49152/hook"},{"type":"http","url":"http://localhost:9/other"},
            {"type":"http","url":"http://example.com/hook"}]}]}})")
        << QByteArray(R"({"hooks":{"Notification":[{"hooks":[
            {"type":"http","url":"http://localhost:9/other"},{"type":"http","url":"http://example.com/hook"}]},"OWN"]}})");
    QTest::newRow("group left empty, or empty already, is dropped") << QByteArray(R"({"hooks":{"Stop":[
            {"hooks":[{"command":"python3 ~/.claude/hooks/tov_hook.py"}]},{"matcher":"x","hooks":[]}]}})")
        << QByteArray(R"({"hooks":{}})");
    QTest::newRow("groups of other shapes stay") << QByteArray(R"({"hooks":{"Stop":[{},{"matcher":"m"},{"hooks":"text"},
            {"hooks":[1,{"command":"tov_hook.py"}]}]}})")
        << QByteArray(R"({"hooks":{"Stop":[{},{"matcher":"m"},{"hooks":"text"},{"hooks":[1,{"command":"tov_hook.py"}]},"OWN"]}})");
    QTest::newRow("event value not a list of objects") << QByteArray(R"({"hooks":{"Stop":"off","SessionEnd":[{"hooks":[]},3]}})")
                                                       << QByteArray(R"({"hooks":{}})");
    QTest::newRow("hooks not an object") << QByteArray(R"({"hooks":[1,2],"theme":"dark"})")
                                         << QByteArray(R"({"hooks":{},"theme":"dark"})");
    QTest::newRow("a list at the top") << QByteArray(R"([{"hooks":{}}])") << QByteArray(R"({"hooks":{}})");
}

void TestHookInstaller::mergesWithExistingSettings()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, expected);
    const HookInstaller hooks = installer();
    QVERIFY(writeFile(hooks.settingsPath(), before));
    QCOMPARE(hooks.install(49152), kInstalled);

    QJsonObject want = QJsonDocument::fromJson(expected).object();
    QJsonObject wantHooks = want.value(QStringLiteral("hooks")).toObject();
    for (auto it = wantHooks.begin(); it != wantHooks.end(); ++it) {
        QJsonArray groups = it.value().toArray();
        for (qsizetype i = 0; i < groups.size(); ++i)
            if (groups[i] == QJsonValue(QStringLiteral("OWN")))
                groups[i] = ownGroup();
        it.value() = groups;
    }
    for (const QString& event : HookInstaller::hookEvents())
        if (!wantHooks.contains(event))
            wantHooks.insert(event, QJsonArray{ownGroup()});
    want.insert(QStringLiteral("hooks"), wantHooks);
    QCOMPARE(readJson(hooks.settingsPath()), want);
}

void TestHookInstaller::unreadableSettingsStayUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"hooks\": {,}");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("JSON text, not an object or list") << QByteArray("\"hooks\"");
}

void TestHookInstaller::unreadableSettingsStayUntouched()
{
    QFETCH(QByteArray, content);
    const HookInstaller hooks = installer();
    QVERIFY(writeFile(hooks.settingsPath(), content));
    const QString message = hooks.install(49152);
    QVERIFY2(message.startsWith(QStringLiteral("Install failed: ")) && message.size() > 16, qPrintable(message));
    QCOMPARE(readFile(hooks.settingsPath()), content);
    QVERIFY(QFileInfo::exists(hooks.hookScriptPath())); // the script goes first and stays
    QCOMPARE(QDir(QFileInfo(hooks.settingsPath()).path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("settings.json")}));
}

void TestHookInstaller::missingScriptLeavesSettingsAlone()
{
    const HookInstaller hooks(m_home->path(), m_home->path() + QStringLiteral("/nowhere/tov_hook.py"));
    QCOMPARE(hooks.install(49152),
             QStringLiteral("Install failed: Hook script not found in app bundle. Try reinstalling the app."));
    QVERIFY(QFileInfo(QFileInfo(hooks.hookScriptPath()).path()).isDir());
    QVERIFY(!QFileInfo::exists(hooks.settingsPath()));
    QVERIFY(!hooks.isInstalled());
}

void TestHookInstaller::symlinkedSettingsKeepTheirLink()
{
    const HookInstaller hooks = installer();
    const QString target = m_home->path() + QStringLiteral("/dotfiles/claude-settings.json");
    QVERIFY(writeFile(target, R"({"theme":"dark"})"));
    QDir().mkpath(m_home->path() + QStringLiteral("/.claude"));
    QVERIFY(QFile::link(QStringLiteral("../dotfiles/claude-settings.json"), hooks.settingsPath()));

    QCOMPARE(hooks.install(49152), kInstalled);
    QVERIFY(QFileInfo(hooks.settingsPath()).isSymLink());
    const QJsonObject settings = readJson(target);
    QCOMPARE(settings.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
    QCOMPARE(settings.value(QStringLiteral("hooks")).toObject().size(), 18);
    QVERIFY(hooks.isInstalled());
}

void TestHookInstaller::isInstalled_data()
{
    QTest::addColumn<QByteArray>("settings"); // written after an installation with port 4000
    QTest::addColumn<bool>("keepScript");
    QTest::addColumn<bool>("keepLauncher");
    QTest::addColumn<bool>("installed");

    const QByteArray scriptEntry = R"({"hooks":{"Notification":[{"hooks":[{"command":"python3 /h/.claude/hooks/tov_hook.py --port 1"}]}]}})";
    QTest::newRow("any port") << QByteArray() << true << true << true;
    QTest::newRow("script gone") << QByteArray() << false << true << false;
    QTest::newRow("launcher gone") << QByteArray() << true << false << false;
    QTest::newRow("earlier entry running the script") << scriptEntry << true << true << true;
    QTest::newRow("earlier entry, launcher never installed") << scriptEntry << true << false << true;
    QTest::newRow("only other events") << QByteArray(R"({"hooks":{"Stop":[{"hooks":[{"command":"python3 tov_hook.py"}]}]}})")
                                       << true << true << false;
    QTest::newRow("older url entry") << QByteArray(R"({"hooks":{"Notification":[{"hooks":[{"url":"http://localhost:1/hook"}]}]}})")
                                     << true << true << true;
    QTest::newRow("Notification not a list") << QByteArray(R"({"hooks":{"Notification":{}}})") << true << true << false;
    QTest::newRow("not JSON") << QByteArray("{") << true << true << false;
}

void TestHookInstaller::isInstalled()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, keepScript);
    QFETCH(bool, keepLauncher);
    QFETCH(bool, installed);
    const HookInstaller hooks = installer();
    QCOMPARE(hooks.install(4000), kInstalled);
    const QJsonArray stop = readJson(hooks.settingsPath()).value(QStringLiteral("hooks")).toObject().value(QStringLiteral("Stop")).toArray();
    QCOMPARE(stop.first().toObject().value(QStringLiteral("hooks")).toArray().first().toObject().value(QStringLiteral("command")).toString(),
             hooks.hookCommand(4000));
    QVERIFY(hooks.hookCommand(4000).endsWith(QStringLiteral(" --port 4000")));
    if (!settings.isEmpty())
        QVERIFY(writeFile(hooks.settingsPath(), settings));
    if (!keepScript)
        QVERIFY(QFile::remove(hooks.hookScriptPath()));
    if (!keepLauncher)
        QVERIFY(QFile::remove(hooks.hookLauncherPath()));
    QCOMPARE(hooks.isInstalled(), installed);
}

void TestHookInstaller::hookCommand_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("command");

    QTest::newRow("plain") << QStringLiteral("/Users/user") << QStringLiteral("python3 -I -S /Users/user/.claude/hooks/tov_hook_launcher.py --port 49152");
    QTest::newRow("space") << QStringLiteral("/home/a b") << QStringLiteral("python3 -I -S '/home/a b/.claude/hooks/tov_hook_launcher.py' --port 49152");
    QTest::newRow("quote") << QStringLiteral("/home/o'neil") << QStringLiteral("python3 -I -S '/home/o'\\''neil/.claude/hooks/tov_hook_launcher.py' --port 49152");
    QTest::newRow("shell characters") << QStringLiteral("/home/$(x);y") << QStringLiteral("python3 -I -S '/home/$(x);y/.claude/hooks/tov_hook_launcher.py' --port 49152");
}

void TestHookInstaller::hookCommand()
{
    QFETCH(QString, home);
    QFETCH(QString, command);
    QCOMPARE(HookInstaller(home, kScript).hookCommand(49152), command);
}

void TestHookInstaller::installedCommandForwardsEvents_data()
{
    QTest::addColumn<QString>("before");   // what the hooks folder holds before the installation
    QTest::addColumn<bool>("cached");      // whether the call leaves the compiled module behind

    QTest::newRow("fresh folder") << QString() << true;
    QTest::newRow("no cache folder can be made") << QStringLiteral("a file named __pycache__") << false;
    QTest::newRow("module compiled from an earlier script") << QStringLiteral("a stale compiled module") << true;
}

// The registered command, run through the shell as Claude Code runs it, reaches a real hook server.
void TestHookInstaller::installedCommandForwardsEvents()
{
    QFETCH(QString, before);
    QFETCH(bool, cached);
    const HookInstaller hooks = installer();
    const QString folder = QFileInfo(hooks.hookScriptPath()).path();
    const QString cache = folder + QStringLiteral("/__pycache__");
    if (before.startsWith(QStringLiteral("a file"))) {
        QVERIFY(writeFile(cache, "not a folder"));
    } else if (before.startsWith(QStringLiteral("a stale"))) {
        // A module that sends nothing, compiled so that Python trusts it without looking at the source.
        QVERIFY(writeFile(hooks.hookScriptPath(), "def run(argv):\n    pass\n"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import py_compile, sys; py_compile.compile(sys.argv[1], "
                                                   "invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)"),
                                    hooks.hookScriptPath()}),
                 0);
        QVERIFY(!QDir(cache).entryList({QStringLiteral("tov_hook.*.pyc")}).isEmpty());
    }

    HTTPHookServer server(0);
    QStringList received;
    server.setOnEventReceived([&](const HookEvent& event) { received.append(event.sessionID); });
    server.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.listeningPort() != 0, 10000);
    QCOMPARE(hooks.install(server.listeningPort()), kInstalled);

    // A module of the same name in the working folder or on PYTHONPATH is not the one the launcher loads.
    QTemporaryDir elsewhere;
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("tov_hook.py")), "import sys\nsys.exit(3)\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONPATH"), elsewhere.path());
    QFile events(QStringLiteral(TOV_SOURCE_DIR "/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl"));
    QVERIFY(events.open(QIODevice::ReadOnly));
    QByteArray event;
    for (const QByteArray& line : events.readAll().split('\n')) {
        if (line.contains("\"hook_event_name\":\"PreToolUse\"")) {
            event = line;
            break;
        }
    }
    QProcess hook;
    hook.setProcessEnvironment(environment);
    hook.setWorkingDirectory(elsewhere.path());
    hook.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), hooks.hookCommand(server.listeningPort())});
    QVERIFY(hook.waitForStarted());
    hook.write(event);
    hook.closeWriteChannel();
    // The server hands its events to this thread, so the test keeps its event loop running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(hook.state() == QProcess::NotRunning, 30000);
    QCOMPARE(hook.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{HookEvent::decode(event)->sessionID}, 10000);
    server.stop();
    server.stopIoThreads();
    QCOMPARE(!QDir(cache).entryList({QStringLiteral("tov_hook.*.pyc")}, QDir::Files).isEmpty(), cached);
}

QTEST_GUILESS_MAIN(TestHookInstaller)
#include "tst_hookinstaller.moc"
