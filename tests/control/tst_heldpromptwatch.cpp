// Claude Code keeps a permission hook open after the user answered "Yes" in its terminal, while the tool
// runs; only its screen shows the prompt gone. Here a real tmux pane runs a stand-in agent that asks
// permission through the real hook script (Tov holds the request, its notification offers Allow and Deny),
// draws the prompt Claude Code drew, and once the user presses Return there, the screen Claude Code shows
// while the command runs (both recorded from the real CLI).
#include "app/appdelegate.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "attention/recordingsoundplayer.h"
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

class TestHeldPromptWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void yesInTheTerminalLetsGoEverywhere();
};

void TestHeldPromptWatch::initTestCase()
{
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
}

void TestHeldPromptWatch::yesInTheTerminalLetsGoEverywhere()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    useTemporaryHome(home);
    FakeNotificationServer notifications;
    QVERIFY(notifications.start());
    DBusNotificationCenter center;
    Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    RecordingSoundPlayer player;
    AppDelegate::Options options;
    options.port = 0;
    options.defaults = &defaults;
    options.soundPlayer = &player;
    options.notificationCenter = &center;
    options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
    AppDelegate tov(options);
    tov.applicationDidFinishLaunching();
    QTRY_VERIFY(tov.httpServer().listeningPort() != 0);

    // The agent: the pane's own process, in front there, asking through the hook script as Claude Code does.
    const QString id = agentSessionID(QStringLiteral("answered-in-terminal"));
    const QString screens = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/");
    const QString decision = home.filePath("decision");
    QFile script(home.filePath("agent.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("printf '{\"session_id\":\"%1\",\"cwd\":\"/tmp\",\"hook_event_name\":\"PermissionRequest\","
                                "\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"sleep 15; touch done\"}}' "
                                "| CLAUDE_PID=$$ /usr/bin/python3 '%2' --port %3 > '%4' &\n"
                                "clear; cat '%5'; read answer; clear; cat '%6'; exec sleep 600\n")
                     .arg(id, HookedSessions::hookScript(), QString::number(tov.httpServer().listeningPort()), decision,
                          screens + "permission-bash.txt", screens + "running.txt")
                     .toUtf8());
    script.close();
    TmuxServerUnderTest tmux(home.filePath("tmux.sock"));
    QVERIFY(tmux.start("sh '" + script.fileName() + "'"));

    QTRY_VERIFY_WITH_TIMEOUT(tov.sessionManager().findSession(id), 30'000);
    TovSession* session = tov.sessionManager().findSession(id);
    QTRY_VERIFY_WITH_TIMEOUT(session->heldPermission(), 30'000);
    QTRY_COMPARE_WITH_TIMEOUT(notifications.notifications.size(), 1, 30'000);
    QVERIFY(notifications.notifications.first().actions.contains(NotificationService::denyAction()));
    QVERIFY(tmux.waitForScreen("Do you want to proceed?"));

    // While the prompt shows, the request is held, whatever the watch sees: it looks every second.
    QTest::qWait(3500);
    QCOMPARE(tov.pendingPermissions().pending().size(), 1);
    QCOMPARE(session->state(), SessionState::needsPermission);

    // "Yes" in the terminal: the command runs, the hook stays open, and Tov lets go.
    tmux.press("Enter");
    QVERIFY(tmux.waitForScreen("esc to interrupt"));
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
    QCOMPARE(fileContents(decision), QByteArray());
    tov.applicationWillTerminate();
}

// The application delegate runs in a GUI application, as in Tov (its notch kit asks for screens).
QTEST_MAIN(TestHeldPromptWatch)
#include "tst_heldpromptwatch.moc"
