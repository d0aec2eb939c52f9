// Claude Code keeps a permission hook open after the user answered "Yes" in its terminal, while the tool
// runs; only its screen shows the prompt gone. Here a real tmux pane runs a stand-in agent that asks
// permission through the real hook script (Tov holds the request, its notification offers Allow and Deny),
// draws a screen Claude Code drew, and once the user presses Return there, the next one it drew (all
// recorded from the real CLI): the prompt, then the command running; or the prompt above a draft the user
// typed into the input box before it came, which still waits for its answer.
#include "app/appdelegate.h"
#include "app/hookclient.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
#include "control/heldpromptwatch.h"
#include "control/hookedsessions.h"
#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/agentsessionid.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "sessions/sessionstore.h"
#include "views/chat/chatviewmodel.h"
#include "views/notch/notchpeekcardviewmodel.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QTest>
#include <memory>

namespace {

const QString screens = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/");

// Tov's services as the application runs them, with its notifications shown to a stand-in server, and an
// agent in a tmux pane of the test's own that asks to run a command, draws `asking` and, once Return is
// pressed in the pane, `answered`. The hook's answer goes to a file.
struct HeldAgent {
    explicit HeldAgent(const QString& name, const QString& asking, const QString& answered)
        : id(agentSessionID(name))
    {
        options.port = 0;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        options.notificationCenter = &center;
        options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
        tov = std::make_unique<AppDelegate>(options);
        tov->applicationDidFinishLaunching();
        if (QTest::qWaitFor([this] { return tov->httpServer().listeningPort() != 0; }, 10'000))
            started = tmux.start("sh '" + agentScript(id, decision, asking, answered) + "'");
    }
    // One more agent, in a window of its own on the same tmux server; its session id.
    QString alsoAsks(const QString& name, const QString& asking, const QString& answered)
    {
        const QString other = agentSessionID(name);
        tmux.run({"new-window", "-t", "t", "sh '" + agentScript(other, decision + '-' + name, asking, answered) + "'"});
        return other;
    }
    ~HeldAgent() { tov->applicationWillTerminate(); }

    // The agent's script: its own process asks through the hook script as Claude Code does, and is the
    // pane's process, in front there.
    QString agentScript(const QString& session, const QString& decided, const QString& asking, const QString& answered)
    {
        QFile script(home.filePath(session + ".sh"));
        if (!script.open(QIODevice::WriteOnly))
            return {};
        script.write(QStringLiteral("printf '{\"session_id\":\"%1\",\"cwd\":\"/tmp\",\"hook_event_name\":\"PermissionRequest\","
                                    "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"sleep 15; touch done\"}}' "
                                    "| CLAUDE_PID=$$ /usr/bin/python3 '%2' --port %3 > '%4' &\n"
                                    "clear; cat '%5'; read answer; clear; cat '%6'; exec sleep 600\n")
                         .arg(session, HookedSessions::hookScript(), QString::number(port()), decided, screens + asking,
                              screens + answered)
                         .toUtf8());
        return script.fileName();
    }
    quint16 port() const { return tov->httpServer().listeningPort(); }
    TovSession* session() const { return tov->sessionManager().findSession(id); }
    // What the hook printed: the decision Tov sent, or nothing.
    QByteArray decided() const { return fileContents(decision); }
    // Whether the hook script ended (its request answered or let go).
    bool hookEnded() const { return tmux.run({"list-panes", "-t", "t:0", "-F", "#{pane_current_command}"}) == QStringLiteral("sleep"); }

    QTemporaryDir home;
    const QString id;
    const QString decision = home.filePath("decision");
    FakeNotificationServer notifications;
    bool serverStarted = notifications.start();
    DBusNotificationCenter center;
    Defaults defaults{home.filePath(QStringLiteral("defaults.json"))};
    RecordingSoundPlayer player;
    AppDelegate::Options options;
    std::unique_ptr<AppDelegate> tov;
    TmuxServerUnderTest tmux{home.filePath("tmux.sock")};
    bool started = false;
};

} // namespace

class TestHeldPromptWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void yesInTheTerminalLetsGoEverywhere();
    void aPromptAboveADraftKeepsItsRequest();
    void anAnswerAfterYesInTheTerminalIsNotSent();
    void oneLookServesEveryPaneOfAServer();

private:
    // The home of the whole run, where the debug log the tests read stays.
    QTemporaryDir m_home;
};

void TestHeldPromptWatch::initTestCase()
{
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
}

void TestHeldPromptWatch::yesInTheTerminalLetsGoEverywhere()
{
    HeldAgent agent(QStringLiteral("answered-in-terminal"), QStringLiteral("permission-bash.txt"),
                    QStringLiteral("running.txt"));
    QVERIFY(agent.serverStarted);
    QVERIFY(agent.started);
    AppDelegate& tov = *agent.tov;
    FakeNotificationServer& notifications = agent.notifications;
    QTRY_VERIFY_WITH_TIMEOUT(agent.session(), 30'000);
    TovSession* session = agent.session();
    const QString id = agent.id;
    QTRY_VERIFY_WITH_TIMEOUT(session->heldPermission(), 30'000);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.notifications.size(), 1, 30'000);
    QVERIFY(notifications.notifications.first().actions.contains(NotificationService::denyAction()));
    QVERIFY(agent.tmux.waitForScreen("Do you want to proceed?"));

    // While the prompt shows, the request is held, whatever the watch sees: it looks every second.
    QTest::qWait(3500);
    QCOMPARE(tov.pendingPermissions().pending().size(), 1);
    QCOMPARE(session->state(), SessionState::needsPermission);

    // "Yes" in the terminal: the command runs, the hook stays open, and Tov lets go.
    agent.tmux.press("Enter");
    QVERIFY(agent.tmux.waitForScreen("esc to interrupt"));
    QTRY_VERIFY_WITH_TIMEOUT(tov.pendingPermissions().pending().isEmpty(), 30'000);
    QCOMPARE(session->state(), SessionState::working);
    QCOMPARE(session->heldPermission(), std::nullopt);
    QVERIFY(debugLogLines().contains(
        QStringLiteral("HeldPromptWatch: the prompt for Bash left session %1's terminal: it was answered there").arg(id)));

    // No surface offers an answer: not the row, nor the chat page, nor the peek card, nor the notification.
    SessionRowViewModel row(session, {});
    QVERIFY(!row.showsPermissionButtons());
    QVERIFY(!row.showsDeny());
    ChatViewModel chat(nullptr);
    chat.setSession(session);
    QVERIFY(!chat.showsPermissionCard());
    NotchPeekCardViewModel peek(session, {});
    QVERIFY(!peek.showsAllow());
    QTRY_COMPARE(notifications.closed, QList<uint>{notifications.notifications.first().id});
    // The hook was told nothing.
    QCOMPARE(agent.decided(), QByteArray());

    // The agent's word of its prompt, a few seconds after it showed it, comes late: it changes nothing.
    HookClient late(agent.port(), QStringLiteral(R"({"session_id":"%1","hook_event_name":"Notification",)"
                                                       R"("notification_type":"permission_prompt",)"
                                                       R"("message":"Claude needs your permission to use Bash"})")
                                            .arg(id)
                                            .toUtf8());
    QTRY_VERIFY(late.isClosed());
    QCOMPARE(session->state(), SessionState::working);
    QCOMPARE(agent.player.played, QStringList());
    QTest::qWait(500);
    QCOMPARE(notifications.notifications.size(), 1);
}

// The user typed the next message before the prompt came: the agent draws its prompt above the input box
// and still waits. The request stays held, and Allow from Tov runs the command.
void TestHeldPromptWatch::aPromptAboveADraftKeepsItsRequest()
{
    HeldAgent agent(QStringLiteral("draft"), QStringLiteral("permission-bash-draft.txt"),
                    QStringLiteral("running-draft.txt"));
    QVERIFY(agent.serverStarted);
    QVERIFY(agent.started);
    QTRY_VERIFY_WITH_TIMEOUT(agent.session() && agent.session()->heldPermission(), 30'000);
    TovSession* session = agent.session();
    QVERIFY(agent.tmux.waitForScreen("Send or clear your message to answer"));

    // Many looks of the watch later.
    QTest::qWait(4000);
    QCOMPARE(agent.tov->pendingPermissions().pending().size(), 1);
    QCOMPARE(session->state(), SessionState::needsPermission);
    QCOMPARE(session->permissionToolName(), std::optional<QString>("Bash"));
    QVERIFY(!debugLogLines().join('\n').contains(QStringLiteral("left session %1's terminal").arg(agent.id)));

    agent.tov->sessionActions().allowPermission(agent.id);
    QTRY_VERIFY_WITH_TIMEOUT(!agent.decided().isEmpty(), 30'000);
    QCOMPARE(decisionIn(agent.decided()).value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
    QCOMPARE(session->state(), SessionState::working);
    QCOMPARE(session->answerNotSentText(), QString());
}

// "Yes" in the terminal, then Deny in Tov before its watch saw the prompt go: the agent would ignore the
// answer, so none is sent, and the session says why.
void TestHeldPromptWatch::anAnswerAfterYesInTheTerminalIsNotSent()
{
    HeldAgent agent(QStringLiteral("deny-too-late"), QStringLiteral("permission-bash.txt"), QStringLiteral("running.txt"));
    QVERIFY(agent.serverStarted);
    QVERIFY(agent.started);
    QTRY_VERIFY_WITH_TIMEOUT(agent.session() && agent.session()->heldPermission(), 30'000);
    TovSession* session = agent.session();
    QVERIFY(agent.tmux.waitForScreen("Do you want to proceed?"));

    // The user read the prompt a while. The watch lets go only after two looks a second apart: the Deny
    // comes well before.
    QTRY_VERIFY(agent.tov->pendingPermissions().pending().first().receivedAt.msecsTo(QDateTime::currentDateTimeUtc())
                > HeldPromptWatch::defaultInterval.count());
    agent.tmux.press("Enter");
    QVERIFY(agent.tmux.waitForScreen("esc to interrupt"));
    agent.tov->sessionActions().denyPermission(agent.id, false);
    QTRY_VERIFY_WITH_TIMEOUT(agent.tov->pendingPermissions().pending().isEmpty(), 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(agent.hookEnded(), 30'000);
    QCOMPARE(agent.decided(), QByteArray());
    QCOMPARE(session->state(), SessionState::working);
    const QString why = QStringLiteral("Deny not sent: it was answered in the terminal.");
    QCOMPARE(session->answerNotSentText(), why);
    QTRY_VERIFY(debugLogLines().contains(
        QStringLiteral("SessionActions: Deny not sent — the prompt for Bash left session %1's terminal: it was answered there")
            .arg(agent.id)));
    QVERIFY(!debugLogLines().join('\n').contains(QStringLiteral("resolved deny")));

    // The row and the chat page say so, until the session moves on.
    SessionRowViewModel row(session, {});
    QCOMPARE(row.answerNotSentText(), why);
    QVERIFY2(row.accessibleName().endsWith(why), qPrintable(row.accessibleName()));
    ChatViewModel chat(nullptr);
    chat.setSession(session);
    QCOMPARE(chat.answerNotSentText(), why);
    agent.tov->sessionManager().handleEvent(*HookEvent::decode(
        QStringLiteral(R"({"session_id":"%1","hook_event_name":"Stop"})").arg(agent.id).toUtf8()));
    QCOMPARE(row.answerNotSentText(), QString());
}

// Three agents in the windows of one tmux server, their requests held at once: each look of the watch reads
// them all together, and lets go of the one answered in its terminal only.
void TestHeldPromptWatch::oneLookServesEveryPaneOfAServer()
{
    HeldAgent agent(QStringLiteral("first-of-three"), QStringLiteral("permission-bash.txt"), QStringLiteral("running.txt"));
    QVERIFY(agent.serverStarted);
    QVERIFY(agent.started);
    const QString second = agent.alsoAsks(QStringLiteral("second-of-three"), QStringLiteral("permission-bash.txt"),
                                          QStringLiteral("running.txt"));
    const QString third = agent.alsoAsks(QStringLiteral("third-of-three"), QStringLiteral("permission-bash-draft.txt"),
                                         QStringLiteral("running-draft.txt"));
    SessionManager& sessions = agent.tov->sessionManager();
    for (const QString& id : {agent.id, second, third})
        QTRY_VERIFY_WITH_TIMEOUT(sessions.findSession(id) && sessions.findSession(id)->heldPermission(), 90'000);
    QCOMPARE(agent.tov->pendingPermissions().pending().size(), 3);
    QVERIFY(agent.tmux.waitForScreen("Do you want to proceed?", 30'000, "t:1"));

    // "Yes" in the second window only.
    agent.tmux.press("Enter", "t:1");
    QVERIFY(agent.tmux.waitForScreen("esc to interrupt", 30'000, "t:1"));
    QTRY_VERIFY_WITH_TIMEOUT(!sessions.findSession(second)->heldPermission(), 30'000);
    QCOMPARE(sessions.findSession(second)->state(), SessionState::working);
    // Several looks later, the others still wait.
    QTest::qWait(3000);
    QCOMPARE(agent.tov->pendingPermissions().pending().size(), 2);
    QCOMPARE(sessions.findSession(agent.id)->state(), SessionState::needsPermission);
    QCOMPARE(sessions.findSession(third)->state(), SessionState::needsPermission);
}

// The application delegate runs in a GUI application, as in Tov (its notch kit asks for screens).
QTEST_MAIN(TestHeldPromptWatch)
#include "tst_heldpromptwatch.moc"
