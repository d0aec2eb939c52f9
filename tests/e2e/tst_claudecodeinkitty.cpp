// Claude Code itself, interactive in a real kitty on the test display, with Tov's hook installed: its
// session reaches Tov through the hook script, text typed from Tov starts a turn, and an answer sent from
// Tov picks the option of the agent's question. Tov runs outside kitty, as when it starts with the desktop.
#include "control/hookedsessions.h"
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

private:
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

void TestClaudeCodeInKitty::answerFromTovPicksTheOption()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    useTemporaryHome(home);
    const QString project = home.filePath("project");
    QVERIFY(QDir().mkpath(project));
    // A home in which Claude Code's first run is done and the project trusted.
    QFile settings(home.filePath(".claude.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{"hasCompletedOnboarding", true},
                                             {"projects", QJsonObject{{project, QJsonObject{{"hasTrustDialogAccepted", true}}}}}})
                       .toJson());
    settings.close();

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
    const int window = kitty.launchWindow({m_cli}, project,
                                          {"ANTHROPIC_BASE_URL=" + api.baseUrl(), "ANTHROPIC_API_KEY=sk-ant-standin",
                                           "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"});
    QVERIFY(window > 0);
    auto screenShows = [&kitty, window](const QString& text) {
        return QTest::qWaitFor([&] { return kitty.screenText(window).contains(text); }, 120'000);
    };
    // The first screen asks whether to use the key from the environment: Up to "Yes", then Return.
    QVERIFY2(screenShows("Do you want to use this API key?"), qPrintable(kitty.screenText(window)));
    kitty.type(window, "\x1b[A");
    QTest::qWait(300);
    kitty.type(window, "\r");
    QVERIFY2(screenShows("shift+tab"), qPrintable(kitty.screenText(window)));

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

    bridge.answerQuestion(*session, 2);
    QTRY_VERIFY_WITH_TIMEOUT(!api.toolResults().isEmpty(), 120'000);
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

QTEST_GUILESS_MAIN(TestClaudeCodeInKitty)
#include "tst_claudecodeinkitty.moc"
