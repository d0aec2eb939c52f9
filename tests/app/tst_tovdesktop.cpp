// The tov executable as a user runs it: started as a new process on an X display of the test's own (with a
// window manager, and a tray host where the row asks for one), its settings in a home of its own, hook
// events posted to it as the hook script posts them, its notifications shown by the stand-in notification
// server on the test's bus, and its sessions window read and pressed over AT-SPI as a screen reader does.

#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "attention/fakenotificationserver.h"
#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/agentsessionid.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "platform/xtestdisplay.h"
#include "views/readerdesktop.h"
#include "views/screenreader.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

class TestTovDesktop : public QObject
{
    Q_OBJECT

public:
    TestTovDesktop(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void initTestCase();
    void notificationSwitchesSilenceTheirKind_data();
    void notificationSwitchesSilenceTheirKind();
    void answerThatWasNotSentKeepsTheChoices();

private:
    // Starts tov in a new home with these settings stored, set up; its hook port, 0 when it did not start.
    quint16 start(QProcess& tov, const QTemporaryDir& home, const QVariantMap& settings);
    // One event of the named session (its folder /home/dev/<name>), as the hook script posts it; the client
    // stays open while tov holds the request.
    std::unique_ptr<HookClient> post(quint16 port, const QString& name, const QString& fields);

    PrivateXDisplay* m_x;
    const bool m_screenReader;
};

void TestTovDesktop::initTestCase()
{
    if (!m_x)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
}

quint16 TestTovDesktop::start(QProcess& tov, const QTemporaryDir& home, const QVariantMap& settings)
{
    QDir().mkpath(home.filePath(QStringLiteral("config/Tov")));
    Defaults defaults(home.filePath(QStringLiteral("config/Tov/defaults.json")));
    defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
        defaults.setValue(setting.key(), setting.value());
    QProcessEnvironment environment = tovEnvironment(home);
    // On the test's display, its bus (where the stand-in notification server and the accessibility bus
    // are) and with a screen reader taken to run, as a desktop with one says.
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return startTovProcess(tov, home, environment);
}

std::unique_ptr<HookClient> TestTovDesktop::post(quint16 port, const QString& name, const QString& fields)
{
    const QString json = QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/%2",%3})")
                             .arg(agentSessionID(name), name, fields);
    return std::make_unique<HookClient>(port, json.toUtf8());
}

void TestTovDesktop::notificationSwitchesSilenceTheirKind_data()
{
    QTest::addColumn<QString>("off");                // the switch turned off in Settings, if any
    QTest::addColumn<QStringList>("notified");       // the sessions whose notification came

    const QStringList permission{"asks", "prompts"};
    const QStringList finished{"finishes", "completes"};
    const QStringList question{"askstool", "asksatend", "elicits"};
    QTest::newRow("every switch on") << QString() << permission + finished + question;
    QTest::newRow("Permission Prompts off") << "notify_permission" << finished + question;
    QTest::newRow("Task Complete off") << "notify_taskComplete" << permission + question;
    QTest::newRow("Questions off") << "notify_question" << permission + finished;
}

// A switch that is off silences every notification of its kind, whatever hook event raised it.
void TestTovDesktop::notificationSwitchesSilenceTheirKind()
{
    QFETCH(QString, off);
    QFETCH(QStringList, notified);
    // In the tray, its popover closed: nothing holds a notification back but the switches.
    QVERIFY(m_x->setTrayHost(true));
    FakeNotificationServer server;
    QVERIFY(server.start());
    QTemporaryDir home;
    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = start(tov, home, off.isEmpty() ? QVariantMap{} : QVariantMap{{off, false}});
    QVERIFY(port != 0);

    const QString ask = QStringLiteral(R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion",)"
                                       R"("tool_input":{"questions":[{"question":"Which colour?","options":[{"label":"Red"}]}]})");
    const std::vector<std::pair<QString, QString>> events{
        {"asks", R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},"tool_detail":"npm test")"},
        {"prompts", R"("hook_event_name":"Notification","notification_type":"permission_prompt","tool_name":"Bash","message":"Claude needs your permission to use Bash")"},
        {"finishes", R"("hook_event_name":"Stop","last_assistant_message":"Done: the tests pass.")"},
        {"completes", R"("hook_event_name":"TaskCompleted")"},
        {"askstool", ask},
        {"asksatend", R"("hook_event_name":"Stop","last_assistant_message":"Shall I push the branch?")"},
        {"elicits", R"("hook_event_name":"Notification","notification_type":"elicitation_dialog","message":"Which branch?")"},
    };
    std::vector<std::unique_ptr<HookClient>> clients;
    for (const auto& [name, fields] : events)
        clients.push_back(post(port, name, fields));

    const auto projects = [&server] {
        QStringList shown;
        for (const FakeNotificationServer::Notification& notification : server.notifications)
            shown.append(notification.summary.section(QStringLiteral(" \u2014 "), 0, 0));
        shown.sort();
        return shown;
    };
    notified.sort();
    QTRY_VERIFY_WITH_TIMEOUT(projects().size() >= notified.size(), 30'000);
    // Whatever else would come has come by now.
    QTest::qWait(1500);
    QCOMPARE(projects().join(u' '), notified.join(u' '));
    // Each names its project, and a question says the question.
    const QMap<QString, std::pair<QString, QString>> said{
        {"asks", {"asks \u2014 Permission Required", "Bash:\nnpm test"}},
        {"askstool", {"askstool \u2014 Question", "Which colour?"}},
        {"asksatend", {"asksatend \u2014 Question", "Shall I push the branch?"}},
    };
    for (const FakeNotificationServer::Notification& notification : server.notifications) {
        QCOMPARE(notification.appName, QStringLiteral("Tov"));
        const QString project = notification.summary.section(QStringLiteral(" \u2014 "), 0, 0);
        if (said.contains(project)) {
            QCOMPARE(notification.summary, said.value(project).first);
            QCOMPARE(notification.body, said.value(project).second);
        }
    }
}

