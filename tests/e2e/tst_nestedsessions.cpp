// The tov executable as a user runs it, a new process on an X display of the test's own, its sessions window
// read and pressed over AT-SPI as a screen reader does; Claude Code itself, interactive in a tmux pane, whose
// Bash tool runs `claude -p`. The inner agent inherits its parent's folder, pane and variables, so its row
// would read like its parent's: it says which session started it, in its row and on its chat page, Open in
// Terminal brings forward the pane of the session that started it, and Stop on each ends that row's agent
// alone.
#include "app/tovenvironment.h"
#include "control/hookedsessions.h"
#include "control/terminalbridge.h"
#include "control/tst_terminalbridge_support.h"
#include "e2e/claudecli.h"
#include "e2e/messagesapistandin.h"
#include "hooks/hookinstaller.h"
#include "platform/defaults.h"
#include "platform/privatexdisplay.h"
#include "platform/processinfo.h"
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
#include <sqlite3.h>

namespace {

const QString standInKey = QStringLiteral("sk-ant-standin");

bool isRunning(qint64 pid)
{
    return pid > 0 && LiveProcessChecker::shared()->processStartTime(pid).has_value();
}

// Rows of the database tov keeps, read as another process reads them while it runs: each session's agent
// process, and the session that started each session that was started by one.
struct Stored {
    QHash<QString, qint64> pids;
    QHash<QString, QString> startedBy;
};

Stored stored(const QString& database)
{
    Stored found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return found;
    }
    const auto read = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                row(statement);
        }
        sqlite3_finalize(statement);
    };
    const auto text = [](sqlite3_stmt* statement, int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    };
    read("SELECT id, terminal_pid FROM sessions", [&](sqlite3_stmt* row) {
        found.pids.insert(text(row, 0), sqlite3_column_int64(row, 1));
    });
    read("SELECT session_id, started_by FROM session_started_by", [&](sqlite3_stmt* row) {
        found.startedBy.insert(text(row, 0), text(row, 1));
    });
    sqlite3_close(db);
    return found;
}

} // namespace

class TestNestedSessions : public QObject
{
    Q_OBJECT

public:
    TestNestedSessions(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void initTestCase();
    void innerSessionSaysWhoStartedItAndStopsAlone();

private:
    // The tree of the running tov once a node says `part` (within `seconds`); the last tree read otherwise.
    QList<ReadNode> readUntil(const QString& part, int seconds = 60);

    PrivateXDisplay* m_x;
    const bool m_screenReader;
    QString m_cli;
};

void TestNestedSessions::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
    TOV_FIND_CLAUDE_CLI(m_cli);
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    // No tray: the sessions open in the "Tovarine" window at the start.
    QVERIFY(m_x->setTrayHost(false));
}

QList<ReadNode> TestNestedSessions::readUntil(const QString& part, int seconds)
{
    QList<ReadNode> nodes;
    const bool found = QTest::qWaitFor([&] {
        nodes = readAccessibleTree(false, QStringLiteral("Tov"));
        return indexOfNode(nodes, part) >= 0;
    }, seconds * 1000);
    Q_UNUSED(found);   // the caller looks for what it needs in the tree
    return nodes;
}

