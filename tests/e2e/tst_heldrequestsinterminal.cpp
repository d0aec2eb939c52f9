// The built tov as a user starts it (a new process, through its main()) on an X display of the test's own,
// its sessions window read and pressed over AT-SPI as a screen reader does, holding the permission requests
// of Claude Code itself, interactive in a tmux pane, with Tov's hook installed: what Tov shows and answers
// follows what the agent's terminal shows.
#include "app/tovenvironment.h"
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "control/hookedsessions.h"
#include "control/tst_terminalbridge_support.h"
#include "e2e/claudecli.h"
#include "e2e/messagesapistandin.h"
#include "hooks/hookinstaller.h"
#include "platform/privatexdisplay.h"
#include "views/readerdesktop.h"
#include "views/screenreader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString tovName = QStringLiteral("Tov");

// The agent's process id its database holds for the first session, read as another process would; 0 when
// there is none.
qint64 storedAgentPid(const QString& database)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    qint64 pid = 0;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT terminal_pid FROM sessions", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        pid = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return pid;
}

} // namespace

class TestHeldRequestsInTerminal : public QObject
{
    Q_OBJECT

public:
    TestHeldRequestsInTerminal(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void aDraftKeepsTheRequestAndAllowRunsTheCommand();
    void denyAfterYesInTheTerminalIsNotSent();
    void lateNotificationAfterAllowChangesNothing();
    void scrolledBackPaneTakesNoKeysAfterARestart();
    void killedAgentsRequestStopsOfferingAllow();

private:
    // tov on the test's display, set up, its hook installed in the home for Claude Code; false when it did
    // not come up with its sessions window. Given the port of a run killed before, it starts again there,
    // where the agent's hook still posts.
    bool startTov(quint16 port = 0);
    // Claude Code in the tmux pane, in manual permission mode, past its first screen, working in the
    // project and talking to the stand-in.
    bool startClaudeCode(const MessagesApiStandIn& api);
    // Claude Code started so and sent the prompt, showing its permission prompt: the sessions window's tree
    // once the session's row reads `asking`; empty when it did not come to that.
    QList<ReadNode> askedAfter(const MessagesApiStandIn& api, const QByteArray& prompt, const QString& asking);
    QString log() const;
    // The sessions window's tree once the row of the session named so reads `state` (its accessible name
    // starts "project, <state>"), read again for up to `seconds`; the last tree read otherwise.
    QList<ReadNode> rowReads(const QString& state, int seconds = 60);
    // Whether the tree holds the session's row reading so.
    static bool hasRow(const QList<ReadNode>& nodes, const QString& state);
    // Ends the agent with /exit from its prompt, and waits until it is gone.
    void endAgent();

    PrivateXDisplay* m_x;
    const bool m_screenReader;
    QString m_cli;
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_project;
    std::unique_ptr<QProcess> m_tov;
    std::unique_ptr<TmuxServerUnderTest> m_tmux;
    quint16 m_port = 0;
};

void TestHeldRequestsInTerminal::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
    TOV_FIND_CLAUDE_CLI(m_cli);
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
}

void TestHeldRequestsInTerminal::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    useTemporaryHome(*m_home);
    m_project = prepareClaudeHome(m_home->path());
    m_tmux = std::make_unique<TmuxServerUnderTest>(m_home->filePath(QStringLiteral("tmux.sock")));
}

void TestHeldRequestsInTerminal::cleanup()
{
    stopProcess(m_tov);
    m_tmux.reset();
    m_home.reset();
}

