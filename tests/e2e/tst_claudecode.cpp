#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "e2e/claudecli.h"
#include "e2e/messagesapistandin.h"
#include "hooks/hookinstaller.h"
#include "hooks/httphookserver.h"
#include "platform/defaults.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/popover/menubarview.h"
#include "views/qmltest.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// Claude Code itself, in print mode, in a home whose settings Tov's hook installer wrote: its
// permission request reaches Tov, raises the notification, and the notification's button decides
// whether the tool runs.
class TestClaudeCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void notificationButtonDecidesTheToolUse_data();
    void notificationButtonDecidesTheToolUse();
    void popoverRowDecidesTheToolUse_data();
    void popoverRowDecidesTheToolUse();

private:
    // Runs Claude Code's print mode in the home until it exits; its output, or a failure.
    QString runClaude(const QTemporaryDir& home, const QString& apiBaseUrl);
    QString m_cli;
};

void TestClaudeCode::initTestCase()
{
    const ClaudeCli cli = ClaudeCli::find();
    QVERIFY2(cli.failure.isEmpty(), qPrintable(cli.failure));
    if (!cli.skipping.isEmpty())
        QSKIP(qPrintable(cli.skipping));
    m_cli = cli.path;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
}

void TestClaudeCode::notificationButtonDecidesTheToolUse_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("toolRuns");
    QTest::newRow("allow") << NotificationService::allowAction() << true;
    QTest::newRow("deny") << NotificationService::denyAction() << false;
}

void TestClaudeCode::notificationButtonDecidesTheToolUse()
{
    QFETCH(QString, action);
    QFETCH(bool, toolRuns);

    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("project")));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    const QString marker = home.filePath(QStringLiteral("project/marker"));

    // The user answers the notification as soon as it shows.
    FakeNotificationServer notifications;
    QVERIFY(notifications.start());
    notifications.onNotify = [&notifications, action](const FakeNotificationServer::Notification& shown) {
        if (shown.actions.contains(action))
            QTimer::singleShot(0, [&notifications, id = shown.id, action] { notifications.invokeAction(id, action); });
    };

    Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    RecordingSoundPlayer player;
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = &defaults;
    options.soundPlayer = &player;
    options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
    AppDelegate tov(options);
    tov.applicationDidFinishLaunching();
    QTRY_VERIFY(tov.httpServer().listeningPort() != 0);

    const QString installed = HookInstaller(home.path(), QStringLiteral(TOV_BIN_DIR "/tov_hook.py"))
                                  .install(tov.httpServer().listeningPort());
    QVERIFY2(installed.startsWith(QStringLiteral("Hook installed")), qPrintable(installed));

    MessagesApiStandIn api(QStringLiteral("touch ") + marker);
    QVERIFY(api.listen());

    const QString output = runClaude(home, api.baseUrl());
    QVERIFY2(!output.startsWith(QStringLiteral("FAILED")), qPrintable(output));

    QCOMPARE(api.toolUsesSent(), 1);
    // The permission request raised the first notification; the end of the turn may raise another.
    QVERIFY(!notifications.notifications.isEmpty());
    QCOMPARE(notifications.notifications.first().summary, QStringLiteral("Permission Required"));
    QCOMPARE(QFileInfo::exists(marker), toolRuns);

    // SessionEnd is the last hook Claude Code runs; its event may reach Tov after the CLI has exited.
    const QString sessionID = [&] {
        for (TovSession* session : tov.sessionManager().sessions())
            return session->id();
        return QString();
    }();
    QVERIFY(!sessionID.isEmpty());
    // The liveness pass may mark the session dead before that; SessionEnd still records when it ended.
    QTRY_VERIFY_WITH_TIMEOUT(tov.sessionManager().findSession(sessionID)->endedAt().has_value(), 60'000);
    QVERIFY(!tov.sessionManager().findSession(sessionID)->isAlive());
    tov.applicationWillTerminate();

    SessionStore stored(home.filePath(QStringLiteral("tov.db")));
    stored.open();
    const std::vector<std::unique_ptr<TovSession>> sessions = stored.loadAll();
    QCOMPARE(sessions.size(), size_t(1));
    QCOMPARE(sessions.front()->id(), sessionID);
    QCOMPARE(sessions.front()->state(), SessionState::ready);
    QVERIFY(sessions.front()->endedAt().has_value());
}

QString TestClaudeCode::runClaude(const QTemporaryDir& home, const QString& apiBaseUrl)
{
    QProcess claude;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), apiBaseUrl);
    environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-standin"));
    environment.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
    claude.setProcessEnvironment(environment);
    claude.setWorkingDirectory(home.filePath(QStringLiteral("project")));
    claude.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&claude, &QProcess::finished);
    claude.start(m_cli, {QStringLiteral("-p"), QStringLiteral("Create the marker file")});
    if (!claude.waitForStarted())
        return QStringLiteral("FAILED: Claude Code did not start");
    if (!finished.wait(240'000)) {
        claude.kill();
        claude.waitForFinished();
        return QStringLiteral("FAILED: Claude Code did not finish: ") + QString::fromUtf8(claude.readAll());
    }
    const QString output = QString::fromUtf8(claude.readAll());
    if (claude.exitStatus() != QProcess::NormalExit || claude.exitCode() != 0)
        return QStringLiteral("FAILED: ") + output;
    return output;
}

void TestClaudeCode::popoverRowDecidesTheToolUse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("toolRuns");
    QTest::newRow("Allow") << "allowButton" << true;
    QTest::newRow("Deny") << "denyButton" << false;
}

// The same request answered as a user does in the tray popover: its row appears, and the row's button
// decides.
void TestClaudeCode::popoverRowDecidesTheToolUse()
{
    QFETCH(QString, button);
    QFETCH(bool, toolRuns);

    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("project")));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    const QString marker = home.filePath(QStringLiteral("project/marker"));

    // Notifications stay off: only the popover answers.
    Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    defaults.setValue(QStringLiteral("notifications_enabled"), false);
    RecordingSoundPlayer player;
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = &defaults;
    options.soundPlayer = &player;
    options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
    AppDelegate tov(options);
    tov.applicationDidFinishLaunching();
    QTRY_VERIFY(tov.httpServer().listeningPort() != 0);
    MenuBarView popover(tov.sessionManager(), nullptr);
    TovApp::supplySessionActions(popover, tov.sessionActions(), tov.pendingPermissions());
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&popover)}},
                     QSize(380, 440)));
    // The user clicks the button as soon as the row offers it.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&qml, &clicker, button] {
        if (QQuickItem* target = qml.item(button); target && target->isVisible()) {
            clicker.stop();
            qml.click(target);
        }
    });
    clicker.start(50);

    const QString installed = HookInstaller(home.path(), QStringLiteral(TOV_BIN_DIR "/tov_hook.py"))
                                  .install(tov.httpServer().listeningPort());
    QVERIFY2(installed.startsWith(QStringLiteral("Hook installed")), qPrintable(installed));
    MessagesApiStandIn api(QStringLiteral("touch ") + marker);
    QVERIFY(api.listen());
    const QString output = runClaude(home, api.baseUrl());
    QVERIFY2(!output.startsWith(QStringLiteral("FAILED")), qPrintable(output));
    QVERIFY(!clicker.isActive());
    QCOMPARE(api.toolUsesSent(), 1);
    QCOMPARE(QFileInfo::exists(marker), toolRuns);
    tov.applicationWillTerminate();
}

QTEST_MAIN(TestClaudeCode)
#include "tst_claudecode.moc"
