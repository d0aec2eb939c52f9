// Claude Code itself, interactive in a real kitty on the test display, with Tov's hook installed: its
// session reaches Tov through the hook script, text typed from Tov starts a turn, an answer sent from Tov
// picks the option of the agent's question once the window shows it, and a permission answered in the
// terminal lets go of the request Tov held for it. Tov runs outside kitty, as when it starts with the desktop;
// a session Tov launches runs in the permission mode picked for it, in a kitty of Tov's own that takes its
// typing.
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
#include "control/kittyremotecontrol.h"
#include "platform/childprocessrunner.h"
#include "platform/processinfo.h"
#include "platform/runningapplications_linux.h"

#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>

class TestClaudeCodeInKitty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answerFromTovPicksTheOption();
    void permissionAnsweredInTheTerminalLetsGoOfItsRequest();
    void launchedInThePickedModeAndTypedInto();

private:
    // Claude Code in a new window of the kitty, past its question about the API key; the window's id.
    int startClaudeCode(KittyUnderTest& kitty, const QString& project, const MessagesApiStandIn& api,
                        const QStringList& options = {});

    QString m_cli;
};

void TestClaudeCodeInKitty::initTestCase()
{
    TOV_FIND_CLAUDE_CLI(m_cli);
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
    // A key that arrives while the dialog is first drawn can come before it listens for keys, and is lost, as
    // it would be for a user that quick: Return is pressed again while the same dialog still asks.
    const auto firstMade = [&project] { return QFile::exists(project + QStringLiteral("/first")); };
    for (int press = 0; press < 10 && !firstMade(); ++press) {
        const QString shown = kitty.screenText(window);
        if (press > 0 && !(shown.contains("Do you want to proceed?") && shown.contains("touch first")))
            break;
        kitty.type(window, "\r");
        QTest::qWaitFor(firstMade, 5'000);
    }
    QVERIFY2(QTest::qWaitFor(firstMade, 120'000), qPrintable(kitty.screenText(window)));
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

namespace {

// What a kitty window shows, read over the socket its agent's KITTY_LISTEN_ON names; empty when it cannot be.
QString kittyScreen(const QString& listenOn, const QString& window)
{
    const std::optional<KittyRemoteControl::Socket> socket = KittyRemoteControl::unixSocket(listenOn);
    if (!socket)
        return {};
    KittyRemoteControl kitty(std::chrono::seconds(10));
    std::optional<QString> text;
    kitty.send(*socket, {KittyRemoteControl::Command::getText(window)},
               [&text](bool succeeded, const QString& answer) { text = succeeded ? answer : QString(); });
    if (!QTest::qWaitFor([&text] { return text.has_value(); }, 15'000))
        return {};
    return text.value_or(QString());
}

// Whether the CLI's prompt is ready: its status line names the permission mode ("manual mode on", "plan mode
// on", "accept edits on").
bool promptReady(const QString& screen)
{
    return screen.contains(QStringLiteral("mode on")) || screen.contains(QStringLiteral("edits on"));
}

QString environmentOf(qint64 pid, const QByteArray& name)
{
    return QString::fromLocal8Bit(ProcessInfo::environmentValue(pid, name).value_or(QByteArray()));
}

} // namespace

// Sessions launched as the project page launches them, each in a new kitty (Tov runs outside any), with the
// CLI found on the PATH the user's login shell sets: the mode picked for each is the mode its agent runs in
// (the hook events say it), "Ask permissions" asks, each kitty listens on a socket of its own in a folder of
// the user's alone and takes Tov's typing, and a session resumed with "Ask permissions" asks too.
void TestClaudeCodeInKitty::launchedInThePickedModeAndTypedInto()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    useTemporaryHome(home);
    const QString ask = prepareClaudeHome(home.path());
    const QString plan = home.filePath(QStringLiteral("plan"));
    const QString edits = home.filePath(QStringLiteral("edits"));
    const QString apiKey = QStringLiteral("sk-ant-standin");
    for (const QString& folder : {ask, plan, edits}) {
        QVERIFY(QDir().mkpath(folder));
        trustProjectAndApiKey(home.path(), folder, apiKey);
    }
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

    HookedSessions tov(home.path());
    QVERIFY(tov.waitUntilListening());
    const QString installed = HookInstaller(home.path(), HookedSessions::hookScript()).install(tov.port());
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));
    MessagesApiStandIn api(QStringLiteral("Bash"), QJsonObject{{"command", "touch asked"}, {"description", "Make the file"}});
    QVERIFY(api.listen());

    // "claude" on the PATH of the user's login shell, talking to the stand-in.
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
    QFile claude(home.filePath(QStringLiteral("bin/claude")));
    QVERIFY(claude.open(QIODevice::WriteOnly));
    claude.write(QStringLiteral("#!/bin/sh\nexec env ANTHROPIC_BASE_URL=%1 ANTHROPIC_API_KEY=%2 "
                                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 '%3' \"$@\"\n")
                     .arg(api.baseUrl(), apiKey, m_cli)
                     .toUtf8());
    claude.close();
    QVERIFY(claude.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile profile(home.filePath(QStringLiteral(".bash_profile")));
    QVERIFY(profile.open(QIODevice::WriteOnly));
    profile.write("PATH=\"" + home.filePath(QStringLiteral("bin")).toUtf8() + ":$PATH\"\n");
    profile.close();
    for (const char* name : {"KITTY_LISTEN_ON", "KITTY_WINDOW_ID", "KITTY_PID", "TMUX", "TMUX_PANE", "WINDOWID"})
        qunsetenv(name);
    qputenv("SHELL", "/bin/bash");
    qputenv("DISPLAY", qgetenv("TOV_TEST_DISPLAY"));
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");

    ChildProcessRunner runner;
    FakeRunningApplications running;
    running.applications << RunningApplications::Application{"net.kovidgoyal.kitty", "kitty", {}};
    TerminalBridge bridge("/usr/bin/python3", runner, running);
    QList<qint64> kitties;
    const auto stopKitties = qScopeGuard([&kitties] {
        for (const qint64 kitty : std::as_const(kitties))
            ::kill(pid_t(kitty), SIGTERM);
    });

    // The three launches, as the project page makes them.
    const QList<std::pair<QString, AgentPermissionMode>> picked{
        {ask, AgentPermissionMode::askPermissions}, {plan, AgentPermissionMode::planMode},
        {edits, AgentPermissionMode::autoAcceptEdits}};
    for (const auto& [folder, mode] : picked)
        bridge.launchClaude(folder, TerminalBridge::LaunchMode::fresh(), AgentLaunchFlags{mode});
    const auto sessionIn = [&tov](const QString& folder) -> TovSession* {
        for (TovSession* session : tov.sessions().sessions()) {
            if (session->isAlive() && session->cwd() == folder && session->pid())
                return session;
        }
        return nullptr;
    };
    // Each in its own kitty, listening on a socket of its own; the prompt shown, typed into from Tov.
    const QString socketFolder = runtime + QStringLiteral("/Tov/");
    for (const auto& [folder, mode] : picked) {
        QTRY_VERIFY_WITH_TIMEOUT(sessionIn(folder), 300'000);
        TovSession* session = sessionIn(folder);
        const qint64 agent = *session->pid();
        kitties << ProcessInfo::parentID(ProcessInfo::parentID(agent).value_or(0)).value_or(0);
        const QString listenOn = environmentOf(agent, "KITTY_LISTEN_ON");
        QVERIFY2(listenOn.startsWith(QStringLiteral("unix:") + socketFolder), qPrintable(listenOn));
        struct stat socketFolderStatus = {};
        QCOMPARE(::stat(QFile::encodeName(socketFolder).constData(), &socketFolderStatus), 0);
        QCOMPARE(socketFolderStatus.st_mode & 0777, mode_t(0700));
        QCOMPARE(session->terminalType(), std::optional<QString>("kitty"));
        const QString window = session->terminalSessionID().value_or(QString());
        QVERIFY2(QTest::qWaitFor([&] { return promptReady(kittyScreen(listenOn, window)); }, 120'000),
                 qPrintable(kittyScreen(listenOn, window)));

        std::optional<TerminalBridge::Delivery> delivered;
        bridge.sendText(*session, QStringLiteral("Make the file in ") + QFileInfo(folder).fileName(),
                        [&delivered](const TerminalBridge::Delivery& delivery) { delivered = delivery; });
        QTRY_VERIFY_WITH_TIMEOUT(delivered, 60'000);
        QVERIFY2(delivered->sent, qPrintable(delivered->notSentBecause));
    }
    const QMap<QString, QString> modes{{ask, "default"}, {plan, "plan"}, {edits, "acceptEdits"}};
    for (const auto& [folder, mode] : picked) {
        const QString id = sessionIn(folder)->id();
        QTRY_VERIFY_WITH_TIMEOUT(tov.firstEvent(id, HookEventType::userPromptSubmit), 300'000);
        QCOMPARE(tov.firstEvent(id, HookEventType::userPromptSubmit)->permissionMode,
                 std::optional<QString>(modes.value(folder)));
    }

    // Asking: the command waits for the user; Tov's Deny, on the prompt the window shows, declines it.
    TovSession* asking = sessionIn(ask);
    const QString id = asking->id();
    QTRY_VERIFY_WITH_TIMEOUT(tov.firstEvent(id, HookEventType::permissionRequest), 300'000);
    QCOMPARE(tov.firstEvent(id, HookEventType::permissionRequest)->permissionMode, std::optional<QString>("default"));
    QTRY_COMPARE_WITH_TIMEOUT(asking->state(), SessionState::needsPermission, 60'000);
    QVERIFY(!QFile::exists(ask + QStringLiteral("/asked")));
    // The agent says "Waiting for permission…" for a moment after the request went out, then draws its prompt.
    const QString askingScreen = environmentOf(*asking->pid(), "KITTY_LISTEN_ON");
    const QString askingWindow = asking->terminalSessionID().value_or(QString());
    QVERIFY2(QTest::qWaitFor([&] { return kittyScreen(askingScreen, askingWindow).contains("Do you want to proceed?"); }, 120'000),
             qPrintable(kittyScreen(askingScreen, askingWindow)));
    std::optional<TerminalBridge::Delivery> declined;
    bridge.declineShownPermission(TerminalBridge::terminalOf(*asking), {QStringLiteral("Bash"), QStringLiteral("touch asked")},
                                  [&declined](const TerminalBridge::Delivery& delivery) { declined = delivery; });
    QTRY_VERIFY_WITH_TIMEOUT(declined, 120'000);
    QVERIFY2(declined->sent, qPrintable(declined->notSentBecause));
    const qint64 first = *asking->pid();
    QTest::qWait(2000);
    bridge.sendText(*asking, QStringLiteral("/exit"));
    QTRY_VERIFY_WITH_TIMEOUT(!LiveProcessChecker::shared()->processStartTime(first), 120'000);

    // Resumed with "Ask permissions": it asks again.
    const auto prompts = [&tov, &id] {
        QList<HookEvent> sent;
        for (const HookEvent& event : tov.events()) {
            if (event.sessionID == id && event.effectiveType() == HookEventType::userPromptSubmit)
                sent.append(event);
        }
        return sent;
    };
    const qsizetype promptsBefore = prompts().size();
    bridge.launchClaude(ask, TerminalBridge::LaunchMode::resume(id), AgentLaunchFlags{AgentPermissionMode::askPermissions});
    QTRY_VERIFY_WITH_TIMEOUT(sessionIn(ask) && sessionIn(ask)->pid() != first, 300'000);
    TovSession* resumed = sessionIn(ask);
    QCOMPARE(resumed->id(), id);
    const qint64 second = *resumed->pid();
    kitties << ProcessInfo::parentID(ProcessInfo::parentID(second).value_or(0)).value_or(0);
    const QString listenOn = environmentOf(second, "KITTY_LISTEN_ON");
    const QString window = resumed->terminalSessionID().value_or(QString());
    QVERIFY2(QTest::qWaitFor([&] { return promptReady(kittyScreen(listenOn, window)); }, 120'000),
             qPrintable(kittyScreen(listenOn, window)));
    bridge.sendText(*resumed, QStringLiteral("Make the file after all"));
    QTRY_VERIFY_WITH_TIMEOUT(prompts().size() > promptsBefore, 300'000);
    QCOMPARE(prompts().last().permissionMode, std::optional<QString>("default"));
    waitUntilIdle(runner, bridge);
}

// The application delegate runs in a GUI application, as in Tov (its notch kit asks for screens).
QTEST_MAIN(TestClaudeCodeInKitty)
#include "tst_claudecodeinkitty.moc"
