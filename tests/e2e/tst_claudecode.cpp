#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "control/sessionactions.h"
#include "control/terminalbridge.h"
#include "hooks/pendingpermissionstore.h"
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <optional>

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
    void commandARowCannotHoldRunsOnlyAfterAllowOnItsCard();
    void promptDeclinedInTheTerminalLetsGo();

private:
    // Runs Claude Code's print mode in the home until it exits; its output, or a failure.
    QString runClaude(const QTemporaryDir& home, const QString& apiBaseUrl);
    QString m_cli;
};

void TestClaudeCode::initTestCase()
{
    TOV_FIND_CLAUDE_CLI(m_cli);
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

namespace {

// Tov as the application runs it, in a home of its own with the hook installed there, and the folder
// Claude Code works in.
struct TovInAHome {
    TovInAHome()
        : defaults(home.filePath(QStringLiteral("defaults.json")))
    {
        QDir(home.path()).mkpath(QStringLiteral("project"));
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    }

    // Starts the delegate and installs the hook for its port; the installer's answer.
    QString start()
    {
        AppDelegate::Options options;
        options.port = 0;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
        tov = std::make_unique<AppDelegate>(options);
        tov->applicationDidFinishLaunching();
        if (!QTest::qWaitFor([this] { return tov->httpServer().listeningPort() != 0; }))
            return QStringLiteral("no hook server");
        return HookInstaller(home.path(), HookInstaller::scriptResourceFor(QStringLiteral(TOV_BIN_DIR))).install(tov->httpServer().listeningPort());
    }

    QString marker() const { return home.filePath(QStringLiteral("project/marker")); }

    QTemporaryDir home;
    Defaults defaults;
    RecordingSoundPlayer player;
    std::unique_ptr<AppDelegate> tov;
};

} // namespace

void TestClaudeCode::notificationButtonDecidesTheToolUse()
{
    QFETCH(QString, action);
    QFETCH(bool, toolRuns);

    TovInAHome tov;
    // The user answers the notification as soon as it shows.
    FakeNotificationServer notifications;
    QVERIFY(notifications.start());
    notifications.onNotify = [&notifications, action](const FakeNotificationServer::Notification& shown) {
        if (shown.actions.contains(action))
            QTimer::singleShot(0, [&notifications, id = shown.id, action] { notifications.invokeAction(id, action); });
    };
    const QString installed = tov.start();
    QVERIFY2(installed.startsWith(QStringLiteral("Hook installed")), qPrintable(installed));

    MessagesApiStandIn api(QStringLiteral("touch ") + tov.marker());
    QVERIFY(api.listen());
    const QString output = runClaude(tov.home, api.baseUrl());
    QVERIFY2(!output.startsWith(QStringLiteral("FAILED")), qPrintable(output));

    QCOMPARE(api.toolUsesSent(), 1);
    // The permission request raised the first notification; the end of the turn may raise another.
    QVERIFY(!notifications.notifications.isEmpty());
    QCOMPARE(notifications.notifications.first().summary, QStringLiteral("project — Permission Required"));
    QCOMPARE(QFileInfo::exists(tov.marker()), toolRuns);

    const QList<TovSession*> sessions = tov.tov->sessionManager().sessions();
    QCOMPARE(sessions.size(), 1);
    const QString sessionID = sessions.first()->id();
    // The session ends: by its SessionEnd hook, which may reach Tov after the CLI has exited, or, when
    // Claude Code cut that last hook short as it exited (seen on a loaded machine), by the liveness pass
    // once the process is gone.
    TovSession* session = tov.tov->sessionManager().findSession(sessionID);
    QTRY_VERIFY_WITH_TIMEOUT(session->endedAt() || !session->isAlive(), 60'000);
    tov.tov->applicationWillTerminate();

    SessionStore stored(tov.home.filePath(QStringLiteral("tov.db")));
    stored.open();
    const std::vector<std::unique_ptr<TovSession>> rows = stored.loadAll();
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front()->id(), sessionID);
    QCOMPARE(rows.front()->state(), SessionState::ready);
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

namespace {

// Tov started in the home with its notifications off, so that only the tray popover answers, and the
// popover shown over it; false when either did not come up.
bool startWithPopover(TovInAHome& tov, std::unique_ptr<MenuBarView>& popover, QmlTest& qml)
{
    tov.defaults.setValue(QStringLiteral("notifications_enabled"), false);
    const QString installed = tov.start();
    if (!installed.startsWith(QStringLiteral("Hook installed"))) {
        qWarning("%s", qPrintable(installed));
        return false;
    }
    popover = std::make_unique<MenuBarView>(tov.tov->sessionManager(), nullptr);
    TovApp::supplySessionActions(*popover, tov.tov->sessionActions(), tov.tov->pendingPermissions());
    return qml.load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(popover.get())}},
                    QSize(380, 440));
}

} // namespace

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

    TovInAHome tov;
    std::unique_ptr<MenuBarView> popover;
    QmlTest qml;
    QVERIFY(startWithPopover(tov, popover, qml));
    // The user clicks the button as soon as the row offers it.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&qml, &clicker, button] {
        if (QQuickItem* target = qml.item(button); target && target->isVisible()) {
            clicker.stop();
            qml.click(target);
        }
    });
    clicker.start(50);

    MessagesApiStandIn api(QStringLiteral("touch ") + tov.marker());
    QVERIFY(api.listen());
    const QString output = runClaude(tov.home, api.baseUrl());
    QVERIFY2(!output.startsWith(QStringLiteral("FAILED")), qPrintable(output));
    QVERIFY(!clicker.isActive());
    QCOMPARE(api.toolUsesSent(), 1);
    QCOMPARE(QFileInfo::exists(tov.marker()), toolRuns);
    tov.tov->applicationWillTerminate();
}