void TestNestedSessions::innerSessionSaysWhoStartedItAndStopsAlone()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The home of the tmux server, and so of Claude Code, is the test's.
    useTemporaryHome(home);
    const QString project = prepareClaudeHome(home.path());
    trustProjectAndApiKey(home.path(), project, standInKey);

    QDir().mkpath(home.filePath(QStringLiteral("config/Tov")));
    Defaults defaults(home.filePath(QStringLiteral("config/Tov/defaults.json")));
    defaults.setValue(QStringLiteral("hasCompletedOnboarding"), true);
    defaults.setValue(QStringLiteral("notifications_enabled"), false);
    QProcessEnvironment environment = tovEnvironment(home);
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QProcess tov;
    const auto stopTov = qScopeGuard([&tov] { stopByPid(tov); });
    const quint16 port = startTovProcess(tov, home, environment);
    QVERIFY(port != 0);
    const QString installed = HookInstaller(home.path(), HookedSessions::hookScript()).install(port);
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));

    // The outer agent runs the inner one, which asks to make a file and waits for the answer tov holds.
    const std::unique_ptr<MessagesApiStandIn> standIn = MessagesApiStandIn::runningAnInnerAgent(m_cli);
    MessagesApiStandIn& api = *standIn;
    QVERIFY(api.listen());
    TmuxServerUnderTest tmux(home.filePath(QStringLiteral("tmux.sock")));
    QVERIFY(tmux.start(QStringLiteral("env ANTHROPIC_BASE_URL=%1 ANTHROPIC_API_KEY=%2 "
                                      "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 '%3' --permission-mode default")
                           .arg(api.baseUrl(), standInKey, m_cli),
                       project));
    QVERIFY2(tmux.waitForScreen(QStringLiteral("mode on")), qPrintable(tmux.screen()));
    tmux.type("Start the helper");
    tmux.press(QStringLiteral("Enter"));

    // The outer agent asks to run the helper: Allow on its row.
    QList<ReadNode> nodes = readUntil(QStringLiteral("project, needs permission: Bash"), 180);
    QVERIFY2(indexOfNode(nodes, QStringLiteral("project, needs permission: Bash")) >= 0,
             qPrintable(dumpNodes(nodes) + tmux.screen()));
    // Where the row has no room for the whole command (the CLI's path is long), Allow stands only on the
    // request's card, on the session's page.
    const int outerAt = startingWith(nodes, QStringLiteral("list item"), QStringLiteral("project, needs permission: Bash"));
    QVERIFY2(outerAt >= 0, qPrintable(dumpNodes(nodes)));
    if (button(inside(nodes, outerAt), QStringLiteral("Allow"))) {
        QVERIFY(pressAccessible(QStringLiteral("Allow"), QStringLiteral("Tov")));
    } else {
        QVERIFY(button(inside(nodes, outerAt), QStringLiteral("Review")));
        QVERIFY(pressAccessible(nodes[outerAt].name, QStringLiteral("Tov")));
        nodes = readUntil(QStringLiteral("Whole request"));
        const std::optional<ReadNode> allow = button(nodes, QStringLiteral("Allow"));
        QVERIFY2(allow, qPrintable(dumpNodes(nodes)));
        QVERIFY(pressAccessible(allow->name, QStringLiteral("Tov"), allow->description));
        QVERIFY(pressAccessible(QStringLiteral("Back"), QStringLiteral("Tov")));
    }

    // Two rows of the same project: the inner one says which session started it, the outer one does not.
    const QString innerRow = QStringLiteral("project, started by project, needs permission: Bash touch inner-file");
    nodes = readUntil(innerRow, 180);
    QStringList rows;
    for (const ReadNode& node : nodes) {
        if (node.role == QLatin1String("list item") && node.name.startsWith(QStringLiteral("project, ")))
            rows.append(node.name);
    }
    QVERIFY2(rows.size() == 2 && rows.contains(innerRow), qPrintable(dumpNodes(nodes)));
    const QString outerRow = rows.at(1 - rows.indexOf(innerRow));
    QVERIFY2(!outerRow.contains(QStringLiteral("started by")), qPrintable(outerRow));

    // As tov stored them: the inner session started by the outer one, whose agent process its own descends
    // from, each its own process.
    const QString database = home.filePath(QStringLiteral("data/Tov/tov.db"));
    Stored rowsStored;
    QVERIFY(QTest::qWaitFor([&] {
        rowsStored = stored(database);
        return rowsStored.startedBy.size() == 1;
    }, 30'000));
    const QString innerID = rowsStored.startedBy.cbegin().key();
    const QString outerID = rowsStored.startedBy.cbegin().value();
    QVERIFY(rowsStored.pids.contains(outerID));
    const qint64 innerAgent = rowsStored.pids.value(innerID);
    const qint64 outerAgent = rowsStored.pids.value(outerID);
    QVERIFY(innerAgent != outerAgent);
    QVERIFY(isRunning(innerAgent) && isRunning(outerAgent));
    QVERIFY(ProcessInfo::lineage(innerAgent).contains(outerAgent));
    for (const qint64 agent : {innerAgent, outerAgent}) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(agent));
        QVERIFY(name.open(QIODevice::ReadOnly));
        QCOMPARE(name.readAll().trimmed(), QByteArray("claude"));
    }

    // Its chat page says so too, under its title.
    QVERIFY(pressAccessible(innerRow, QStringLiteral("Tov")));
    nodes = readUntil(QStringLiteral("Stop session"));
    const int title = indexOfNode(nodes, QStringLiteral("project, started by project"));
    QVERIFY2(title >= 0 && nodes[title].role == QLatin1String("push button"), qPrintable(dumpNodes(nodes)));

    // The inner agent has no terminal of its own: Open in Terminal selects the outer agent's pane, from
    // another window of the server.
    const QString outerWindow = tmux.run({"display-message", "-p", "-t", "t", "#{window_id}"});
    tmux.run({"new-window", "-t", "t"});
    QVERIFY(tmux.run({"display-message", "-p", "-t", "t", "#{window_id}"}) != outerWindow);
    QVERIFY(pressAccessible(QStringLiteral("Open in Terminal"), QStringLiteral("Tov")));
    QVERIFY(QTest::qWaitFor([&] { return tmux.run({"display-message", "-p", "-t", "t", "#{window_id}"}) == outerWindow; },
                            60'000));

    // Stop on the inner session's page ends the inner agent alone.
    QVERIFY(pressAccessible(QStringLiteral("Stop session"), QStringLiteral("Tov")));
    QVERIFY(pressAccessible(QStringLiteral("Stop"), QStringLiteral("Tov")));
    QVERIFY(QTest::qWaitFor([&] { return !isRunning(innerAgent); }, 60'000));
    QTest::qWait(2000);  // an outer agent ended with it would be gone by now
    QVERIFY(isRunning(outerAgent));
    QVERIFY(!QFile::exists(project + QStringLiteral("/inner-file")));

    // Back on the list, where Stop took the user, Stop on the outer session's page ends the outer agent.
    QVERIFY(QTest::qWaitFor([&] {
        nodes = readAccessibleTree(false, QStringLiteral("Tov"));
        for (const ReadNode& node : nodes) {
            if (node.role == QLatin1String("list item") && node.name.startsWith(QStringLiteral("project, "))
                && !node.name.contains(QStringLiteral("started by")))
                return pressAccessible(node.name, QStringLiteral("Tov"));
        }
        return false;
    }, 60'000));
    nodes = readUntil(QStringLiteral("Stop session"));
    QVERIFY2(indexOfNode(nodes, QStringLiteral("started by")) < 0, qPrintable(dumpNodes(nodes)));
    QVERIFY(pressAccessible(QStringLiteral("Stop session"), QStringLiteral("Tov")));
    QVERIFY(pressAccessible(QStringLiteral("Stop"), QStringLiteral("Tov")));
    QVERIFY(QTest::qWaitFor([&] { return !isRunning(outerAgent); }, 60'000));
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestNestedSessions, QApplication>(argc, argv, false);
}

#include "tst_nestedsessions.moc"
