// Claude Code itself, interactive in a real kitty on the test display, with Tov's hook installed: its
// session reaches Tov through the hook script, text typed from Tov starts a turn, an answer sent from Tov
// picks the option of the agent's question once the window shows it, and a permission answered in the
// terminal lets go of the request Tov held for it. Tov runs outside kitty, as when it starts with the desktop.
#include "app/appdelegate.h"
#include "attention/recordingsoundplayer.h"
#include "control/hookedsessions.h"
#include "control/sessionactions.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "sessions/sessionstore.h"
#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "e2e/claudecli.h"
#include "e2e/messagesapistandin.h"
#include "hooks/hookinstaller.h"
#include "platform/childprocessrunner.h"
#include "platform/runningapplications_linux.h"

#include <QTest>
#include <memory>

class TestClaudeCodeInKitty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answerFromTovPicksTheOption();
    void permissionAnsweredInTheTerminalLetsGoOfItsRequest();

private:
    // Claude Code in a new window of the kitty, past its question about the API key; the window's id.
    int startClaudeCode(KittyUnderTest& kitty, const QString& project, const MessagesApiStandIn& api,
                        const QStringList& options = {});

    QString m_cli;
};

void TestClaudeCodeInKitty::initTestCase()
{
    const ClaudeCli cli = ClaudeCli::find();
    QVERIFY2(cli.failure.isEmpty(), qPrintable(cli.failure));
    if (!cli.skipping.isEmpty())
        QSKIP(qPrintable(cli.skipping));
    m_cli = cli.path;
    if (const QString missing = missingForKittyTests(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
}

int TestClaudeCodeInKitty::startClaudeCode(KittyUnderTest& kitty, const QString& project, const MessagesApiStandIn& api,
                                           const QStringList& options)
{
    const int window = kitty.launchWindow(QStringList{m_cli} + options, project,
                                          {"ANTHROPIC_BASE_URL=" + api.baseUrl(), "ANTHROPIC_API_KEY=sk-ant-standin",
                                           "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"});
    if (window <= 0)
        return window;
    if (!acceptApiKey([&kitty, window] { return kitty.screenText(window); },
                      [&kitty, window](const QByteArray& bytes) { kitty.type(window, bytes); })) {
        qWarning().noquote() << kitty.screenText(window);
        return 0;
    }
    return window;
}

void TestClaudeCodeInKitty::answerFromTovPicksTheOption()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    useTemporaryHome(home);
    const QString project = prepareClaudeHome(home.path());

    HookedSessions tov(home.path());
    QVERIFY(tov.waitUntilListening());
    const QString installed = HookInstaller(home.path(), HookedSessions::hookScript()).install(tov.port());
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));

    const QJsonObject question{{"question", "Which colour?"},
                               {"header", "Colour"},
                               {"multiSelect", false},
                               {"options", QJsonArray{QJsonObject{{"label", "Red"}, {"description", "warm"}},
                                                      QJsonObject{{"label", "Green"}, {"description", "calm"}},
                                                      QJsonObject{{"label", "Blue"}, {"description", "cool"}}}}};
    MessagesApiStandIn api("AskUserQuestion", QJsonObject{{"questions", QJsonArray{question}}});
    QVERIFY(api.listen());

    KittyUnderTest kitty(TerminalBridge::defaultKittyPath(), qgetenv("TOV_TEST_DISPLAY"), home.path());
    QVERIFY(kitty.waitUntilReady());
    const int window = startClaudeCode(kitty, project, api);
    QVERIFY(window > 0);
    auto screenShows = [&kitty, window](const QString& text) {
        return QTest::qWaitFor([&] { return kitty.screenText(window).contains(text); }, 120'000);
    };

    QTRY_VERIFY_WITH_TIMEOUT(!tov.sessions().sessions().isEmpty(), 60'000);
    TovSession* session = tov.sessions().sessions().first();
    QCOMPARE(session->terminalType(), std::optional<QString>("kitty"));
    QCOMPARE(session->terminalSessionID(), std::optional<QString>(QString::number(window)));

    // Tov outside kitty: the socket is the agent's.
    qunsetenv("KITTY_LISTEN_ON");
    ChildProcessRunner runner;
    LinuxRunningApplications applications;
    TerminalBridge bridge("/usr/bin/python3", runner, applications);
    QVERIFY(TerminalBridge::acceptsTypedText(session->terminalType()));

    bridge.sendText(*session, "Ask me which colour I like");
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), SessionState::hasQuestion, 120'000);
    QVERIFY2(screenShows("Which colour?"), qPrintable(kitty.screenText(window)));
    QCOMPARE(api.toolUsesSent(), 1);

    // Answered through the session actions: typed only once the window's text shows the question.
    PendingPermissionStore nothingHeld;
    SessionActions actions(tov.sessions(), nothingHeld, bridge);
    actions.answerQuestion(session->id(), 2);
    QVERIFY2(QTest::qWaitFor([&api] { return !api.toolResults().isEmpty(); }, 120'000),
             qPrintable(kitty.screenText(window) + "\n" + debugLogLines().join('\n')));
    QVERIFY2(api.toolResults().last().contains("\"Which colour?\"=\"Blue\""), qPrintable(api.toolResults().last()));
    QVERIFY(session->transcriptPath());
    QTRY_VERIFY_WITH_TIMEOUT(fileContents(*session->transcriptPath()).contains(R"(\"Which colour?\"=\"Blue\")"), 60'000);

    // A command typed from Tov ends the session.
    const qint64 agent = session->pid().value_or(0);
    QVERIFY(LiveProcessChecker::shared()->processStartTime(agent));
    bridge.sendText(*session, "/exit");
    QTRY_VERIFY_WITH_TIMEOUT(!LiveProcessChecker::shared()->processStartTime(agent), 120'000);
    waitUntilIdle(runner, bridge);
}

// The agent asks permission for two commands, one after the other. The first is answered in the terminal,
// which Tov never hears of: the hook Claude Code started for it keeps waiting, but once the command ran Tov
// lets go of it, holds the second request in its place, and its Allow answers that second one. When the
// turn ends nothing is left held.
void TestClaudeCodeInKitty::permissionAnsweredInTheTerminalLetsGoOfItsRequest()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    useTemporaryHome(home);
    const QString project = prepareClaudeHome(home.path());

    Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    // No desktop notifications: the bus's notification server may be another test's.
    Settings(defaults).setNotificationsEnabled(false);
    RecordingSoundPlayer player;
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = &defaults;
    options.soundPlayer = &player;
    options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
    AppDelegate tov(options);
    tov.applicationDidFinishLaunching();
    QTRY_VERIFY(tov.httpServer().listeningPort() != 0);
    const QString installed =
        HookInstaller(home.path(), HookedSessions::hookScript()).install(tov.httpServer().listeningPort());
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));

    MessagesApiStandIn api(QStringLiteral("Bash"),
                           QList<QJsonObject>{{{"command", "touch first"}, {"description", "Make the first file"}},
                                              {{"command", "touch second"}, {"description", "Make the second file"}}});
    QVERIFY(api.listen());
    KittyUnderTest kitty(TerminalBridge::defaultKittyPath(), qgetenv("TOV_TEST_DISPLAY"), home.path());
    QVERIFY(kitty.waitUntilReady());
    // Asking for every command, whatever mode this CLI would choose by itself.
    const int window = startClaudeCode(kitty, project, api, {"--permission-mode", "default"});
    QVERIFY(window > 0);

    QTRY_VERIFY_WITH_TIMEOUT(!tov.sessionManager().sessions().isEmpty(), 60'000);
    TovSession* session = tov.sessionManager().sessions().first();
    const PendingPermissionStore& held = tov.pendingPermissions();
    const auto heldDetail = [&held, session] {
        const PendingPermission* request = held.heldRequest(session->id());
        return request ? request->event.toolDetail.value_or(QString()) : QString();
    };
    qunsetenv("KITTY_LISTEN_ON");
    tov.terminalBridge().sendText(*session, "Make the two files");
    QVERIFY2(QTest::qWaitFor([&] { return heldDetail() == QLatin1String("touch first"); }, 120'000),
             qPrintable(kitty.screenText(window)));
    QCOMPARE(session->heldPermission()->toolDetail, std::optional<QString>(QStringLiteral("touch first")));

    // Answered in the terminal: its dialog's first choice, Yes.
    QVERIFY2(QTest::qWaitFor([&] { return kitty.screenText(window).contains("Do you want to proceed?"); }, 120'000),
             qPrintable(kitty.screenText(window)));
    kitty.type(window, "\r");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(project + QStringLiteral("/first")), 120'000);
    QVERIFY2(QTest::qWaitFor([&] { return heldDetail() == QLatin1String("touch second"); }, 120'000),
             qPrintable(kitty.screenText(window)));
    QCOMPARE(held.pending().size(), 1);
    QCOMPARE(session->heldPermission()->toolDetail, std::optional<QString>(QStringLiteral("touch second")));

    tov.sessionActions().allowPermission(session->id());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(project + QStringLiteral("/second")), 120'000);
    QTRY_COMPARE_WITH_TIMEOUT(session->state(), SessionState::ready, 120'000);
    QCOMPARE(held.pending().size(), 0);
    QCOMPARE(api.toolUsesSent(), 2);

    const qint64 agent = session->pid().value_or(0);
    tov.terminalBridge().sendText(*session, "/exit");
    QTRY_VERIFY_WITH_TIMEOUT(!LiveProcessChecker::shared()->processStartTime(agent), 120'000);
}

// The application delegate runs in a GUI application, as in Tov (its notch kit asks for screens).
QTEST_MAIN(TestClaudeCodeInKitty)
#include "tst_claudecodeinkitty.moc"