namespace {

// The item of that name inside the chat page's permission card, or null.
QQuickItem* onTheCard(const QmlTest& qml, const QString& objectName)
{
    for (QQuickItem* item : qml.items(objectName)) {
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (up->objectName() == QLatin1String("permissionCard"))
                return item;
        }
    }
    return nullptr;
}

bool shown(const QQuickItem* item)
{
    return item && item->isVisible();
}

} // namespace

// A command whose runner is spelled another way and runs on past what a row holds: the row offers Review
// and no Allow, and the command runs only after Allow on the session's permission card, where it is read
// whole.
void TestClaudeCode::commandARowCannotHoldRunsOnlyAfterAllowOnItsCard()
{
    TovInAHome tov;
    std::unique_ptr<MenuBarView> popover;
    QmlTest qml;
    QVERIFY(startWithPopover(tov, popover, qml));
    const QString command = QStringLiteral("\\env PAD=") + QString(200, u'a') + QStringLiteral(" touch ") + tov.marker()
                            + QStringLiteral(" && echo done");
    bool rowOfferedAllow = false;
    bool reviewed = false;
    bool ranBeforeTheCard = false;
    QString cardRead;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QQuickItem* allow = onTheCard(qml, QStringLiteral("allowButton")); shown(allow)) {
            user.stop();
            ranBeforeTheCard = QFileInfo::exists(tov.marker());
            cardRead = onTheCard(qml, QStringLiteral("permissionDetail"))->property("text").toString();
            qml.click(allow);
        } else if (QQuickItem* review = qml.item(QStringLiteral("reviewButton")); !reviewed && shown(review)) {
            rowOfferedAllow = shown(qml.item(QStringLiteral("allowButton")));
            reviewed = true;
            qml.click(review);
        }
    });
    user.start(50);

    MessagesApiStandIn api(command);
    QVERIFY(api.listen());
    const QString output = runClaude(tov.home, api.baseUrl());
    QVERIFY2(!output.startsWith(QStringLiteral("FAILED")), qPrintable(output));
    QVERIFY(reviewed);
    QVERIFY(!rowOfferedAllow);
    QVERIFY(!user.isActive());
    QVERIFY(!ranBeforeTheCard);
    QCOMPARE(cardRead, command);
    QVERIFY(QFileInfo::exists(tov.marker()));
    tov.tov->applicationWillTerminate();
}

namespace {

// A tmux server of the test's own (its socket in the home), running one command in a detached session.
class TmuxUnderTest
{
public:
    explicit TmuxUnderTest(const QString& socket)
        : m_socket(socket)
    {
    }
    ~TmuxUnderTest()
    {
        if (m_server > 0)
            ::kill(pid_t(m_server), SIGTERM);
    }