// The agent asks in its terminal, where its prompt is not on screen (a pane of a real tmux server showing a
// shell's output): Allow, pressed in the built program's sessions window as a screen reader's user presses
// it, types nothing, and the row keeps Deny and Allow and says why.
void TestTovDesktop::answerThatWasNotSentKeepsTheChoices()
{
    if (!m_screenReader)
        QSKIP("needs the accessibility bus of scripts/test (TOV_TEST_SERVICES)");
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    // No tray: the sessions open in the "Tovarine" window at the start.
    QVERIFY(m_x->setTrayHost(false));
    QTemporaryDir home;
    TmuxServerUnderTest tmux(home.filePath(QStringLiteral("tmux.sock")));
    QVERIFY(tmux.start(QStringLiteral("echo 'nothing to approve here'; exec sleep 600")));
    QVERIFY(tmux.waitForScreen(QStringLiteral("nothing to approve here"), 30'000));
    const QString pane = tmux.run({"display-message", "-p", "-t", "t", "#{pane_id}"});
    const qint64 agent = tmux.run({"display-message", "-p", "-t", "t", "#{pane_pid}"}).toLongLong();
    QVERIFY(agent > 0);

    QProcess tov;
    const auto stop = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = start(tov, home, {{QStringLiteral("notifications_enabled"), false}});
    QVERIFY(port != 0);
    const std::unique_ptr<HookClient> asking = post(
        port, QStringLiteral("webapp"),
        QStringLiteral(R"("hook_event_name":"Notification","notification_type":"permission_prompt","tool_name":"Bash",)"
                       R"("message":"Claude needs your permission to use Bash","terminal_type":"tmux",)"
                       R"("terminal_session_id":"%1","pid":%2)")
            .arg(pane, QString::number(agent)));
    QTRY_VERIFY(asking->isClosed());

    const QString row = QStringLiteral("webapp, needs permission: Bash");
    QList<ReadNode> nodes;
    const auto log = [&home] {
        QFile file(home.filePath(QStringLiteral("data/Tov/debug.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QVERIFY2(QTest::qWaitFor([&] {
                 nodes = readAccessibleTree(false, QStringLiteral("Tov"));
                 return indexOfNode(nodes, row) >= 0;
             }, 60'000),
             qPrintable(dumpNodes(nodes)));
    // A prompt known only from its notification comes without its command: keys cannot answer it.
    QVERIFY(pressAccessible(QStringLiteral("Deny"), QStringLiteral("Tov")));

    const QString why = QStringLiteral("Deny not sent: Tov does not have this request's whole command.");
    QVERIFY2(QTest::qWaitFor([&] {
                 nodes = readAccessibleTree(false, QStringLiteral("Tov"));
                 return indexOfNode(nodes, why) >= 0;
             }, 60'000),
             qPrintable(dumpNodes(nodes)));
    const int rowNode = indexOfNode(nodes, row);
    QVERIFY2(rowNode >= 0 && nodes[rowNode].name == row + QStringLiteral(". ") + why, qPrintable(dumpNodes(nodes)));
    for (const QString& choice : {QStringLiteral("Deny")}) {
        const int button = indexOfNode(nodes, choice, rowNode + 1);
        QVERIFY2(button > rowNode && nodes[button].name == choice && nodes[button].role == QLatin1String("push button"),
                 qPrintable(dumpNodes(nodes)));
    }
    // Nothing was typed: the pane was not even read.
    QVERIFY(log().contains(QStringLiteral("Deny not sent \u2014 Tov does not have this request's whole command")));
    QVERIFY(!log().contains(QStringLiteral("capture-pane")));
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestTovDesktop, QApplication>(argc, argv, false);
}

#include "tst_tovdesktop.moc"