bool TestHeldRequestsInTerminal::startTov(quint16 port)
{
    const QString config = m_home->filePath(QStringLiteral("config/Tov"));
    QDir().mkpath(config);
    QFile defaults(config + QStringLiteral("/defaults.json"));
    if (!defaults.open(QIODevice::WriteOnly))
        return false;
    defaults.write(R"({"hasCompletedOnboarding": true})");
    defaults.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The same process object when started again: it knows which listening line of the log was its last.
    if (!m_tov)
        m_tov = std::make_unique<QProcess>();
    m_port = startTovProcess(*m_tov, *m_home, environment, port);
    if (m_port == 0)
        return false;
    const QString installed =
        port != 0 ? QStringLiteral("Hook installed") : HookInstaller(m_home->path(), HookedSessions::hookScript()).install(m_port);
    if (!installed.startsWith(QStringLiteral("Hook installed"))) {
        qWarning("%s", qPrintable(installed));
        return false;
    }
    const auto window = [](const QList<ReadNode>& nodes) {
        const int at = indexOfNode(nodes, QStringLiteral("Tovarine"));
        return at >= 0 && nodes[at].role == QLatin1String("frame") && nodes[at].depth == 1;
    };
    return QTest::qWaitFor([&] { return window(readAccessibleTree(false, tovName)); }, 30'000);
}

bool TestHeldRequestsInTerminal::startClaudeCode(const MessagesApiStandIn& api)
{
    const bool started = m_tmux->start(QStringLiteral("env ANTHROPIC_BASE_URL=%1 ANTHROPIC_API_KEY=sk-ant-standin "
                                                      "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 '%2' --permission-mode default")
                                           .arg(api.baseUrl(), m_cli),
                                       m_project);
    return started
        && acceptApiKey([this] { return m_tmux->screen(); }, [this](const QByteArray& bytes) { m_tmux->type(bytes); });
}

QList<ReadNode> TestHeldRequestsInTerminal::askedAfter(const MessagesApiStandIn& api, const QByteArray& prompt,
                                                       const QString& asking)
{
    if (!startClaudeCode(api)) {
        qWarning().noquote() << m_tmux->screen();
        return {};
    }
    m_tmux->type(prompt);
    m_tmux->press("Enter");
    if (!m_tmux->waitForScreen("Do you want to proceed?")) {
        qWarning().noquote() << m_tmux->screen();
        return {};
    }
    const QList<ReadNode> nodes = rowReads(asking);
    if (!hasRow(nodes, asking)) {
        qWarning().noquote() << dumpNodes(nodes);
        return {};
    }
    return nodes;
}

QString TestHeldRequestsInTerminal::log() const
{
    QFile file(m_home->filePath(QStringLiteral("data/Tov/debug.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestHeldRequestsInTerminal::hasRow(const QList<ReadNode>& nodes, const QString& state)
{
    const int row = indexOfNode(nodes, QStringLiteral("project, ") + state);
    return row >= 0 && nodes[row].role == QLatin1String("list item");
}

QList<ReadNode> TestHeldRequestsInTerminal::rowReads(const QString& state, int seconds)
{
    QList<ReadNode> nodes;
    QDeadlineTimer deadline(seconds * 1000);
    do {
        nodes = readAccessibleTree(false, tovName);
        if (hasRow(nodes, state))
            break;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return nodes;
}

void TestHeldRequestsInTerminal::endAgent()
{
    m_tmux->press("C-u");
    m_tmux->type("/exit");
    m_tmux->press("Enter");
    QTRY_VERIFY_WITH_TIMEOUT(m_tmux->run({"list-panes", "-F", "#{pane_dead}"}) != QStringLiteral("0"), 120'000);
}

// The user typed the next message while the model thought: the agent draws its prompt above the input box
// with the draft in it, and waits. Tov keeps the request for as long (here 10 s, many looks of its watch),
// the row still asks with the command; the user clears the draft, the prompt is back at the bottom, and
// Allow from the row runs the command.
void TestHeldRequestsInTerminal::aDraftKeepsTheRequestAndAllowRunsTheCommand()
{
    QVERIFY(startTov());
    MessagesApiStandIn api(QStringLiteral("touch marker"));
    api.setToolUseDelay(8s);
    QVERIFY(api.listen());
    QVERIFY2(startClaudeCode(api), qPrintable(m_tmux->screen()));

    m_tmux->type("Make the marker");
    m_tmux->press("Enter");
    QVERIFY2(m_tmux->waitForScreen("Make the marker"), qPrintable(m_tmux->screen()));
    m_tmux->type("half-typed next question");
    QVERIFY2(m_tmux->waitForScreen("Send or clear your message to answer"), qPrintable(m_tmux->screen()));
    QVERIFY2(m_tmux->screen().contains("half-typed next question"), qPrintable(m_tmux->screen()));

    const QString asking = QStringLiteral("needs permission: Bash touch marker");
    QList<ReadNode> nodes = rowReads(asking);
    QVERIFY2(hasRow(nodes, asking), qPrintable(dumpNodes(nodes)));
    QTest::qWait(10'000);
    nodes = readAccessibleTree(false, tovName);
    QVERIFY2(hasRow(nodes, asking), qPrintable(dumpNodes(nodes) + log()));
    QVERIFY2(!log().contains(QStringLiteral("it was answered there")), qPrintable(log()));
    QVERIFY2(m_tmux->screen().contains("Send or clear your message to answer"), qPrintable(m_tmux->screen()));

    m_tmux->press("C-u");
    QVERIFY2(m_tmux->waitForScreen("esc to cancel"), qPrintable(m_tmux->screen()));
    QTest::qWait(2000);
    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, QStringLiteral("Allow Bash touch marker for project")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_project + QStringLiteral("/marker")), 60'000);
    QVERIFY2(log().contains(QStringLiteral("PendingPermissionStore: resolved allow for Bash")), qPrintable(log()));
    QVERIFY(!api.received(QStringLiteral("half-typed next question")));
    endAgent();
}

// "Yes" in the terminal, then Deny from Tov (its notification's button: at once, before Tov's watch saw the
// prompt go): the agent runs the command whatever the hook says later, so Tov sends nothing, and the
// session's row says why while the command runs.
void TestHeldRequestsInTerminal::denyAfterYesInTheTerminalIsNotSent()
{
    FakeNotificationServer notifications;
    QVERIFY(notifications.start());
    QVERIFY(startTov());
    // The user works in another window, before Tov's sessions window: Tov notifies.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    other.setProcessEnvironment(environment);
    other.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY(other.waitForStarted());
    const auto stopOther = qScopeGuard([&other] {
        other.terminate();
        other.waitForFinished(10'000);
    });
    const XDisplay& x = m_x->x();
    QTRY_VERIFY_WITH_TIMEOUT(x.windowOf(other.processId()) != XCB_WINDOW_NONE
                                 && x.activeWindow() == x.windowOf(other.processId()),
                             60'000);
    QVERIFY(windowComesOutOfFocus(QStringLiteral("Tovarine"), tovName));
    MessagesApiStandIn api(QStringLiteral("timeout 30 tail -f /dev/null; touch marker"));
    QVERIFY(api.listen());
    QVERIFY2(startClaudeCode(api), qPrintable(m_tmux->screen()));
    m_tmux->type("Wait, then mark");
    m_tmux->press("Enter");
    QVERIFY2(m_tmux->waitForScreen("Do you want to proceed?"), qPrintable(m_tmux->screen()));
    QTRY_VERIFY_WITH_TIMEOUT(!notifications.notifications.isEmpty(), 60'000);
    const FakeNotificationServer::Notification asked = notifications.notifications.last();
    QVERIFY2(asked.actions.contains(NotificationService::denyAction()),
             qPrintable(asked.summary + u'\n' + asked.body + u'\n' + asked.actions.join(u' ') + u'\n' + log()));

    // The user reads the prompt a moment (the agent takes no key in the first moment after it drew it), says
    // "Yes", and presses Deny on the notification as soon as the prompt is gone.
    QTest::qWait(1500);
    m_tmux->press("Enter");
    QVERIFY2(QTest::qWaitFor([this] { return !m_tmux->screen().contains("Do you want to proceed?"); }, 60'000),
             qPrintable(m_tmux->screen()));
    notifications.invokeAction(asked.id, NotificationService::denyAction());

    const QString why = QStringLiteral("Deny not sent: it was answered in the terminal.");
    const QList<ReadNode> nodes = rowReads(QStringLiteral("working"));
    QVERIFY2(hasRow(nodes, QStringLiteral("working")), qPrintable(dumpNodes(nodes) + log()));
    QVERIFY2(nodes[indexOfNode(nodes, QStringLiteral("project, working"))].name.endsWith(why), qPrintable(dumpNodes(nodes)));
    QVERIFY2(indexOfNode(nodes, why) >= 0, qPrintable(dumpNodes(nodes)));
    QVERIFY2(!log().contains(QStringLiteral("resolved deny")), qPrintable(log()));
    QVERIFY(!QFile::exists(m_project + QStringLiteral("/marker")));

    // The command ran to its end, as the user allowed it in the terminal.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_project + QStringLiteral("/marker")), 120'000);
    QVERIFY2(m_tmux->waitForScreen(QString::fromUtf8("❯ ")), qPrintable(m_tmux->screen()));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(m_home->filePath(QStringLiteral("data/Tov/tov.db"))),
                              QStringLiteral("ready"), 120'000);
    endAgent();
}

// The agent tells of its permission prompt about 6 s after it shows it, unless the prompt was answered by
// then; its notification hook, once started, goes on. Here that hook starts slowly (as on a loaded
// machine), and the user presses Allow in the row once the agent has started it: the notification reaches
// Tov after the answer, and changes nothing, neither the session's state nor a sound.
void TestHeldRequestsInTerminal::lateNotificationAfterAllowChangesNothing()
{
    QVERIFY(startTov());
    // Tov's own hook for notifications, behind a start of 4 s that leaves a mark when it begins.
    const QString started = m_home->filePath(QStringLiteral("notification-hook-started"));
    QFile settings(m_home->filePath(QStringLiteral(".claude/settings.json")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(settings.readAll()).object();
    settings.close();
    QJsonObject hooks = root.value(QStringLiteral("hooks")).toObject();
    QJsonArray groups = hooks.value(QStringLiteral("Notification")).toArray();
    QVERIFY(!groups.isEmpty());
    QJsonObject group = groups.first().toObject();
    QJsonArray commands = group.value(QStringLiteral("hooks")).toArray();
    QJsonObject command = commands.first().toObject();
    command.insert(QStringLiteral("command"), QStringLiteral("touch '%1'; sleep 4; ").arg(started)
                                                  + command.value(QStringLiteral("command")).toString());
    commands.replace(0, command);
    group.insert(QStringLiteral("hooks"), commands);
    groups.replace(0, group);
    hooks.insert(QStringLiteral("Notification"), groups);
    root.insert(QStringLiteral("hooks"), hooks);
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(QJsonDocument(root).toJson());
    settings.close();

    MessagesApiStandIn api(QStringLiteral("timeout 20 tail -f /dev/null; touch marker"));
    QVERIFY(api.listen());
    QList<ReadNode> nodes =
        askedAfter(api, "Wait, then mark", QStringLiteral("needs permission: Bash timeout 20 tail -f /dev/null; touch marker"));
    QVERIFY(!nodes.isEmpty());
    const qsizetype soundsBefore = log().count(QStringLiteral("SoundService: playing"));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 60'000);
    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName,
                            QStringLiteral("Allow Bash timeout 20 tail -f /dev/null; touch marker for project")));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("PendingPermissionStore: resolved allow for Bash")), 30'000);
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("onEvent fired: Notification")), 60'000);
    QVERIFY2(log().contains(QStringLiteral("permission prompt was answered already: its notification changes nothing")),
             qPrintable(log()));
    QCOMPARE(log().count(QStringLiteral("SoundService: playing")), soundsBefore);
    QCOMPARE(storedSessionStatus(m_home->filePath(QStringLiteral("data/Tov/tov.db"))), QStringLiteral("working"));
    nodes = readAccessibleTree(false, tovName);
    QVERIFY2(hasRow(nodes, QStringLiteral("working")), qPrintable(dumpNodes(nodes)));
    QVERIFY(!QFile::exists(m_project + QStringLiteral("/marker")));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_project + QStringLiteral("/marker")), 120'000);
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(m_home->filePath(QStringLiteral("data/Tov/tov.db"))),
                              QStringLiteral("ready"), 120'000);
    endAgent();
}

// Tov was killed while it held the agent's request and started again, so its answers go to the agent's
// prompt as keys; the user scrolled back in the pane to read (tmux's copy mode takes the keys then). Allow
// from the row sends nothing: the row keeps its choices and says why, the pane stays as the user left it.
// Back at the bottom, Allow runs the command. The agent's question that follows goes the same way: the
// answer from the row is not sent while the pane is scrolled back, and picked once it is not.
void TestHeldRequestsInTerminal::scrolledBackPaneTakesNoKeysAfterARestart()
{
    QVERIFY(startTov());
    const QJsonObject question{{"question", "Which colour?"},
                               {"header", "Colour"},
                               {"multiSelect", false},
                               {"options", QJsonArray{QJsonObject{{"label", "Red"}, {"description", "warm"}},
                                                      QJsonObject{{"label", "Blue"}, {"description", "cool"}}}}};
    MessagesApiStandIn api(QList<MessagesApiStandIn::ToolUse>{
        {"Bash", QJsonObject{{"command", "touch marker"}, {"description", "Create the marker file"}}},
        {"AskUserQuestion", QJsonObject{{"questions", QJsonArray{question}}}}});
    QVERIFY(api.listen());
    const QString asking = QStringLiteral("needs permission: Bash touch marker");
    QList<ReadNode> nodes = askedAfter(api, "Mark, then ask", asking);
    QVERIFY(!nodes.isEmpty());

    QCOMPARE(::kill(pid_t(m_tov->processId()), SIGKILL), 0);
    QVERIFY(m_tov->waitForFinished(30'000));
    QVERIFY(startTov(m_port));
    nodes = rowReads(asking);
    QVERIFY2(hasRow(nodes, asking), qPrintable(dumpNodes(nodes)));
    QVERIFY2(m_tmux->screen().contains("Do you want to proceed?"), qPrintable(m_tmux->screen()));

    const auto inCopyMode = [this] { return m_tmux->run({"display-message", "-p", "-t", "t", "#{pane_in_mode}"}) == "1"; };
    m_tmux->run({"copy-mode", "-u", "-t", "t"});
    QVERIFY(inCopyMode());
    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, QStringLiteral("Allow Bash touch marker for project")));
    const QString allowNotSent = QStringLiteral("Allow not sent: the terminal is scrolled back.");
    nodes = readAccessibleTreeUntil([&allowNotSent](const QList<ReadNode>& read) { return indexOfNode(read, allowNotSent) >= 0; },
                                    tovName);
    QVERIFY2(hasRow(nodes, asking), qPrintable(dumpNodes(nodes) + log()));
    QVERIFY2(nodes[indexOfNode(nodes, QStringLiteral("project, ") + asking)].name.endsWith(allowNotSent), qPrintable(dumpNodes(nodes)));
    QVERIFY(button(nodes, QStringLiteral("Allow")));
    QVERIFY(inCopyMode());
    QVERIFY(!QFile::exists(m_project + QStringLiteral("/marker")));
    QCOMPARE(storedSessionStatus(m_home->filePath(QStringLiteral("data/Tov/tov.db"))), QStringLiteral("needs_permission"));

    m_tmux->run({"send-keys", "-t", "t", "-X", "cancel"});
    QVERIFY(!inCopyMode());
    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, QStringLiteral("Allow Bash touch marker for project")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_project + QStringLiteral("/marker")), 120'000);

    const QString questionRow = QStringLiteral("has a question: Which colour?");
    nodes = rowReads(questionRow, 120);
    QVERIFY2(hasRow(nodes, questionRow), qPrintable(dumpNodes(nodes) + m_tmux->screen()));
    QVERIFY2(m_tmux->waitForScreen("Which colour?"), qPrintable(m_tmux->screen()));
    // The agent takes no key in the first moment after it drew its question.
    QTest::qWait(2000);
    m_tmux->run({"copy-mode", "-u", "-t", "t"});
    const QString answers = QStringLiteral("Answers project's question: Which colour?");
    QVERIFY(pressAccessible(QStringLiteral("Blue"), tovName, answers));
    const QString answerNotSent = QStringLiteral("Answer not sent: the terminal is scrolled back.");
    nodes = readAccessibleTreeUntil([&answerNotSent](const QList<ReadNode>& read) { return indexOfNode(read, answerNotSent) >= 0; },
                                    tovName);
    QVERIFY2(hasRow(nodes, questionRow), qPrintable(dumpNodes(nodes) + log()));
    QVERIFY2(indexOfNode(nodes, answerNotSent) >= 0, qPrintable(dumpNodes(nodes)));
    QVERIFY(inCopyMode());
    QVERIFY(!api.toolResults().join(u'\n').contains(QStringLiteral("Which colour?")));

    m_tmux->run({"send-keys", "-t", "t", "-X", "cancel"});
    QVERIFY(pressAccessible(QStringLiteral("Blue"), tovName, answers));
    QVERIFY2(QTest::qWaitFor([&api] { return api.toolResults().last().contains("\"Which colour?\"=\"Blue\""); }, 120'000),
             qPrintable(m_tmux->screen() + api.toolResults().join('\n')));
    QTRY_COMPARE_WITH_TIMEOUT(storedSessionStatus(m_home->filePath(QStringLiteral("data/Tov/tov.db"))),
                              QStringLiteral("ready"), 120'000);
    endAgent();
}

// Claude Code killed outright while Tov holds its request: its hook script lives on, waiting for the answer,
// but Tov lets the request go as the agent's process ends, and the row no longer offers Allow.
void TestHeldRequestsInTerminal::killedAgentsRequestStopsOfferingAllow()
{
    QVERIFY(startTov());
    MessagesApiStandIn api(QStringLiteral("touch marker"));
    QVERIFY(api.listen());
    QList<ReadNode> nodes = askedAfter(api, "Make the marker", QStringLiteral("needs permission: Bash touch marker"));
    QVERIFY(!nodes.isEmpty());
    QVERIFY(button(nodes, QStringLiteral("Allow")));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("PendingPermissionStore: added Bash")), 30'000);

    const QString database = m_home->filePath(QStringLiteral("data/Tov/tov.db"));
    const qint64 agent = storedAgentPid(database);
    QVERIFY(agent > 1);
    QElapsedTimer sinceKilled;
    QCOMPARE(::kill(pid_t(agent), SIGKILL), 0);
    sinceKilled.start();
    // The row is drawn from the session Tov stores as it changes: ready, no longer waiting on a request.
    QVERIFY2(QTest::qWaitFor([&database] { return storedSessionStatus(database) == QLatin1String("ready"); }, 30'000),
             qPrintable(log()));
    const qint64 letGo = sinceKilled.elapsed();
    nodes = readAccessibleTreeUntil([](const QList<ReadNode>& read) { return !button(read, QStringLiteral("Allow")); }, tovName,
                                    30'000);
    const qint64 seen = sinceKilled.elapsed();
    QVERIFY2(!button(nodes, QStringLiteral("Allow")), qPrintable(dumpNodes(nodes)));
    QVERIFY2(log().contains(QStringLiteral("PendingPermissionStore: the agent (pid %1) asking for Bash has ended").arg(agent)),
             qPrintable(log()));
    qInfo("the killed agent's request let go after %lld ms; the row read without Allow after %lld ms", letGo, seen);
    QVERIFY(!QFile::exists(m_project + QStringLiteral("/marker")));
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestHeldRequestsInTerminal>(argc, argv, true);
}

#include "tst_heldrequestsinterminal.moc"