    bool start(const QString& folder, const QStringList& command)
    {
        if (!run(QStringList{"new-session", "-d", "-x", "120", "-y", "40", "-c", folder} + command))
            return false;
        m_server = run({"display-message", "-p", "#{pid}"}).value_or(QString()).toLongLong();
        return m_server > 0;
    }
    QString screen() { return run({"capture-pane", "-p", "-t", "%0"}).value_or(QString()); }
    bool shows(const QString& text, int timeout = 120'000)
    {
        return QTest::qWaitFor([&] { return screen().contains(text); }, timeout);
    }
    void keys(const QStringList& keys) { run(QStringList{"send-keys", "-t", "%0"} + keys); }
    void type(const QString& text) { run({"send-keys", "-t", "%0", "-l", "--", text}); }

private:
    // The command's output, or none when it failed.
    std::optional<QString> run(const QStringList& arguments)
    {
        QProcess tmux;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TMUX"));
        tmux.setProcessEnvironment(environment);
        tmux.start(TerminalBridge::defaultTmuxPath(), QStringList{"-S", m_socket, "-f", "/dev/null"} + arguments);
        if (!tmux.waitForFinished(30'000) || tmux.exitStatus() != QProcess::NormalExit || tmux.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tmux.readAllStandardOutput());
    }

    QString m_socket;
    qint64 m_server = 0;
};

} // namespace

// Claude Code interactive in tmux, asking permission for a command while Tov holds the request; the user
// presses Escape in the terminal ("Interrupted · What should Claude do instead?") and starts typing the
// next instruction. Claude Code ends the hook, and says nothing else: the row lets go of the request in
// the same moment, shows the interruption, and its Allow presses nothing into the half-typed line.
void TestClaudeCode::promptDeclinedInTheTerminalLetsGo()
{
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    TovInAHome tov;
    tov.defaults.setValue(QStringLiteral("notifications_enabled"), false);
    const QString project = tov.home.filePath(QStringLiteral("project"));
    // Claude Code's first run is done and the project trusted.
    QFile claudeState(tov.home.filePath(QStringLiteral(".claude.json")));
    QVERIFY(claudeState.open(QIODevice::WriteOnly));
    claudeState.write(QJsonDocument(QJsonObject{{"hasCompletedOnboarding", true},
                                                {"projects", QJsonObject{{project, QJsonObject{{"hasTrustDialogAccepted", true}}}}}})
                          .toJson());
    claudeState.close();
    QFile notes(project + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QString installed = tov.start();
    QVERIFY2(installed.startsWith(QStringLiteral("Hook installed")), qPrintable(installed));

    MessagesApiStandIn api(QStringLiteral("Bash"),
                           QJsonObject{{"command", "rm -f notes.txt"}, {"description", "Remove the notes"}});
    QVERIFY(api.listen());
    TmuxUnderTest tmux(tov.home.filePath(QStringLiteral("tmux.sock")));
    QVERIFY(tmux.start(project, {"env", "HOME=" + tov.home.path(), "ANTHROPIC_BASE_URL=" + api.baseUrl(),
                                 "ANTHROPIC_API_KEY=sk-ant-standin", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", m_cli,
                                 "--permission-mode", "default"}));
    // The first screen asks whether to use the key from the environment: Up to "Yes", then Return.
    QVERIFY2(tmux.shows(QStringLiteral("Do you want to use this API key?")), qPrintable(tmux.screen()));
    tmux.keys({"Up"});
    QTest::qWait(300);
    tmux.keys({"Enter"});
    QVERIFY2(tmux.shows(QStringLiteral("mode on")), qPrintable(tmux.screen()));

    tmux.type(QStringLiteral("Remove the notes file"));
    QTest::qWait(300);
    tmux.keys({"Enter"});
    SessionManager& sessions = tov.tov->sessionManager();
    QTRY_VERIFY_WITH_TIMEOUT(!sessions.sessions().isEmpty(), 120'000);
    TovSession* session = sessions.sessions().first();
    QTRY_VERIFY_WITH_TIMEOUT(session->heldPermission(), 120'000);
    QCOMPARE(session->heldPermission()->toolDetail, std::optional<QString>(QStringLiteral("rm -f notes.txt")));
    QCOMPARE(session->state(), SessionState::needsPermission);
    QVERIFY2(tmux.shows(QStringLiteral("Do you want to proceed?")), qPrintable(tmux.screen()));

    tmux.keys({"Escape"});
    const PendingPermissionStore& held = tov.tov->pendingPermissions();
    QTRY_VERIFY_WITH_TIMEOUT(held.pending().isEmpty(), 60'000);
    // Let go of in the moment the request went, not at a later pass.
    QCOMPARE(session->state(), SessionState::ready);
    QCOMPARE(session->heldPermission(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(session->lastMessage(), std::optional<QString>(QStringLiteral("Interrupted")), 30'000);
    QVERIFY2(tmux.shows(QStringLiteral("What should Claude do instead?")), qPrintable(tmux.screen()));

    // The user starts on the next instruction; a click on Allow must not send it.
    tmux.type(QStringLiteral("keep the notes"));
    QVERIFY2(tmux.shows(QStringLiteral("keep the notes")), qPrintable(tmux.screen()));
    const int requests = api.requests();
    tov.tov->sessionActions().allowPermission(session->id());
    QCOMPARE(session->state(), SessionState::ready);
    QTest::qWait(2000);   // a Return pressed would have sent the line by now
    QCOMPARE(api.requests(), requests);
    QVERIFY2(tmux.screen().contains(QStringLiteral("keep the notes")), qPrintable(tmux.screen()));
    QVERIFY(QFile::exists(project + QStringLiteral("/notes.txt")));
    QCOMPARE(api.toolUsesSent(), 1);

    // Done: the line cleared, and the session ends.
    tmux.keys({"C-u"});
    tmux.type(QStringLiteral("/exit"));
    QTest::qWait(300);
    tmux.keys({"Enter"});
    QTRY_VERIFY_WITH_TIMEOUT(!session->isAlive() || session->endedAt(), 120'000);
    tov.tov->applicationWillTerminate();
}

QTEST_MAIN(TestClaudeCode)
#include "tst_claudecode.moc"
